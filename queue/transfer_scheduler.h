#pragma once
// Runs the queue: up to a server's limit of items at once, each on a connection of its
// own (a TransferWorker), logged in from that server's profile. The browsing
// connection is not among them. A refused further login lowers the server's limit for
// the session and the item waits; an idle connection logs out after kIdleLogoutMs.
// A file whose session broke off mid-transfer (closed, timed out, the network) goes back
// to Queued once, continuing its part file on another connection; the second time it
// fails. Any other failure fails the item at once (Retry continues what came).

#include "queue/connection_profile.h"
#include "queue/remote_connection.h"
#include "queue/transfer_queue.h"

#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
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
    // for a server that has items from the queue file). Items of a server without one wait;
    // a login refused for its password, certificate or encryption takes the profile away.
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

    // A server's items can have no connection of their own: it refused a further login
    // while none was up. The window may lend its browsing connection to that server.
    std::function<void(const std::string& serverKey)> OnNoFurtherLogin;
    // Runs that server's items on the lent connection, logged in already, one at a time;
    // it is never logged out or closed here.
    void Lend(const std::string& serverKey, RemoteConnection& connection);
    bool HasLent(const std::string& serverKey) const { return lent_.count(serverKey) != 0; }
    // Gives the lent connection back once its running item has ended (abortRunning: that
    // item is stopped and goes back to Queued, its part file kept) and the connection is
    // in the directory it came with: whenFree runs then, from the event loop, outside the
    // connection's events. At once (from the event loop) when nothing is lent.
    void Reclaim(const std::string& serverKey, std::function<void()> whenFree,
                 bool abortRunning = false);
    // The lent connection's session ended while it was lent: it is no longer held here.
    std::function<void(const std::string& serverKey)> OnLentEnded;

    // For tests: shorter waits and smaller files to split.
    void SetIdleLogoutMs(int ms) { idleLogoutMs_ = ms; }
    void SetSegmentThreshold(std::int64_t bytes) { segmentThreshold_ = bytes; }
    // A server that took not even one further login is tried again after this long.
    static constexpr int kRetryLaterMs = 3000;
    // Speed is measured over this window.
    static constexpr int kSpeedWindowMs = 3000;

private:
    // A download split over several connections into one part file.
    struct Segmented {
        struct Piece {
            std::int64_t Offset = 0, Length = 0, Done = 0;
            TransferWorker* Worker = nullptr;
            bool Started = false, Finished = false, Ok = false;
        };
        std::string PartFile;
        std::int64_t Start = 0; // what the part file already held
        std::vector<Piece> Pieces;
        std::vector<TransferWorker*> Workers; // logging in or running a piece
        bool Failed = false;
        std::string Text; // why the first piece, or a login for one, failed
    };
    // What ends an item that is being aborted: back to Queued (Stop) or Skipped (Abort).
    enum class AbortEnd : std::uint8_t { Requeue, Skip };

    void RequestSchedule();
    void Schedule();
    bool AnyRoom() const;
    bool Accepts(const TransferItem& item) const;
    bool HeldForAnswer(TransferItem& item);
    std::optional<OverwriteAnswer> AnswerWithoutAsking(const TransferItem& item) const;
    void Apply(ItemId id, OverwriteAnswer answer, const std::string& renamedTarget);
    void AskNext();
    bool Segmentable(const TransferItem& item) const;
    void StartSegmented(ItemId id);
    void NextPiece(TransferWorker& worker, ItemId id);
    void PieceFinished(TransferWorker& worker, ItemId id, bool ok, const std::string& text);
    void LeaveSegmented(TransferWorker& worker, ItemId id);
    void FinishSegmented(ItemId id);
    void StartOn(const std::string& server, ItemId id);
    TransferWorker& NewWorker(const std::string& server);
    TransferWorker* IdleWorker(const std::string& server) const;
    int RunningOn(const std::string& server) const;
    int ConnectionsTo(const std::string& server) const;
    int LoginsHeld(const std::string& server) const;
    void Opened(TransferWorker& worker, ItemId id, bool ok, ConnectionError error,
                const std::string& text);
    void Finished(TransferWorker& worker, ItemId id, bool ok, ConnectionError error,
                  const std::string& text, bool walked, bool skipped);
    void Ended(TransferWorker& worker);
    void Retire(TransferWorker& worker);
    void LoginRefusedAsTooMany(const std::string& server, const std::string& text);
    void ItemFailed(ItemId id, const std::string& text);
    bool EndOfAbort(ItemId id);
    void Requeue(ItemId id);
    void Progress(TransferWorker& worker, std::int64_t bytes, std::int64_t total);
    void Moved(TransferWorker& worker, std::int64_t bytes);
    void Log(const std::string& line) const;
    void WireWorker(TransferWorker& worker);
    void GiveBackWhenFree(const std::string& server);
    void LentEnded(TransferWorker& worker);
    void DestroyRetired(const TransferWorker* worker);

    TransferQueue& queue_;
    ConnectionFactory factory_;
    std::map<std::string, ConnectionProfile> profiles_;
    std::map<std::string, int> lowered_;
    std::vector<std::unique_ptr<TransferWorker>> workers_;
    // Workers done with, destroyed from the next schedule, outside their own events.
    std::vector<std::unique_ptr<TransferWorker>> retired_;
    bool paused_ = false;
    QTimer scheduleTimer_;
    int nextWorkerNumber_ = 1;
    int idleLogoutMs_ = kIdleLogoutMs;
    std::int64_t segmentThreshold_ = kSegmentThreshold;
    // Servers that took no login at all, with the time to try them again.
    std::map<std::string, qint64> retryAt_;
    QTimer retryTimer_;
    // Overwrite questions: the items waiting for an answer, the one asked, the order of
    // the rest; what was answered per item and for the rest of a batch.
    std::set<ItemId> held_;
    ItemId asking_ = 0;
    std::deque<ItemId> questions_;
    std::set<ItemId> decided_;
    std::map<BatchId, OverwriteAnswer> batchAnswers_;
    std::set<BatchId> cancelledBatches_;
    std::map<ItemId, AbortEnd> aborting_;
    // Items that continued once on their own after their session broke off.
    std::set<ItemId> continuedOnce_;
    std::map<ItemId, Segmented> segmented_;
    // Bytes moved, per worker the last figure (-1: the next one is the baseline), and the
    // recent amounts with their times.
    std::map<const TransferWorker*, std::int64_t> lastBytes_;
    std::deque<std::pair<qint64, std::int64_t>> moved_;
    QElapsedTimer clock_;
    // Per server the lent connection's worker, and what waits for it to be given back.
    struct Loan {
        TransferWorker* Worker = nullptr;
        bool Reclaimed = false;
        std::vector<std::function<void()>> WhenFree;
    };
    std::map<std::string, Loan> lent_;
    QObject context_; // for what runs later: gone with the scheduler
};
