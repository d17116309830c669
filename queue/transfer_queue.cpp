/*
 * Keeps the items in a deque in run order, with a map from id to position, a count per state and a
 * cursor before which nothing is Queued. Items enter through Append, and later state changes pass
 * through Assign, so that counts and cursor stay true. Whatever moves or drops items must also
 * correct the positions. Changes are reported twice over: Changed starts a timer whose Flush gives
 * one gathered OnChanged, while OnWorkAdded is called directly once there is something to start.
 */
#include "queue/transfer_queue.h"

#include "queue/remote_names.h"

#include <algorithm>

TransferQueue::TransferQueue() {
    // Single shot: the first change starts the timer and those that follow within the interval
    // share its one notification.
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(kChangeIntervalMs);
    QObject::connect(&changeTimer_, &QTimer::timeout, [this] { Flush(); });
}

BatchId TransferQueue::NewBatch() {
    return nextBatch_++;
}

void TransferQueue::Append(TransferItem item) {
    // An id that is free is kept, a zero or taken one is replaced. With nextId_ at 5, an item with
    // id 9 keeps it and nextId_ becomes 10; an item with id 0 gets 5 and nextId_ becomes 6.
    if (item.Id == 0 || positions_.contains(item.Id)) item.Id = nextId_++;
    nextId_ = std::max(nextId_, item.Id + 1);
    if (item.Batch == 0) item.Batch = NewBatch();
    nextBatch_ = std::max(nextBatch_, item.Batch + 1);
    ++byState_[static_cast<int>(item.State)];
    // The size before push_back is the index the item will have. The cursor needs no change, as it
    // is at most this size.
    positions_[item.Id] = items_.size();
    items_.push_back(std::move(item));
}

ItemId TransferQueue::Add(TransferItem item) {
    Append(std::move(item));
    const TransferItem& added = items_.back();
    Changed(true);
    if (added.State == ItemState::Queued && OnWorkAdded) OnWorkAdded();
    return added.Id;
}

std::vector<std::string> TransferQueue::Expand(ItemId id, const std::vector<WalkedEntry>& entries) {
    std::vector<std::string> skipped;
    const std::optional<std::size_t> at = Locate(id);
    // Walked once: a second walk would queue its entries twice.
    if (!at || items_[*at].Kind != ItemKind::Directory || items_[*at].State == ItemState::Done)
        return skipped;
    const TransferItem parent = items_[*at];
    const bool upload = parent.Direction == TransferDirection::Upload;
    std::vector<TransferItem> files, directories;
    for (const WalkedEntry& entry : entries) {
        const std::string source = RemoteBase(parent.Source()) + entry.Name;
        if (!IsPlainName(entry.Name)) {
            skipped.push_back("Skipped " + source + ": not a plain file name");
            continue;
        }
        // An upload's entries are what their links lead to (a loop ends at FirstVisit).
        const bool directory = entry.IsDir && (upload || !entry.IsLink);
        // front() needs a name that is not empty, which IsPlainName has made certain above.
        if (directory && upload && entry.Name.front() == '.') {
            skipped.push_back("Skipped directory " + source + ": a hidden directory");
            continue;
        }
        // Only directories are held back: in a parent at depth 32 a subdirectory would be at 33
        // and is skipped, while the files beside it are still queued.
        if (directory && parent.Depth + 1 > kMaxDepth) {
            skipped.push_back("Skipped directory " + source + ": too deep");
            continue;
        }
        // A pipe would never end; a device or socket is no file to send.
        if (!directory && upload && !entry.IsRegularFile) {
            skipped.push_back("Skipped " + source + ": not a regular file");
            continue;
        }
        TransferItem item;
        item.Batch = parent.Batch;
        item.Server = parent.Server;
        item.Direction = parent.Direction;
        item.Kind = directory ? ItemKind::Directory : ItemKind::File;
        item.LocalPath = RemoteBase(parent.LocalPath) + entry.Name;
        item.RemotePath = RemoteBase(parent.RemotePath) + entry.Name;
        item.Size = directory ? -1 : entry.Size;
        item.Date = entry.Date;
        item.Depth = parent.Depth + 1;
        item.TargetExists = entry.TargetExists;
        item.TargetSize = entry.TargetSize;
        item.TargetDate = entry.TargetDate;
        (directory ? directories : files).push_back(std::move(item));
    }
    for (auto* group : {&files, &directories})
        for (TransferItem& item : *group)
            Append(std::move(item));
    // The position still holds, because Append only added items behind it.
    Assign(*at, ItemState::Done);
    Changed(true);
    // The items were moved out, but the two vectors keep their length, so empty() still tells
    // whether anything was queued.
    if ((!files.empty() || !directories.empty()) && OnWorkAdded) OnWorkAdded();
    return skipped;
}

bool TransferQueue::FirstVisit(BatchId batch, const std::string& key) {
    return visited_.emplace(batch, key).second;
}

