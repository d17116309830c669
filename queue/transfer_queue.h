#pragma once
// The transfer queue: every item in the order it will run, with its state, and the
// rules of the order (moves, removal, retry) and of a directory's expansion. Nothing
// here talks to a server or the disk; TransferScheduler runs the items, QueueFile
// keeps them across a restart. A window observes it through OnChanged.

#include "queue/transfer_item.h"

#include <QTimer>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct QueueCounts {
    std::array<int, 5> ByState{}; // indexed by ItemState
    std::int64_t BytesTotal = 0;  // of the files not Done, Failed or Skipped, where known
    std::int64_t BytesDone = 0;   // of the running ones
    int Of(ItemState state) const { return ByState[static_cast<int>(state)]; }
};

// What a walked directory holds, as the scheduler read it (a remote listing or a local
// directory), before the queue's guards have looked at it.
struct WalkedEntry {
    std::string Name;
    bool IsDir = false;
    bool IsRegularFile = true; // false: a pipe, device or socket (uploads); a link left as is
    bool IsLink = false;
    std::int64_t Size = -1;
    std::string Date;
    // An upload's target already on the server, from the remote directory's listing.
    bool TargetExists = false;
    std::int64_t TargetSize = -1;
    std::string TargetDate;
};

class TransferQueue {
public:
    static constexpr int kMaxDepth = 32;
    // Change notifications are gathered and given at most this often.
    static constexpr int kChangeIntervalMs = 100;

    TransferQueue();

    // A new batch for the items of one drop or button press.
    BatchId NewBatch();
    // Appends; Id and Batch are set here when 0. Returns the id.
    ItemId Add(TransferItem item);

    // Directory id was walked: its entries become items of its batch, one level deeper,
    // at the end of the queue, its files before its directories (so a tree goes level by
    // level), and it is Done. Guards: only plain names (no "/", no "..", no zero byte);
    // uploads: regular files only (others are logged as skipped); a directory deeper than
    // kMaxDepth is not walked; dot-directories are not uploaded (as the window's tree
    // transfer). A link in a download's listing is not followed (a link up the tree would
    // repeat it) but fetched as a file: one that leads to a directory then fails as its
    // download. Returns the log lines of what was skipped and why, the names as the
    // server's or the disk's bytes (the window shows them made visible).
    std::vector<std::string> Expand(ItemId id, const std::vector<WalkedEntry>& entries);
    // A walk reached a directory it already walked in this batch (a link back up the
    // tree): true the first time for key (the remote directory as the server names it,
    // or a local directory's device and inode as "dev:ino").
    bool FirstVisit(BatchId batch, const std::string& key);

    // By id in constant time (progress arrives per block of every running file). A pointer
    // holds until the order next changes (a move, a removal): keep ids, not pointers.
    const TransferItem* Find(ItemId id) const;
    // For the fields the scheduler learns (paths, sizes, the target, the last error); the
    // state and the bytes done change through SetState and SetBytesDone, which keep the
    // order and the counts. A change made here is kept at the next persistent OnChanged.
    TransferItem* FindMutable(ItemId id);
    // Every item in order (finished ones too, until removed or cleared).
    const std::deque<TransferItem>& Items() const { return items_; }

    // The first Queued item that accept takes (the scheduler passes what it can start).
    // Finished items at the front are passed once, not at every call.
    TransferItem* NextQueued(const std::function<bool(const TransferItem&)>& accept = {});

    // Running counts an attempt; Done ends resuming; a non-empty error becomes LastError.
    void SetState(ItemId id, ItemState state, const std::string& error = {});
    // Progress only: notifies, but is no change worth keeping on disk.
    void SetBytesDone(ItemId id, std::int64_t bytes);

    // A Queued item changes places with the Queued one before or after it, or takes the
    // place of the first Queued one (the others one place down). Running and finished items
    // keep their places; other items do not move.
    void MoveUp(ItemId id);
    void MoveDown(ItemId id);
    void MoveToTop(ItemId id);
    // A running item is not removed (the scheduler aborts it first).
    bool Remove(ItemId id);
    // The same for a selection, in one pass however many; returns how many went.
    std::size_t Remove(const std::vector<ItemId>& ids);
    // Failed (or Skipped) back to Queued, attempts kept, resuming its part file. An upload
    // resumes only once some of it was sent: before that the remote file may be another.
    void Retry(ItemId id);
    void RetryAllFailed();
    // Removes the Done items (and Skipped ones).
    void ClearFinished();
    // Running items go back to Queued, resuming (Stop, a crash, a restart).
    void RequeueRunning();

    QueueCounts Counts() const; // the bytes are summed over the items: at a pane's pace
    bool HasWork() const;       // anything Queued or Running

    // Gathered: at most once per kChangeIntervalMs, after the changes. persistent tells
    // that something changed that the queue file keeps (not only progress).
    std::function<void(bool persistent)> OnChanged;
    // Given at once, for the scheduler: an item became Queued.
    std::function<void()> OnWorkAdded;
    // Restored items from the queue file (ids and batches kept, counters moved past them),
    // after the items already there; running ones come back Queued. An id already in the
    // queue, or a batch this run has handed out, is given a new one, so that nothing of
    // this run mixes with them.
    void Restore(std::vector<TransferItem> items);

private:
    void Changed(bool persistent);
    void Flush();
    std::optional<std::size_t> Locate(ItemId id) const;
    // Every change of an item's state goes here, so that the counts and the cursor hold.
    void Assign(std::size_t position, ItemState state);
    void Requeue(std::size_t position);
    // Every item in state back to Queued, resuming.
    void RequeueAll(ItemState state);
    void Append(TransferItem item);
    void Reindex();
    // Swaps a Queued item with the next Queued one in that direction (-1 up, 1 down).
    void Step(ItemId id, std::ptrdiff_t step);
    void Erase(const std::function<bool(const TransferItem&)>& which);

    std::deque<TransferItem> items_;
    std::unordered_map<ItemId, std::size_t> positions_;
    std::size_t firstQueued_ = 0; // no item before it is Queued
    std::array<int, 5> byState_{};
    ItemId nextId_ = 1;
    BatchId nextBatch_ = 1;
    std::set<std::pair<BatchId, std::string>> visited_;
    QTimer changeTimer_;
    bool pendingPersistent_ = false;
};
