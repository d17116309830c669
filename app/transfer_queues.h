#pragma once
// The work a transfer still has to do: the four paired queues of full paths that it drains,
// one entry per completion event, and the pending steps of a directory transfer. Remote
// paths are the servers' own bytes.

#include "queue/remote_names.h"

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

class TransferQueues {
public:
    // Source and target paths, paired by position; the head is the next entry.
    std::deque<std::string> SourceFileQueue, TargetFileQueue, SourceDirQueue, TargetDirQueue;
    // A directory step of a download or upload waits for the component.
    bool DirDownloadPending = false;
    bool DirUploadPending = false;
    // The remote directory a directory upload waits to be created and entered.
    std::string UploadTargetDir;
    // The local directory a download step fills, the one an upload step reads.
    std::string DownloadTargetDir;
    std::string UploadSourceDir;
    // Remote directories a download walk has entered, so that a link back up the tree
    // is not walked again.
    std::set<std::string> VisitedRemoteDirs;
    // Local directories an upload walk has read, by device and inode.
    std::set<std::pair<unsigned long, unsigned long>> VisitedLocalDirs;
    // The remote directory the transfer started in. A directory step deeper than
    // kMaxDepth below it is not taken: a link loop the server does not resolve ends.
    std::string StartDir;
    static constexpr int kMaxDepth = 32;
    // How many levels below StartDir path lies.
    int DepthBelowStart(std::string_view path) const;

    // Links of a download, whose listing does not say whether they lead to a directory:
    // each is tried with CWD, then fetched as a file where that is refused. A link the
    // user chose (Follow) that leads to a directory is downloaded as one; a link met
    // inside a tree is not followed, so that a link up the tree cannot repeat it.
    struct QueuedLink {
        std::string Remote, Local;
        bool Follow = false;
    };
    std::deque<QueuedLink> LinkQueue;
    // The link whose CWD is on its way. Opening: a double-click's, which enters a
    // directory and fetches anything else at once. Returning: it led to a directory that
    // is not followed, and the CWD back to where the walk was is on its way.
    struct LinkProbe {
        QueuedLink Link;
        std::string CameFrom;
        bool Opening = false;
        bool Returning = false;
    };
    std::optional<LinkProbe> PendingLink;

    // "All" was answered in this transfer: no more overwrite questions.
    bool OverwriteAll = false;
    // "Resume" was answered for the file at the head of the file queues.
    bool ResumeTransfer = false;
    // The file being transferred goes up (true) or down (false).
    bool Uploading = false;

    void AddFile(std::string source, std::string target);
    void AddDirectory(std::string source, std::string target);
    bool HasFiles() const { return !SourceFileQueue.empty(); }
    bool HasDirectories() const { return !SourceDirQueue.empty(); }
    void AddLink(std::string source, std::string target, bool follow);
    bool HasLinks() const { return !LinkQueue.empty(); }
    // The head pair, removed (source, target); the queue must not be empty.
    std::pair<std::string, std::string> TakeFile();
    std::pair<std::string, std::string> TakeDirectory();

    // Asks about the existing targets at the head of the file queues until a file is
    // to be transferred or none is left: exists(target) tells whether one is there,
    // ask(target) gives the overwrite prompt's answer (0 Overwrite, 1 All, 2 Skip,
    // 3 Cancel, 4 Save as with target changed, 5 Resume).
    void ResolveOverwrites(const std::function<bool(const std::string& target)>& exists,
                           const std::function<int(std::string& target)>& ask);

    // Every transfer starts from empty queues.
    void Clear();
    // The session ended: nothing queued may act on the next one.
    void Forget();

    // The head of queue, removed; none when it is empty.
    static std::optional<std::string> TakeHead(std::deque<std::string>& queue);
};
