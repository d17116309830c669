/*
 * Holds pending transfer work in queues that are filled at the back and emptied from the front.
 * Source and target paths sit in separate deques matched only by position, so additions and
 * removals must touch both. ResolveOverwrites settles the files at the head and may drop some or
 * all of them, so HasFiles has to be tested after it and before TakeFile.
 */
#include "app/transfer_queues.h"

void TransferQueues::Clear() {
    SourceFileQueue.clear();
    TargetFileQueue.clear();
    SourceDirQueue.clear();
    TargetDirQueue.clear();
    LinkQueue.clear();
    PendingLink.reset();
}

void TransferQueues::Forget() {
    Clear();
    DirDownloadPending = false;
    DirUploadPending = false;
    UploadTargetDir.clear();
    DownloadTargetDir.clear();
    UploadSourceDir.clear();
    VisitedRemoteDirs.clear();
    VisitedLocalDirs.clear();
    ResumeTransfer = false;
}

// Counts path components and subtracts, so doubled or trailing slashes change nothing: with
// StartDir "/a/b", "/a/b//c/d/" gives 4 - 2 = 2. It does not check that path lies under StartDir;
// a path with fewer components gives a negative number.
int TransferQueues::DepthBelowStart(std::string_view path) const {
    auto components = [](std::string_view text) {
        int count = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] != '/' && (i == 0 || text[i - 1] == '/')) ++count;
        return count;
    };
    return components(path) - components(StartDir);
}

void TransferQueues::AddFile(std::string source, std::string target) {
    SourceFileQueue.push_back(std::move(source));
    TargetFileQueue.push_back(std::move(target));
}

void TransferQueues::AddLink(std::string source, std::string target, bool follow) {
    LinkQueue.push_back({std::move(source), std::move(target), follow});
}

void TransferQueues::AddDirectory(std::string source, std::string target) {
    SourceDirQueue.push_back(std::move(source));
    TargetDirQueue.push_back(std::move(target));
}

namespace {

std::pair<std::string, std::string> TakePair(std::deque<std::string>& sources,
                                             std::deque<std::string>& targets) {
    std::pair<std::string, std::string> head{std::move(sources.front()),
                                             std::move(targets.front())};
    sources.pop_front();
    targets.pop_front();
    return head;
}

} // namespace

std::pair<std::string, std::string> TransferQueues::TakeFile() {
    return TakePair(SourceFileQueue, TargetFileQueue);
}

std::pair<std::string, std::string> TransferQueues::TakeDirectory() {
    return TakePair(SourceDirQueue, TargetDirQueue);
}

void TransferQueues::ResolveOverwrites(const std::function<bool(const std::string&)>& exists,
                                       const std::function<int(std::string&)>& ask) {
    // An answer of Resume holds for one file only, so an earlier one must not carry over.
    ResumeTransfer = false;
    while (HasFiles() && exists(TargetFileQueue.front())) {
        switch (ask(TargetFileQueue.front())) {
        case 1: // All
            OverwriteAll = true;
            return;
        case 2: // Skip
            SourceFileQueue.pop_front();
            TargetFileQueue.pop_front();
            continue;
        case 3: // Cancel
            // Cancel ends the whole transfer: directories and links still queued go as well as
            // files.
            Clear();
            return;
        case 5: // Resume
            ResumeTransfer = true;
            return;
        default: // Overwrite, or Save as with the new target in place (not asked again)
            return;
        }
    }
}

// Moves only one queue on; for a paired queue the caller must take from its partner too.
std::optional<std::string> TransferQueues::TakeHead(std::deque<std::string>& queue) {
    if (queue.empty()) return std::nullopt;
    std::string head = std::move(queue.front());
    queue.pop_front();
    return head;
}
