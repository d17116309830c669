#pragma once
// Runs the queue: up to a server's limit of items at once, each on a connection of its
// own (a TransferWorker), logged in from that server's profile. The browsing
// connection is not among them. A refused further login lowers the server's limit for
// the session and the item waits; an idle connection logs out after kIdleLogoutMs.

#include "queue/connection_profile.h"
#include "queue/remote_connection.h"
#include "queue/transfer_queue.h"

#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TransferWorker;

// What the user chose for an existing target.
enum class OverwriteAnswer : std::uint8_t { Overwrite, Skip, Resume, Rename, Cancel };
// The answer given without asking, for the session (the queue pane's menu).
enum class OverwritePolicy : std::uint8_t { Ask, Overwrite, OverwriteIfNewer, Resume, Skip };

struct OverwriteQuestion {
    ItemId Item = 0;
    std::string Target; // local path or remote path
    std::int64_t SourceSize = -1, TargetSize = -1;
    std::string SourceDate, TargetDate;
};

class TransferScheduler {
public:
    static constexpr int kIdleLogoutMs = 30000;
    // A large download is split over the free connections where the server takes REST.
    static constexpr std::int64_t kSegmentThreshold = 64LL * 1024 * 1024;

    using ConnectionFactory = std::function<std::unique_ptr<RemoteConnection>()>;

    TransferScheduler(TransferQueue& queue, ConnectionFactory factory);
    ~TransferScheduler();

    // The profile a server's items log in with (set by the window at each login, also
    // for a server that has items from the queue file). Items of a server without one wait.
    void SetProfile(const ConnectionProfile& profile);
    bool HasProfile(const std::string& serverKey) const;
    // The limit for this session: the profile's MaxConnections, lowered by refusals.
    int EffectiveLimit(const std::string& serverKey) const;

    // Paused: nothing new starts; running items go on.
    void Pause();
    void Resume();
    bool Paused() const { return paused_; }
    // Pauses and aborts the running items: they go back to Queued, part files kept.
    void Stop();
    // Aborts one running item (before a Remove).
    void Abort(ItemId id);

    OverwritePolicy Policy = OverwritePolicy::Ask;
    // One question at a time: the item waits (not Running) while the others go on;
    // answer with AnswerOverwrite. forBatch applies the answer to the rest of the batch.
    std::function<void(const OverwriteQuestion& question)> OnOverwriteQuestion;
    void AnswerOverwrite(ItemId id, OverwriteAnswer answer, bool forBatch,
                         const std::string& renamedTarget = {});

    // A file landed (Done) or a directory was made: a pane showing its parent refreshes.
    std::function<void(const TransferItem& item)> OnItemFinished;
    // Log lines of every worker, prefixed with its number.
    std::function<void(const std::string& line)> OnLog;
    // Speed over the last seconds, bytes per second, all workers.
    double BytesPerSecond() const;
    int RunningCount() const;
    int ConnectionCount() const;

private:
    void Schedule();
    // ... (workers, per-server limits, overwrite answers per batch, speed samples)
    TransferQueue& queue_;
    ConnectionFactory factory_;
    std::map<std::string, ConnectionProfile> profiles_;
    std::map<std::string, int> lowered_;
    std::vector<std::unique_ptr<TransferWorker>> workers_;
    bool paused_ = false;
    QTimer scheduleTimer_;
};