std::optional<std::size_t> TransferQueue::Locate(ItemId id) const {
    const auto found = positions_.find(id);
    if (found == positions_.end()) return std::nullopt;
    return found->second;
}

const TransferItem* TransferQueue::Find(ItemId id) const {
    const std::optional<std::size_t> at = Locate(id);
    return at ? &items_[*at] : nullptr;
}

TransferItem* TransferQueue::FindMutable(ItemId id) {
    const std::optional<std::size_t> at = Locate(id);
    return at ? &items_[*at] : nullptr;
}

TransferItem* TransferQueue::NextQueued(const std::function<bool(const TransferItem&)>& accept) {
    bool onlyFinishedSoFar = true;
    // The cursor moves only over the unbroken run of items that are not Queued. With Done,
    // Running, Queued, Done it stops at 2, even when accept refuses that item, since a later call
    // may take it.
    for (std::size_t i = firstQueued_; i < items_.size(); ++i) {
        TransferItem& item = items_[i];
        if (item.State != ItemState::Queued) {
            if (onlyFinishedSoFar) firstQueued_ = i + 1;
            continue;
        }
        onlyFinishedSoFar = false;
        if (!accept || accept(item)) return &item;
    }
    return nullptr;
}

void TransferQueue::Assign(std::size_t position, ItemState state) {
    TransferItem& item = items_[position];
    --byState_[static_cast<int>(item.State)];
    ++byState_[static_cast<int>(state)];
    item.State = state;
    // An item put back before the cursor would otherwise be missed by NextQueued: with the cursor
    // at 5, a retry at position 2 brings it back to 2.
    if (state == ItemState::Queued) firstQueued_ = std::min(firstQueued_, position);
    if (state == ItemState::Running) ++item.Attempts;
    if (state == ItemState::Done) item.Resume = false;
}

void TransferQueue::SetState(ItemId id, ItemState state, const std::string& error) {
    const std::optional<std::size_t> at = Locate(id);
    if (!at) return;
    // Read before Assign overwrites the old state: an item that was Queued already is no new work.
    const bool queued = state == ItemState::Queued && items_[*at].State != ItemState::Queued;
    Assign(*at, state);
    // An empty error leaves the earlier LastError standing.
    if (!error.empty()) items_[*at].LastError = error;
    Changed(true);
    if (queued && OnWorkAdded) OnWorkAdded();
}

void TransferQueue::SetBytesDone(ItemId id, std::int64_t bytes) {
    const std::optional<std::size_t> at = Locate(id);
    if (!at) return;
    items_[*at].BytesDone = bytes;
    Changed(false);
}

void TransferQueue::Reindex() {
    for (std::size_t i = 0; i < items_.size(); ++i)
        positions_[items_[i].Id] = i;
}

void TransferQueue::MoveUp(ItemId id) {
    Step(id, -1);
}

void TransferQueue::MoveDown(ItemId id) {
    Step(id, 1);
}

// Looks for the nearest Queued item in the direction of step, passing over the others: with A
// Queued, B Running and C Queued, moving C up gives C, B, A. The indexes are signed so that a step
// up from 0 gives -1 and ends the loop.
void TransferQueue::Step(ItemId id, std::ptrdiff_t step) {
    const std::optional<std::size_t> at = Locate(id);
    if (!at || items_[*at].State != ItemState::Queued) return;
    const auto from = static_cast<std::ptrdiff_t>(*at);
    for (std::ptrdiff_t i = from + step;
         i >= static_cast<std::ptrdiff_t>(firstQueued_) && i < std::ssize(items_); i += step) {
        const auto other = static_cast<std::size_t>(i);
        if (items_[other].State != ItemState::Queued) continue;
        // Both are Queued, so the counts and the cursor hold and only the two positions change.
        std::swap(items_[other], items_[*at]);
        positions_[items_[other].Id] = other;
        positions_[items_[*at].Id] = *at;
        Changed(true);
        return;
    }
}

void TransferQueue::MoveToTop(ItemId id) {
    const std::optional<std::size_t> at = Locate(id);
    if (!at || items_[*at].State != ItemState::Queued) return;
    // Each Queued item from the first one on takes the next Queued place.
    TransferItem moving = std::move(items_[*at]);
    std::size_t hole = *at;
    // The index is tested before it is lowered, so it cannot run below 0. With Q1, R, Q2, Q3 and R
    // Running, moving Q3 shifts Q2 to place 3 and Q1 to place 2, passes over R, and leaves the
    // hole at 0 for Q3.
    for (std::size_t i = *at; i-- > firstQueued_;) {
        if (items_[i].State != ItemState::Queued) continue;
        items_[hole] = std::move(items_[i]);
        positions_[items_[hole].Id] = hole;
        hole = i;
    }
    items_[hole] = std::move(moving);
    positions_[items_[hole].Id] = hole;
    if (hole != *at) Changed(true);
}

