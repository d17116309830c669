#include "app/transfer_queues.h"

void TransferQueues::Clear() {
    SourceFileQueue.clear();
    TargetFileQueue.clear();
    SourceDirQueue.clear();
    TargetDirQueue.clear();
}

void TransferQueues::Forget() {
    Clear();
    DirDownloadPending = false;
    DirUploadPending = false;
    UploadTargetDir.clear();
}

std::optional<std::string> TransferQueues::TakeHead(std::deque<std::string>& queue) {
    if (queue.empty()) return std::nullopt;
    std::string head = std::move(queue.front());
    queue.pop_front();
    return head;
}

std::string RemoteBase(std::string_view dir) {
    std::string base(dir);
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}
