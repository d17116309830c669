// TransferWorker: a file item is one transfer; a directory item is walked, its entries
// given to the queue.

#include "queue/transfer_worker.h"

#include "queue/item_dates.h"
#include "queue/remote_names.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>

namespace {

std::string LocalFailure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// A local directory's entries; false (errno set) when it cannot be read.
bool ReadLocalDirectory(const std::string& path, std::vector<WalkedEntry>& entries) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    const int descriptor = dirfd(dir);
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat own {};
        if (fstatat(descriptor, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        WalkedEntry walked;
        walked.Name = name;
        walked.IsLink = S_ISLNK(own.st_mode);
        struct stat target = own;
        // A link to a file uploads as the file; what it leads to decides its kind.
        if (walked.IsLink && fstatat(descriptor, entry->d_name, &target, 0) != 0) target = own;
        walked.IsDir = S_ISDIR(target.st_mode);
        walked.IsRegularFile = S_ISREG(target.st_mode);
        if (walked.IsRegularFile) walked.Size = target.st_size;
        walked.Date = UtcDateText(target.st_mtime);
        entries.push_back(std::move(walked));
    }
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

} // namespace

TransferWorker::TransferWorker(int number, std::string server,
                               std::unique_ptr<RemoteConnection> connection, TransferQueue& queue)
    : TransferWorker(number, std::move(server), *connection, queue) {
    owned_ = std::move(connection);
    phase_ = Phase::Ended;
    home_.clear();
}

TransferWorker::TransferWorker(int number, std::string server, RemoteConnection& lent,
                               TransferQueue& queue)
    : number_(number), server_(std::move(server)), connection_(&lent), queue_(queue),
      phase_(Phase::Idle), home_(lent.CurrentDirectory()) {
    connection_->OnDone = [this](bool ok, ConnectionError error, const std::string& text) {
        Step step = std::move(step_);
        step_ = {};
        if (step) step(ok, error, text);
    };
    connection_->OnProgress = [this](std::int64_t bytes, std::int64_t total) {
        if (OnProgress && phase_ == Phase::Running) OnProgress(*this, bytes, total);
    };
    connection_->OnLog = [this](const std::string& line) { Heard(line); };
    connection_->OnSessionEnded = [this](ConnectionError, const std::string&) {
        idle_.stop();
        step_ = {};
        phase_ = Phase::Ended;
        if (OnEnded) OnEnded(*this);
    };
    idle_.setSingleShot(true);
    QObject::connect(&idle_, &QTimer::timeout, [this] {
        if (phase_ != Phase::Idle) return;
        Log("Idle: logging out");
        Close();
    });
}

TransferWorker::~TransferWorker() {
    connection_->OnDone = {};
    connection_->OnSessionEnded = {};
    connection_->OnProgress = {};
    connection_->OnLog = {};
    if (owned_) owned_->Drop();
}

void TransferWorker::Open(const ConnectionProfile& profile, ItemId item) {
    phase_ = Phase::Opening;
    item_ = item;
    Then([this](bool ok, ConnectionError error, const std::string& text) {
        Result result{ok, error, text};
        if (ok) {
            home_ = connection_->CurrentDirectory();
            phase_ = Phase::Idle;
        } else {
            phase_ = Phase::Ended;
        }
        if (OnOpened) OnOpened(*this, result);
        // Item() told the handler which item waited for this login.
        if (!ok) {
            item_ = 0;
        } else if (phase_ == Phase::Idle) { // nothing given to run
            item_ = 0;
            BecomeIdle();
        }
    });
    connection_->Open(profile);
}

const TransferItem* TransferWorker::Start(ItemId id, bool segment) {
    const TransferItem* item = queue_.Find(id);
    idle_.stop();
    phase_ = Phase::Running;
    item_ = id;
    segment_ = segment;
    if (item == nullptr) Fail(ConnectionError::Other, "The item is no longer in the queue");
    return item;
}

void TransferWorker::Run(ItemId id) {
    const TransferItem* item = Start(id, false);
    if (item == nullptr) return;
    if (item->Kind == ItemKind::File)
        RunFile(*item);
    else if (item->Direction == TransferDirection::Download)
        WalkRemote(*item);
    else
        WalkLocal(*item);
}

void TransferWorker::RunSegment(ItemId id, const std::string& part, std::int64_t offset,
                                std::int64_t length) {
    const TransferItem* item = Start(id, true);
    if (item == nullptr) return;
    Then([this](bool ok, ConnectionError error, const std::string& text) {
        Finish({ok, error, text});
    });
    connection_->DownloadSegment(OnServer(item->RemotePath), part, offset, length);
}

void TransferWorker::Abort() {
    if (phase_ == Phase::Running || phase_ == Phase::Opening) connection_->Abort();
}

void TransferWorker::Close() {
    if (Lent() || phase_ == Phase::Closing || phase_ == Phase::Ended) return;
    idle_.stop();
    phase_ = Phase::Closing;
    connection_->Close();
}

void TransferWorker::ReturnHome(std::function<void()> done) {
    idle_.stop();
    phase_ = Phase::Closing;
    if (home_.empty() || connection_->CurrentDirectory() == home_ || !connection_->IsOpen()) {
        done();
        return;
    }
    // A walked directory left the session elsewhere; the owner's relative names need its own.
    Then([done = std::move(done)](bool, ConnectionError, const std::string&) { done(); });
    connection_->ChangeDirectory(home_);
}

void TransferWorker::Then(Step step) {
    step_ = std::move(step);
}

void TransferWorker::Finish(Result result) {
    const ItemId id = std::exchange(item_, 0);
    if (phase_ == Phase::Running) TellEnd(id, result.Ok, segment_);
    segment_ = false;
    if (connection_->IsOpen())
        BecomeIdle();
    else if (phase_ == Phase::Running)
        phase_ = Phase::Closing; // the session's end follows
    if (OnFinished) OnFinished(*this, id, result);
}

void TransferWorker::Fail(ConnectionError error, const std::string& text) {
    Finish({false, error, text});
}

void TransferWorker::BecomeIdle() {
    phase_ = Phase::Idle;
    if (!Lent()) idle_.start(IdleLogoutMs);
}

std::string TransferWorker::OnServer(const std::string& path) const {
    if (path.rfind('/', 0) == 0 || home_.rfind('/', 0) != 0) return path;
    return RemoteBase(home_) + path;
}

void TransferWorker::RunFile(const TransferItem& item) {
    Then([this](bool ok, ConnectionError error, const std::string& text) {
        Finish({ok, error, text});
    });
    if (item.Direction == TransferDirection::Upload) {
        connection_->Upload(item.LocalPath, OnServer(item.RemotePath), item.Resume,
                            item.TargetSize);
        return;
    }
    const std::filesystem::path parent = std::filesystem::path(item.LocalPath).parent_path();
    std::error_code error;
    if (!parent.empty()) std::filesystem::create_directories(parent, error);
    if (error) {
        step_ = {};
        Fail(ConnectionError::LocalFile,
             LocalFailure("Cannot make the folder", parent.string(), error.value()));
        return;
    }
    // Nothing to continue yet (a try that never began): a fresh download.
    const bool resume =
        item.Resume && (std::filesystem::exists(item.LocalPath + ".filepart", error) ||
                        std::filesystem::exists(item.LocalPath, error));
    connection_->Download(OnServer(item.RemotePath), item.LocalPath, resume, item.Size);
}

void TransferWorker::WalkRemote(const TransferItem& item) {
    const ItemId id = item.Id;
    const BatchId batch = item.Batch;
    const std::string local = item.LocalPath;
    const std::string remote = OnServer(item.RemotePath);
    Then([=, this](bool ok, ConnectionError error, const std::string& text) {
        if (!ok) {
            Fail(error, text);
            return;
        }
        if (!queue_.FirstVisit(batch, connection_->CurrentDirectory())) {
            Log("Skipped " + remote + ": this transfer has been there already (" +
                connection_->CurrentDirectory() + ")");
            Finish({true, ConnectionError::None, {}, false, true});
            return;
        }
        Then([=, this](bool ok, ConnectionError error, const std::string& text) {
            if (!ok) {
                Fail(error, text);
                return;
            }
            std::error_code made;
            std::filesystem::create_directories(local, made);
            if (made) {
                Fail(ConnectionError::LocalFile,
                     LocalFailure("Cannot make the folder", local, made.value()));
                return;
            }
            std::vector<WalkedEntry> walked;
            for (const RemoteEntry& entry : connection_->Entries()) {
                WalkedEntry& one = walked.emplace_back();
                one.Name = entry.Name;
                one.IsDir = entry.IsDir;
                one.IsLink = entry.IsLink;
                one.Size = entry.Size;
                one.Date = entry.Date;
            }
            for (const std::string& line : queue_.Expand(id, walked))
                Log(line);
            Finish({true, ConnectionError::None, {}, true});
        });
        connection_->List();
    });
    connection_->ChangeDirectory(remote);
}

void TransferWorker::WalkLocal(const TransferItem& item) {
    const ItemId id = item.Id;
    const std::string remote = OnServer(item.RemotePath);
    struct stat own {};
    std::vector<WalkedEntry> walked;
    if (stat(item.LocalPath.c_str(), &own) != 0 || !ReadLocalDirectory(item.LocalPath, walked)) {
        Fail(ConnectionError::LocalFile, LocalFailure("Cannot read", item.LocalPath, errno));
        return;
    }
    if (!queue_.FirstVisit(item.Batch,
                           std::to_string(own.st_dev) + ":" + std::to_string(own.st_ino))) {
        Log("Skipped " + item.LocalPath + ": this transfer has been there already");
        Finish({true, ConnectionError::None, {}, false, true});
        return;
    }
    // A refused MKD is mostly a directory that is there; the CWD after it tells.
    Then([=, this](bool, ConnectionError, const std::string&) {
        Then([=, this](bool ok, ConnectionError error, const std::string& text) {
            if (!ok) {
                Fail(error, text);
                return;
            }
            Then([=, this](bool ok, ConnectionError error, const std::string& text) mutable {
                if (!ok) {
                    Fail(error, text);
                    return;
                }
                std::map<std::string, const RemoteEntry*> there;
                for (const RemoteEntry& entry : connection_->Entries())
                    there.emplace(entry.Name, &entry);
                for (WalkedEntry& entry : walked) {
                    auto target = there.find(entry.Name);
                    if (target == there.end() || target->second->IsDir != entry.IsDir) continue;
                    entry.TargetExists = true;
                    entry.TargetSize = target->second->Size;
                    entry.TargetDate = target->second->Date;
                }
                for (const std::string& line : queue_.Expand(id, walked))
                    Log(line);
                Finish({true, ConnectionError::None, {}, true});
            });
            connection_->List();
        });
        connection_->ChangeDirectory(remote);
    });
    connection_->MakeDirectory(remote);
}

void TransferWorker::Heard(const std::string& line) {
    if (phase_ != Phase::Running || item_ == 0) {
        Log(line);
        return;
    }
    if (line.rfind("REST ", 0) == 0) restartedAt_ = line.substr(5);
    conversation_.push_back(line);
    if (conversation_.size() > kConversationLines) conversation_.pop_front();
}

void TransferWorker::TellEnd(ItemId id, bool ok, bool segment) {
    const TransferItem* item = queue_.Find(id);
    if (!ok) {
        for (const std::string& line : conversation_)
            Log(line);
    } else if (item != nullptr && item->Kind == ItemKind::File && !segment) {
        const bool download = item->Direction == TransferDirection::Download;
        Log((download ? "Downloaded " : "Uploaded ") + item->Source() +
            (restartedAt_.empty() ? std::string() : ", continued from byte " + restartedAt_));
    }
    conversation_.clear();
    restartedAt_.clear();
}

void TransferWorker::Log(const std::string& line) const {
    if (!OnLog) return;
    std::string prefixed = "[";
    prefixed += std::to_string(number_);
    prefixed += "] ";
    prefixed += line;
    OnLog(prefixed);
}
