#pragma once
// The work a chain of operations still has to do: the four paired queues of full paths
// that a remote Delete and the transfers drain, one entry per completion event, and the
// pending steps of a directory transfer. Remote paths are the servers' own bytes.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

class TransferQueues {
public:
    // Source and target paths, paired by position; the head is the next entry. Delete
    // uses the source queues alone: remote files, then remote directories.
    std::deque<std::string> SourceFileQueue, TargetFileQueue, SourceDirQueue, TargetDirQueue;
    // A directory step of a download or upload waits for the component.
    bool DirDownloadPending = false;
    bool DirUploadPending = false;
    // The remote directory a directory upload waits to be created and entered.
    std::string UploadTargetDir;

    // Every transfer and every delete starts from empty queues.
    void Clear();
    // The session ended: nothing queued may act on the next one, so that a later single
    // Remove Directory never removes a cut-short Delete's leftovers.
    void Forget();

    // The head of queue, removed; none when it is empty.
    static std::optional<std::string> TakeHead(std::deque<std::string>& queue);
};

// dir with one "/" after it: the base of the paths of its entries ("" gives "/").
std::string RemoteBase(std::string_view dir);
