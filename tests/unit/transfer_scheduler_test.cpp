// The scheduler's rules for the ends of logins and transfers, on connections that end
// each operation as a script says: a session lost midway continues once, a refused
// login lowers the limit and is no attempt, other failures fail at once.

#include "queue/transfer_scheduler.h"
#include "tests/support/event_wait.h"

#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using tern::test::WaitFor;

// How one login or one transfer ends.
struct Ending {
    ConnectionError Error = ConnectionError::None;
    bool SessionLost = false; // the session ends with it
};

struct Script {
    std::deque<Ending> Logins, Transfers; // taken in turn; empty: it goes well
    std::vector<bool> Resumed;            // each download's resume flag
};

class ScriptedConnection : public RemoteConnection {
public:
    explicit ScriptedConnection(Script& script) : script_(script) {}

    void Open(const ConnectionProfile&) override { End(Take(script_.Logins), true); }
    bool IsOpen() const override { return open_; }
    bool IsBusy() const override { return false; }
    std::string CurrentDirectory() const override { return "/"; }
    void ChangeDirectory(const std::string&) override { End({}, false); }
    void List() override { End({}, false); }
    const std::vector<RemoteEntry>& Entries() const override { return entries_; }
    void MakeDirectory(const std::string&) override { End({}, false); }
    void RemoveDirectory(const std::string&) override { End({}, false); }
    void DeleteFile(const std::string&) override { End({}, false); }
    void Rename(const std::string&, const std::string&) override { End({}, false); }
    void Download(const std::string&, const std::string& local, bool resume,
                  std::int64_t) override {
        script_.Resumed.push_back(resume);
        std::ofstream(local + ".filepart", std::ios::app) << "some"; // what came before the end
        End(Take(script_.Transfers), false);
    }
    void DownloadSegment(const std::string&, const std::string&, std::int64_t,
                         std::int64_t) override {
        End(Take(script_.Transfers), false);
    }
    void Upload(const std::string&, const std::string&, bool resume, std::int64_t) override {
        script_.Resumed.push_back(resume);
        End(Take(script_.Transfers), false);
    }
    void Abort() override {}
    void Close() override { End({ConnectionError::None, true}, false); }
    void Drop() override {}

private:
    static Ending Take(std::deque<Ending>& endings) {
        if (endings.empty()) return {};
        Ending ending = endings.front();
        endings.pop_front();
        return ending;
    }

    // As a real connection ends: after the call, from the event loop.
    void End(Ending ending, bool login) {
        QTimer::singleShot(0, &context_, [this, ending, login] {
            const bool ok = ending.Error == ConnectionError::None && !ending.SessionLost;
            if (login && ok) open_ = true;
            if (ending.SessionLost) open_ = false;
            if (!(ending.SessionLost && ending.Error == ConnectionError::None) && OnDone)
                OnDone(ok, ending.Error, ok ? "" : "scripted");
            if ((ending.SessionLost || (login && !ok)) && OnSessionEnded)
                OnSessionEnded(ending.Error, "scripted");
        });
    }

    Script& script_;
    bool open_ = false;
    std::vector<RemoteEntry> entries_;
    QObject context_;
};

struct Case {
    const char* Label;
    std::deque<Ending> Logins, Transfers;
    ItemState Expected;
    int Attempts;
    std::vector<bool> Resumed;
    bool ProfileKept = true;
};

TEST(TransferScheduler, HowTheEndsOfLoginsAndTransfersDecideAnItem) {
    const Ending lost{ConnectionError::Closed, true};
    const Ending tooMany{ConnectionError::TooManyConnections, true};
    const std::vector<Case> cases = {
        {"moves", {}, {{}}, ItemState::Done, 1, {false}},
        {"a lost session continues once", {}, {lost, {}}, ItemState::Done, 2, {false, true}},
        {"and fails the second time", {}, {lost, lost}, ItemState::Failed, 2, {false, true}},
        {"a missing file fails at once",
         {},
         {{ConnectionError::NotFound}},
         ItemState::Failed,
         1,
         {false}},
        {"a refused login is no attempt", {tooMany, {}}, {{}}, ItemState::Done, 1, {false}},
        {"a wrong password fails, and no further login is tried",
         {{ConnectionError::LoginRefused, true}},
         {},
         ItemState::Failed,
         1,
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Script script{c.Logins, c.Transfers, {}};
        TransferQueue queue;
        TransferScheduler scheduler(queue,
                                    [&] { return std::make_unique<ScriptedConnection>(script); });
        ConnectionProfile profile;
        profile.Host = "127.0.0.1";
        scheduler.SetProfile(profile);
        const std::filesystem::path local =
            std::filesystem::temp_directory_path() / ("tern-scheduler-" + std::to_string(getpid()));
        std::filesystem::remove_all(local);
        TransferItem item;
        item.Server = profile.ServerKey();
        item.RemotePath = "/f";
        item.LocalPath = (local / "f").string();
        const ItemId id = queue.Add(item);
        // A refused login waits kRetryLaterMs before the next try.
        ASSERT_TRUE(
            WaitFor([&] { return !queue.HasWork(); }, TransferScheduler::kRetryLaterMs * 2));
        EXPECT_EQ(queue.Find(id)->State, c.Expected) << queue.Find(id)->LastError;
        EXPECT_EQ(queue.Find(id)->Attempts, c.Attempts);
        EXPECT_EQ(script.Resumed, c.Resumed);
        EXPECT_EQ(scheduler.HasProfile(profile.ServerKey()), c.ProfileKept);
        std::filesystem::remove_all(local);
    }
}

} // namespace
