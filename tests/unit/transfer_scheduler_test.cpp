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
    bool HoldTransfers = false;           // a transfer ends at Release or Abort only
    int Closes = 0;
};

class ScriptedConnection : public RemoteConnection {
public:
    explicit ScriptedConnection(Script& script) : script_(script) {}

    void Open(const ConnectionProfile&) override { End(Take(script_.Logins), true); }
    bool IsOpen() const override { return open_; }
    bool IsBusy() const override { return false; }
    std::string CurrentDirectory() const override { return directory_; }
    void ChangeDirectory(const std::string& dir) override {
        directory_ = dir;
        End({}, false);
    }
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
        if (script_.HoldTransfers) {
            held_ = true;
            return;
        }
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
    void Abort() override {
        if (std::exchange(held_, false)) End({ConnectionError::Aborted}, false);
    }
    void Close() override {
        ++script_.Closes;
        End({ConnectionError::None, true}, false);
    }
    void Drop() override {}

    // A session logged in already, in its directory (the window's browsing one).
    void LoggedIn(std::string directory) {
        open_ = true;
        directory_ = std::move(directory);
    }
    bool Holding() const { return held_; }
    void Release() {
        if (std::exchange(held_, false)) End(Take(script_.Transfers), false);
    }
    // The server ends the session while nothing runs.
    void Lose() { End({ConnectionError::Closed, true}, false); }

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
    bool held_ = false;
    std::string directory_ = "/";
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

// A server that takes the browsing session's login and no other: every further login is
// refused, so the items wait until the window lends its connection.
struct OneLoginServer {
    const Ending tooMany{ConnectionError::TooManyConnections, true};
    Script refused{std::deque<Ending>(50, tooMany), {}, {}};
    Script browsing;
    ScriptedConnection lent{browsing};
    TransferQueue queue;
    TransferScheduler scheduler{queue,
                                [this] { return std::make_unique<ScriptedConnection>(refused); }};
    ConnectionProfile profile;
    std::vector<std::string> noFurtherLogin;
    const std::filesystem::path local =
        std::filesystem::temp_directory_path() / ("tern-lend-" + std::to_string(getpid()));

    OneLoginServer() {
        std::filesystem::remove_all(local);
        lent.LoggedIn("/home");
        profile.Host = "127.0.0.1";
        scheduler.OnNoFurtherLogin = [this](const std::string& server) {
            noFurtherLogin.push_back(server);
        };
        scheduler.SetProfile(profile);
    }
    ~OneLoginServer() { std::filesystem::remove_all(local); }

    ItemId Add(const std::string& name, ItemKind kind = ItemKind::File) {
        TransferItem item;
        item.Server = profile.ServerKey();
        item.Kind = kind;
        item.RemotePath = "/" + name;
        item.LocalPath = (local / name).string();
        return queue.Add(item);
    }
    // The window's part: lend once the scheduler says no login of their own is to be had.
    bool LendWhenRefused() {
        if (!WaitFor([&] { return !noFurtherLogin.empty(); }, 2000)) return false;
        scheduler.Lend(profile.ServerKey(), lent);
        return true;
    }
};

TEST(TransferScheduler, ALentConnectionMovesTheItemsOfAServerThatTakesNoFurtherLogin) {
    OneLoginServer server;
    const std::vector<ItemId> ids = {server.Add("a"), server.Add("b"), server.Add("c")};
    ASSERT_TRUE(server.LendWhenRefused());
    EXPECT_EQ(server.noFurtherLogin, std::vector<std::string>{server.profile.ServerKey()});
    ASSERT_TRUE(WaitFor([&] { return !server.queue.HasWork(); }, 2000));
    for (ItemId id : ids)
        EXPECT_EQ(server.queue.Find(id)->State, ItemState::Done);
    // Idle far longer than a worker of its own would stay: still logged in, never closed.
    server.scheduler.SetIdleLogoutMs(1);
    server.Add("d");
    ASSERT_TRUE(WaitFor([&] { return !server.queue.HasWork(); }, 2000));
    EXPECT_EQ(server.browsing.Closes, 0);
    EXPECT_TRUE(server.lent.IsOpen());

    // The server ends the session while it is lent: the window hears of it.
    std::vector<std::string> ended;
    server.scheduler.OnLentEnded = [&](const std::string& key) { ended.push_back(key); };
    server.lent.Lose();
    ASSERT_TRUE(WaitFor([&] { return !ended.empty(); }, 2000));
    EXPECT_FALSE(server.scheduler.HasLent(server.profile.ServerKey()));
}

struct ReclaimCase {
    const char* Label;
    bool Running;      // a file is moving when the window reclaims
    bool AbortRunning; // the window's command cannot wait
    bool Walked;       // a directory walked on it left the session elsewhere
    ItemState WhenFree;
};

TEST(TransferScheduler, AReclaimedConnectionComesBackFreeAndInItsDirectory) {
    const std::vector<ReclaimCase> cases = {
        {"idle: at once", false, false, false, ItemState::Done},
        {"after the running file", true, false, false, ItemState::Done},
        {"the running file stopped and queued again", true, true, false, ItemState::Queued},
        {"back in its directory after a walk", false, false, true, ItemState::Done},
    };
    for (const ReclaimCase& c : cases) {
        SCOPED_TRACE(c.Label);
        OneLoginServer server;
        server.browsing.HoldTransfers = c.Running;
        const ItemId id = server.Add("f", c.Walked ? ItemKind::Directory : ItemKind::File);
        ASSERT_TRUE(server.LendWhenRefused());
        ASSERT_TRUE(WaitFor(
            [&] { return c.Running ? server.lent.Holding() : !server.queue.HasWork(); }, 2000));

        bool free = false;
        TransferItem whenFree;
        std::string directoryWhenFree;
        server.scheduler.Reclaim(
            server.profile.ServerKey(),
            [&] {
                free = true;
                whenFree = *server.queue.Find(id);
                directoryWhenFree = server.lent.CurrentDirectory();
                // Taken back: nothing of the scheduler's is hooked on it any more.
                EXPECT_FALSE(server.lent.OnDone);
                EXPECT_FALSE(server.lent.OnSessionEnded);
            },
            c.AbortRunning);
        if (c.Running && !c.AbortRunning) {
            EXPECT_FALSE(WaitFor([&] { return free; }, 100)) << "the file is still moving";
            server.lent.Release();
        }
        ASSERT_TRUE(WaitFor([&] { return free; }, 2000));
        EXPECT_EQ(whenFree.State, c.WhenFree);
        EXPECT_EQ(directoryWhenFree, "/home");
        EXPECT_EQ(server.browsing.Closes, 0);
        EXPECT_FALSE(server.scheduler.HasLent(server.profile.ServerKey()));
        if (c.AbortRunning) {
            EXPECT_TRUE(whenFree.Resume) << "continues its part file";
            EXPECT_EQ(whenFree.Attempts, 0) << "the stopped try is no attempt";
        }
        // Given back: nothing more runs on it, the item waits for a login of its own.
        EXPECT_FALSE(WaitFor([&] { return server.lent.Holding(); }, 100));
    }
}

} // namespace