// Closes the gaps in one pass by moving kept items forward, so a large selection costs no more
// than a single item.
void TransferQueue::Erase(const std::function<bool(const TransferItem&)>& which) {
    std::size_t kept = 0;
    std::size_t cursor = 0; // nothing before the old cursor was Queued, nor is it now
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (which(items_[i])) {
            --byState_[static_cast<int>(items_[i].State)];
            positions_.erase(items_[i].Id);
            continue;
        }
        if (kept != i) items_[kept] = std::move(items_[i]);
        ++kept;
        // The new cursor is the number of items kept before the old one: with the cursor at 3 and
        // items 0 and 1 removed, it becomes 1.
        if (i < firstQueued_) cursor = kept;
    }
    if (kept == items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
    firstQueued_ = cursor;
    Reindex();
    Changed(true);
}

bool TransferQueue::Remove(ItemId id) {
    const TransferItem* item = Find(id);
    if (!item || item->State == ItemState::Running) return false;
    Erase([id](const TransferItem& each) { return each.Id == id; });
    return true;
}

std::size_t TransferQueue::Remove(const std::vector<ItemId>& ids) {
    // A set, so that an id given twice counts once in the result.
    std::unordered_set<ItemId> chosen;
    for (const ItemId id : ids)
        if (const TransferItem* item = Find(id); item && item->State != ItemState::Running)
            chosen.insert(id);
    if (!chosen.empty())
        Erase([&chosen](const TransferItem& each) { return chosen.contains(each.Id); });
    return chosen.size();
}

// Leaves the notifications to the caller, so that RequeueAll gives one for many items.
void TransferQueue::Requeue(std::size_t position) {
    TransferItem& item = items_[position];
    Assign(position, ItemState::Queued);
    item.Resume = item.MayResume();
}

void TransferQueue::Retry(ItemId id) {
    const std::optional<std::size_t> at = Locate(id);
    if (!at || (items_[*at].State != ItemState::Failed && items_[*at].State != ItemState::Skipped))
        return;
    Requeue(*at);
    Changed(true);
    if (OnWorkAdded) OnWorkAdded();
}

void TransferQueue::RetryAllFailed() {
    RequeueAll(ItemState::Failed);
}

void TransferQueue::ClearFinished() {
    Erase([](const TransferItem& item) {
        return item.State == ItemState::Done || item.State == ItemState::Skipped;
    });
}

void TransferQueue::RequeueRunning() {
    RequeueAll(ItemState::Running);
}

void TransferQueue::RequeueAll(ItemState state) {
    // The count spares a look through the queue, and a notification, when no item is in that
    // state.
    if (byState_[static_cast<int>(state)] == 0) return;
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].State == state) Requeue(i);
    Changed(true);
    if (OnWorkAdded) OnWorkAdded();
}

QueueCounts TransferQueue::Counts() const {
    QueueCounts counts;
    counts.ByState = byState_;
    for (const TransferItem& item : items_) {
        if (item.State != ItemState::Queued && item.State != ItemState::Running) continue;
        // An unknown size is -1 and must not lower the sum.
        if (item.Kind == ItemKind::File && item.Size > 0) counts.BytesTotal += item.Size;
        if (item.State == ItemState::Running) counts.BytesDone += item.BytesDone;
    }
    return counts;
}

bool TransferQueue::HasWork() const {
    return byState_[static_cast<int>(ItemState::Queued)] > 0 ||
           byState_[static_cast<int>(ItemState::Running)] > 0;
}

// Kept batches must not be joined to this run's. With nextBatch_ at 4, restored items of batches
// 2, 2 and 7 get 4, 4 and 7, and nextBatch_ ends at 8. The limit is taken before the loop because
// Append raises nextBatch_: measured against the live counter, a second item of batch 7 would look
// used.
void TransferQueue::Restore(std::vector<TransferItem> items) {
    if (items.empty()) return;
    // Batches below this were handed out in this run.
    const BatchId usedBatches = nextBatch_;
    std::unordered_map<BatchId, BatchId> newBatches;
    bool queued = false;
    for (TransferItem& item : items) {
        if (item.Batch != 0 && item.Batch < usedBatches) {
            auto [found, fresh] = newBatches.try_emplace(item.Batch, 0);
            if (fresh) found->second = nextBatch_++;
            item.Batch = found->second;
        }
        Append(std::move(item));
        // Append put the item last, so its position is the size less one.
        if (items_.back().State == ItemState::Running) Requeue(items_.size() - 1);
        if (items_.back().State == ItemState::Queued) queued = true;
    }
    Changed(true);
    if (queued && OnWorkAdded) OnWorkAdded();
}

void TransferQueue::Changed(bool persistent) {
    // One lasting change among many progress reports is enough to make the gathered notification
    // persistent.
    pendingPersistent_ = pendingPersistent_ || persistent;
    if (!changeTimer_.isActive()) changeTimer_.start();
}

void TransferQueue::Flush() {
    const bool persistent = pendingPersistent_;
    // Cleared before the callback, so that a change made inside OnChanged is kept for the next
    // notification.
    pendingPersistent_ = false;
    if (OnChanged) OnChanged(persistent);
}
