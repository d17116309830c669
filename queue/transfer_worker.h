#pragma once
// One connection of the transfer queue and the item (or piece of a file) it runs: the
// steps of a file or a directory, each step one operation of the connection. The
// scheduler decides what runs where and answers the overwrite question before an item
// reaches a worker.

#include "queue/connection_profile.h"
#include "queue/remote_connection.h"
#include "queue/transfer_queue.h"

#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class TransferWorker {
public:
    enum class Phase : std::uint8_t { Opening, Idle, Running, Closing, Ended };

    struct Result {
        bool Ok = false;
        ConnectionError Error = ConnectionError::None;
        std::string Text;
        // A directory item: walked (its entries are in the queue, it is Done), or left
        // alone since this batch walked it already (a link back up the tree).
        bool Walked = false;
        bool Skipped = false;
    };

    TransferWorker(int number, std::string server, std::unique_ptr<RemoteConnection> connection,
                   TransferQueue& queue);
    // On a connection lent by its owner, logged in already: Idle at once, never logged out
    // or closed by this worker.
    TransferWorker(int number, std::string server, RemoteConnection& lent, TransferQueue& queue);
    ~TransferWorker();
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

    int Number() const { return number_; }
    const std::string& Server() const { return server_; }
    Phase CurrentPhase() const { return phase_; }
    // The item this worker runs or will run once logged in; 0 for none.
    ItemId Item() const { return item_; }
    bool RunsSegment() const { return segment_; }
    bool LoggedIn() const { return connection_->IsOpen(); }
    bool Lent() const { return owned_ == nullptr; }

    // Logs in; the item given (if any) runs once logged in. OnOpened tells the login's end.
    void Open(const ConnectionProfile& profile, ItemId item);
    // Runs a file or directory item of the queue on this logged-in connection.
    void Run(ItemId item);
    // Runs one piece of a segmented download of item into part.
    void RunSegment(ItemId item, const std::string& part, std::int64_t offset, std::int64_t length);
    void Abort();
    void Close();
    // Back in the directory the connection had when it came, then done: a lent connection
    // goes back to its owner as it was. Takes no further work meanwhile.
    void ReturnHome(std::function<void()> done);

    // The login ended; ok false: the worker is over (OnEnded follows).
    std::function<void(TransferWorker&, const Result&)> OnOpened;
    // The item or piece ended; the worker is Idle again when still logged in.
    std::function<void(TransferWorker&, ItemId, const Result&)> OnFinished;
    std::function<void(TransferWorker&, std::int64_t bytes, std::int64_t total)> OnProgress;
    // The session is over (logged out, dropped by the server); the worker may go.
    std::function<void(TransferWorker&)> OnEnded;
    std::function<void(const std::string&)> OnLog;
    // Idle for this long: logs out.
    int IdleLogoutMs = 30000;

private:
    using Step = std::function<void(bool ok, ConnectionError error, const std::string& text)>;

    // The worker runs id from now on; nullptr (the item failed) when the queue has it no more.
    const TransferItem* Start(ItemId id, bool segment);
    void Then(Step step);
    void Finish(Result result);
    void Fail(ConnectionError error, const std::string& text);
    void BecomeIdle();
    std::string OnServer(const std::string& path) const;
    void RunFile(const TransferItem& item);
    void WalkRemote(const TransferItem& item);
    void WalkLocal(const TransferItem& item);
    void Log(const std::string& line) const;
    // A line of the connection's conversation: while a file or directory runs, kept until
    // it ends and told whole only when it failed; one line for a file that went well.
    void Heard(const std::string& line);
    void TellEnd(ItemId id, bool ok, bool segment);
    static constexpr std::size_t kConversationLines = 40;
    std::deque<std::string> conversation_;
    std::string restartedAt_;

    int number_;
    std::string server_;
    std::unique_ptr<RemoteConnection> owned_;
    RemoteConnection* connection_;
    TransferQueue& queue_;
    Phase phase_ = Phase::Ended;
    ItemId item_ = 0;
    bool segment_ = false;
    // The login directory, as the server names it: relative remote paths start there.
    std::string home_;
    Step step_;
    QTimer idle_;
};
