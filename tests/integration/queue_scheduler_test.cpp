// The transfer queue run by its scheduler against the real servers: trees both ways on
// several connections (also where the server takes two logins), failures and their retry, Stop and
// Resume, the queue file across a restart, an overwrite question answered late, and a
// download in pieces; each file compared byte for byte.

#include "queue/queue_file.h"
#include "queue/transfer_scheduler.h"
#include "tests/integration/queue_servers.h"

#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace tern::test {
namespace {

// Each test sets up a Workspace, whose server directory is also reachable through the local file
// system, puts known random bytes there and adds items to the queue of a QueueRun. Finish then
// waits until the scheduler has left nothing Queued or Running, and the test compares files, item
// states and log lines. Finish also succeeds when items failed or were skipped, so the states have
// to be checked after it. The Workspace is declared before the QueueRun throughout, so the
// connections go before the directories they work in are removed.
constexpr int kQueueWaitMs = 120000;

// What a tree holds: each file's bytes, each directory as "<dir>", by relative path.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
    // The whole content goes into memory, keyed by the path below the root, so two trees compare
    // equal wherever they lie. An empty root gives an empty map; a root that does not exist makes
    // the iterator throw.
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        tree[relative] = entry.is_directory() ? "<dir>" : ReadFile(entry.path());
    }
    return tree;
}

// The file holds exactly these bytes; else where it first differs (large files are not
// printed).
::testing::AssertionResult Holds(const fs::path& path, const std::string& expected) {
    const std::string actual = ReadFile(path);
    if (actual == expected) return ::testing::AssertionSuccess();
    // Where one content is only the beginning of the other, the loop ends at the shorter length: 3
    // bytes received of 5 expected report a first difference at 3, which tells a cut file from a
    // damaged one.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure()
           << path << " has " << actual.size() << " bytes, " << expected.size()
           << " expected, first difference at " << at;
}

// The paths whose content or kind differ between two trees, or that only one holds.
std::vector<std::string> Differences(const fs::path& one, const fs::path& other) {
    // It takes both passes: the first finds paths of one that are missing or changed in the other,
    // the second those that only the other has. With x changed and y extra in the other tree the
    // result is "x" and "y (only in ...)".
    const std::map<std::string, std::string> a = TreeOf(one), b = TreeOf(other);
    std::vector<std::string> differ;
    for (const auto& [path, content] : a)
        if (auto found = b.find(path); found == b.end() || found->second != content)
            differ.push_back(path);
    for (const auto& [path, content] : b)
        if (a.count(path) == 0) differ.push_back(path + " (only in " + other.string() + ")");
    // Two empty trees would otherwise count as equal, and a transfer that moved nothing would
    // pass.
    if (a.empty()) differ.push_back("nothing in " + one.string());
    return differ;
}

// A few levels, 36 files (some empty), an empty directory and names with spaces.
void MakeTree(Workspace& ws, const std::string& root) {
    const std::vector<std::string> dirs = {"",       "a/",          "a/b/",
                                           "a/b/c/", "with space/", "with space/in ner/"};
    // The seed runs on across the directories and is not reset, so each file has its own size:
    // seed 1 gives 7919 bytes, seed 6 gives 47514 % 40000 = 7514. A file that landed under
    // another's name therefore shows up in the comparison.
    unsigned seed = 1;
    for (const std::string& dir : dirs)
        for (int i = 0; i < 6; ++i, ++seed)
            ws.Put(root + "/" + dir + "file " + std::to_string(i) + ".bin",
                   RandomBytes((seed * 7919) % 40000, seed));
    // No file lies in it, so it arrives only if directories are made for their own sake and not
    // just on the way to a file. TreeOf lists it as "<dir>", which makes its loss visible.
    ws.PutDirectory(root + "/empty");
}

// A queue with its scheduler and a record of what they reported. The callbacks hold this object's
// address, so it must stay where it was built and be neither copied nor moved.
struct QueueRun {
    explicit QueueRun(ConnectionProfile profile) : Profile(std::move(profile)) {
        scheduler.OnLog = [this](const std::string& line) { Log.push_back(line); };
        // An item reported here in another state than Done fails the test. Tests that expect
        // Failed or Skipped items thus also rely on the callback not coming for those.
        scheduler.OnItemFinished = [this](const TransferItem& item) {
            EXPECT_EQ(item.State, ItemState::Done) << item.Source();
            ++Finished;
        };
        scheduler.SetProfile(Profile);
    }

    ItemId Add(TransferDirection direction, ItemKind kind, const std::string& local,
               const std::string& remote, std::int64_t size = -1, BatchId batch = 0) {
        TransferItem item;
        item.Batch = batch;
        // The key comes from the same profile that the scheduler was given, which is how an item
        // and the connections for it find each other. Tests ask for EffectiveLimit by this key
        // too.
        item.Server = Profile.ServerKey();
        item.Direction = direction;
        item.Kind = kind;
        item.LocalPath = local;
        item.RemotePath = remote;
        item.Size = size;
        return queue.Add(item);
    }

    // A file of the workspace from the server into its local directory, by the same name.
    ItemId Download(const Workspace& ws, const std::string& name, std::int64_t size = -1) {
        return Add(TransferDirection::Download, ItemKind::File, (ws.Local / name).string(),
                   ws.Remote + "/" + name, size);
    }

    // Until nothing is Queued or Running, noting the most connections seen at once.
    bool Finish(int timeoutMs = kQueueWaitMs) {
        // The peaks are taken each time the condition is tried, so a short rise between two tries
        // can be missed: a peak is the least that was reached. They carry over from one Finish to
        // the next. False means that the time ran out with work left.
        return WaitFor(
            [&] {
                PeakConnections = std::max(PeakConnections, scheduler.ConnectionCount());
                PeakRunning = std::max(PeakRunning, scheduler.RunningCount());
                return !queue.HasWork();
            },
            timeoutMs);
    }

    // The id must be one that this queue holds, since the result of Find is used unchecked. Tests
    // look the item up anew each time they need its present state.
    const TransferItem& Item(ItemId id) const { return *queue.Find(id); }

    int Count(ItemState state) const { return queue.Counts().Of(state); }

    std::string Failures() const {
        std::string text;
        for (const TransferItem& item : queue.Items())
            if (item.State == ItemState::Failed)
                text += item.Source() + ": " + item.LastError + "\n";
        return text;
    }

    // Matches anywhere in a line, unlike DrivenConnection::Logged, which looks at the start only.
    // The log is not cleared between the phases of a test, so a match may come from an earlier
    // one.
    bool Logged(const std::string& part) const {
        return std::any_of(Log.begin(), Log.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    // The offset a file last continued from ("..., continued from byte N"), or -1.
    std::int64_t LastRestart() const {
        // Searched from the newest line back, so after several restarts the last one counts. A
        // line ending in ", continued from byte 1048576" gives 1048576; stoll stops at the first
        // character that is no digit. The result -1 keeps "never continued" apart from offset 0.
        constexpr std::string_view kContinued = ", continued from byte ";
        for (auto line = Log.rbegin(); line != Log.rend(); ++line)
            if (std::size_t at = line->find(kContinued); at != std::string::npos)
                return std::stoll(line->substr(at + kContinued.size()));
        return -1;
    }

    ConnectionProfile Profile;
    TransferQueue queue;
    // Declared after the queue that its initializer uses, so the queue is built first and
    // destroyed last. The function makes a new connection whenever the scheduler wants one.
    TransferScheduler scheduler{queue, [] { return std::make_unique<FtpConnection>(); }};
    std::vector<std::string> Log;
    int Finished = 0; // OnItemFinished
    int PeakConnections = 0;
    int PeakRunning = 0;
};

struct TreeCase {
    ServerAccount Account;
    bool Passive;
    // The limit the scheduler ends with when 4 are asked.
    int Limit = 4;
};

// GoogleTest finds this by the type's namespace and uses it in failure messages; without it a row
// would be printed as raw bytes.
void PrintTo(const TreeCase& row, std::ostream* os) {
    *os << row.Account.Label << (row.Passive ? "_passive" : "_active");
}

// Accounts are picked by position, so a change in the order or length of AllAccounts or
// TlsAccounts changes what is tested here. Only the last row states a limit: its server takes two
// sessions, so the four that are asked for must come down to 2.
std::vector<TreeCase> TreeCases() {
    const std::vector<ServerAccount> plain = AllAccounts();
    const std::vector<ServerAccount> tls = TlsAccounts();
    return {{plain[0], true}, {plain[2], true}, {plain[2], false}, {plain[4], true},
            {tls[0], true},   {tls[1], true},   {tls[2], true},    {LimitedVsftpd(), true, 2}};
}

class QueueTree : public ::testing::TestWithParam<TreeCase> {};

// On the vsftpd that takes two logins: everything moves on two, nothing fails.
TEST_P(QueueTree, FourWorkersMoveATreeDownAndUpByteForByte) {
    const ServerAccount& account = GetParam().Account;
    REQUIRE_SERVER(account);
    // One account appears both passive and active, and the server directory is named by tag and
    // label alone. Without the letter both rows would use the same directory and could remove each
    // other's files.
    Workspace ws(account, std::string("tree-") + (GetParam().Passive ? "p" : "a"));
    MakeTree(ws, "tree");
    ConnectionProfile profile = ProfileOf(account, GetParam().Passive);
    // Set before the QueueRun is built, which takes its own copy of the profile and hands that to
    // the scheduler; a later change here would not reach it.
    profile.MaxConnections = 4;
    QueueRun run(profile);

    // A single Directory item stands for the whole tree; the scheduler has to find what is in it
    // and move that as well.
    run.Add(TransferDirection::Download, ItemKind::Directory, (ws.Local / "down").string(),
            ws.Remote + "/tree");
    ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
    EXPECT_EQ(run.Count(ItemState::Failed), 0) << run.Failures();
    EXPECT_EQ(Differences(ws.Local / "down", ws.OnServer / "tree"), std::vector<std::string>{});
    // More than one at a time is all that can be asked of each row, as the limited server never
    // gets to four.
    EXPECT_GT(run.PeakRunning, 1);
    EXPECT_LE(run.PeakConnections, 4);

    // The source is the copy that was just downloaded, so comparing "up" with the original tree
    // covers the way down and back. A byte lost in either direction shows.
    run.Add(TransferDirection::Upload, ItemKind::Directory, (ws.Local / "down").string(),
            ws.Remote + "/up");
    ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
    EXPECT_EQ(run.Count(ItemState::Failed), 0) << run.Failures();
    EXPECT_EQ(Differences(ws.OnServer / "up", ws.OnServer / "tree"), std::vector<std::string>{});
    // Ordinary servers keep the limit of 4 and must not log a refusal; the limited one must log it
    // and end at 2. Together the two checks show that the limit fell because of a refusal and for
    // no other reason.
    EXPECT_EQ(run.scheduler.EffectiveLimit(profile.ServerKey()), GetParam().Limit);
    EXPECT_EQ(run.Logged("too many connections"), GetParam().Limit < 4);
    EXPECT_EQ(run.Finished, run.Count(ItemState::Done));
    // A refused login is no attempt.
    for (const TransferItem& item : run.queue.Items())
        EXPECT_EQ(item.Attempts, 1) << item.Source();
}

INSTANTIATE_TEST_SUITE_P(Integration, QueueTree, ::testing::ValuesIn(TreeCases()),
                         [](const auto& info) {
                             // GoogleTest wants names that are unique and made of letters, digits
                             // and underscores, so the labels of the accounts must keep to these.
                             // The suffix tells the two rows of the same account apart.
                             return info.param.Account.Label +
                                    (info.param.Passive ? "_passive" : "_active");
                         });

// Not even one further login: the item waits, and goes once a login is free again.
TEST(QueueLimits, WhenNoLoginIsFreeTheItemWaitsAndNeverFails) {
    const ServerAccount account = LimitedVsftpd();
    REQUIRE_SERVER(account);
    Workspace ws(account, "full");
    const std::string content = RandomBytes(3000, 40);
    ws.Put("one.bin", content);
    // These take both logins the server grants before the scheduler exists, so its very first
    // login is refused. Each one must have succeeded, or a login would be free and the test would
    // show nothing.
    std::vector<std::unique_ptr<DrivenConnection>> holders;
    for (int i = 0; i < 2; ++i) {
        holders.push_back(std::make_unique<DrivenConnection>());
        ASSERT_TRUE(
            holders.back()->Run([&](RemoteConnection& c) { c.Open(ProfileOf(account)); }).Ok);
    }
    QueueRun run(ProfileOf(account));
    const ItemId id = run.Download(ws, "one.bin");
    // Past the first refusal and into the wait for another try.
    ASSERT_TRUE(WaitFor([&] { return run.Logged("too many connections"); }, kQueueWaitMs));
    // The condition is never true, so this is a plain pause of half the retry delay, with its
    // result ignored on purpose. It ends before the next try is due, while the item should still
    // be waiting.
    WaitFor([] { return false; }, TransferScheduler::kRetryLaterMs / 2);
    EXPECT_EQ(run.Item(id).State, ItemState::Queued);
    EXPECT_EQ(run.Item(id).Attempts, 0);
    // The limit goes down to 1 and not to 0, although the scheduler has no connection at all: one
    // login must remain allowed for the later try.
    EXPECT_EQ(run.scheduler.EffectiveLimit(run.Profile.ServerKey()), 1);

    holders.front()->Connection->Close();
    ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
    EXPECT_EQ(run.Item(id).State, ItemState::Done) << run.Item(id).LastError;
    EXPECT_EQ(run.Item(id).Attempts, 1);
    EXPECT_TRUE(Holds(ws.Local / "one.bin", content));
    holders.back()->Connection->Close();
    WaitFor([&] { return holders.back()->EndCount > 0; }, kRealServerWaitMs);
}

// The named accounts of pyftpdlib and vsftpd, passive.
std::vector<ServerAccount> NamedAccounts() {
    return {AllAccounts()[0], AllAccounts()[2]};
}

TEST(QueueRetry, AMissingFileFailsWithItsErrorAndARetryAfterItCameMovesIt) {
    for (const ServerAccount& account : NamedAccounts()) {
        SCOPED_TRACE(account.Label);
        // A server that is not set up drops only its own round, and the other account is still
        // tested.
        if (!Env(account.Port)) continue;
        Workspace ws(account, "retry");
        QueueRun run(ProfileOf(account));
        // A short idle time, so that the wait below for zero connections ends soon after the
        // failure.
        run.scheduler.SetIdleLogoutMs(200);
        const ItemId id = run.Download(ws, "late.bin");
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Item(id).State, ItemState::Failed);
        EXPECT_EQ(run.Item(id).Attempts, 1);
        // 550 is the FTP reply for a file that is not available. The item must keep the server's
        // own words and not just a general failure; the single attempt shows that such an error is
        // not tried again unasked.
        EXPECT_NE(run.Item(id).LastError.find("550"), std::string::npos) << run.Item(id).LastError;
        // Idle, the connection logs out; the retry logs in again.
        EXPECT_TRUE(WaitFor([&] { return run.scheduler.ConnectionCount() == 0; }, kQueueWaitMs));
        // The command must appear in the log: a connection count of 0 alone would also come from a
        // connection that was simply dropped.
        EXPECT_TRUE(run.Logged("] QUIT")) << ::testing::PrintToString(run.Log);

        const std::string content = RandomBytes(100000, 3);
        ws.Put("late.bin", content);
        // The file is put in place first, as the retry may start at once. The item keeps its id
        // and its count of attempts, which is why 2 is expected at the end.
        run.queue.Retry(id);
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Item(id).State, ItemState::Done) << run.Item(id).LastError;
        EXPECT_EQ(run.Item(id).Attempts, 2);
        EXPECT_TRUE(Holds(ws.Local / "late.bin", content));
    }
}

// Large enough to be stopped midway at the engine's smallest unit.
constexpr std::size_t kLargeFile = 24 * 1024 * 1024;

// Both values are set after ProfileOf and so override a transfer unit given in the environment.
// One connection keeps the file in one stream, and the small unit keeps it slow enough to be
// caught midway.
ConnectionProfile SlowProfile(const ServerAccount& account) {
    ConnectionProfile profile = ProfileOf(account);
    profile.TransferUnit = 2048;
    profile.MaxConnections = 1;
    return profile;
}

TEST(QueueStop, StopKeepsThePartFileAndResumeContinuesIt) {
    for (const ServerAccount& account : NamedAccounts()) {
        SCOPED_TRACE(account.Label);
        if (!Env(account.Port)) continue;
        Workspace ws(account, "stop");
        const std::string content = RandomBytes(kLargeFile, 4);
        ws.Put("large.bin", content);
        QueueRun run(SlowProfile(account));
        const ItemId id = run.Download(ws, "large.bin", static_cast<std::int64_t>(content.size()));
        // Past 1 MiB of 24 there is something to keep and still much to come, so neither an empty
        // part file nor a finished transfer can slip through the checks below.
        ASSERT_TRUE(WaitFor([&] { return run.Item(id).BytesDone > 1024 * 1024; }, kQueueWaitMs));
        run.scheduler.Stop();
        // Stop does not end the transfer on the spot. The part file may be measured only once the
        // item is back to Queued, since until then it can still grow.
        ASSERT_TRUE(WaitFor([&] { return run.Item(id).State == ItemState::Queued; }, kQueueWaitMs));
        EXPECT_TRUE(run.scheduler.Paused());
        EXPECT_TRUE(run.Item(id).Resume);
        const fs::path part = ws.Local / "large.bin.filepart";
        ASSERT_TRUE(fs::exists(part));
        const auto kept = static_cast<std::int64_t>(fs::file_size(part));
        EXPECT_GT(kept, 0);
        EXPECT_LT(kept, static_cast<std::int64_t>(content.size()));
        // The data goes to the ".filepart" name until it is complete, so nobody finds half a file
        // under the real name.
        EXPECT_FALSE(fs::exists(ws.Local / "large.bin"));
        // No restart so far, so the offset read after Resume can only come from the resumed
        // transfer.
        EXPECT_EQ(run.LastRestart(), -1);

        run.scheduler.Resume();
        ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
        EXPECT_EQ(run.Item(id).State, ItemState::Done) << run.Item(id).LastError;
        EXPECT_TRUE(Holds(ws.Local / "large.bin", content));
        // Continued from what the part file held, not begun again.
        EXPECT_GT(run.LastRestart(), 0);
        // Starting below the kept size only fetches some bytes twice, while starting above it
        // would leave a gap: with 3000000 bytes kept, 2900000 is fine and 3000001 is not.
        EXPECT_LE(run.LastRestart(), kept);
    }
}

TEST(QueueFile, AQueueSavedMidTransferFinishesInANewQueue) {
    const ServerAccount account = AllAccounts()[0];
    REQUIRE_SERVER(account);
    Workspace ws(account, "file");
    const std::string content = RandomBytes(kLargeFile, 5);
    ws.Put("large.bin", content);
    // Nothing here creates the "state" directory, so Save has to do it.
    const std::string path = (ws.Local / "state" / "queue").string();
    {
        QueueRun first(SlowProfile(account));
        const ItemId id =
            first.Download(ws, "large.bin", static_cast<std::int64_t>(content.size()));
        ASSERT_TRUE(WaitFor([&] { return first.Item(id).BytesDone > 1024 * 1024; }, kQueueWaitMs));
        std::string error;
        // Saved while the item is still running, with no Stop before it. The file thus holds an
        // item caught in the middle, which the new queue must take up as work to be done.
        ASSERT_TRUE(
            queue_file::Save(path, {first.queue.Items().begin(), first.queue.Items().end()}, error))
            << error;
    } // gone as a killed program goes: the connection dropped, the part file left
    queue_file::Loaded loaded = queue_file::Load(path);
    ASSERT_EQ(loaded.Items.size(), 1u) << loaded.Message;
    QueueRun second(SlowProfile(account));
    second.queue.Restore(loaded.Items);
    ASSERT_TRUE(second.Finish()) << ::testing::PrintToString(second.Log);
    // Finish would also return true for an empty queue or a failed item, so the one Done item is
    // what proves the transfer. It is counted by state because the id belonged to the first queue.
    EXPECT_EQ(second.Count(ItemState::Done), 1) << second.Failures();
    EXPECT_TRUE(Holds(ws.Local / "large.bin", content));
    EXPECT_GT(second.LastRestart(), 0);
}

TEST(QueueOverwrite, OneQuestionWaitsWhileTheOthersGoOnAndItsAnswerServesTheBatch) {
    const ServerAccount account = AllAccounts()[0];
    REQUIRE_SERVER(account);
    Workspace ws(account, "overwrite");
    QueueRun run(ProfileOf(account));
    std::vector<OverwriteQuestion> questions;
    run.scheduler.OnOverwriteQuestion = [&](const OverwriteQuestion& q) { questions.push_back(q); };
    // Two targets there already.
    WriteFile(ws.Local / "f1", "old one");
    WriteFile(ws.Local / "f4", "old four");
    // All six items share one batch, which is what lets a single answer cover them.
    const BatchId batch = run.queue.NewBatch();
    std::vector<ItemId> ids;
    std::map<ItemId, std::string> contents;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::string content = RandomBytes(10000 + i, 10 + i);
        ws.Put(name, content);
        ids.push_back(run.Add(TransferDirection::Download, ItemKind::File,
                              (ws.Local / name).string(), ws.Remote + "/" + name, 10000 + i,
                              batch));
        contents[ids.back()] = content;
    }

    // Four is the most that can finish now: f0, f2, f3 and f5 have no file in their way, while f1
    // and f4 do.
    ASSERT_TRUE(WaitFor([&] { return run.Count(ItemState::Done) == 4; }, kQueueWaitMs))
        << ::testing::PrintToString(run.Log);
    // Two targets exist but only f1 has been asked about; f4 is held back without a question of
    // its own until the answer comes.
    ASSERT_EQ(questions.size(), 1u);
    const OverwriteQuestion asked = questions.front();
    EXPECT_EQ(asked.Item, ids[1]);
    EXPECT_EQ(asked.Target, (ws.Local / "f1").string());
    EXPECT_EQ(asked.SourceSize, 10001);
    // The length of "old one", the file on disk, whereas the source size above is the item's own
    // 10000 + 1.
    EXPECT_EQ(asked.TargetSize, 7);
    EXPECT_FALSE(asked.TargetDate.empty());
    EXPECT_EQ(run.Item(ids[1]).State, ItemState::Queued);
    EXPECT_EQ(run.Item(ids[4]).State, ItemState::Queued);
    EXPECT_EQ(ReadFile(ws.Local / "f1"), "old one");

    // The last argument extends the answer to the batch: f4 is then replaced too, and the number
    // of questions stays at 1.
    run.scheduler.AnswerOverwrite(asked.Item, OverwriteAnswer::Overwrite, true);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(run.Count(ItemState::Done), 6) << run.Failures();
    for (ItemId id : ids)
        EXPECT_TRUE(Holds(run.Item(id).LocalPath, contents[id])) << run.Item(id).LocalPath;
}

TEST(QueueSegments, ALargeDownloadInPiecesOverFourConnectionsIsWhole) {
    for (const ServerAccount& account : NamedAccounts()) {
        SCOPED_TRACE(account.Label);
        if (!Env(account.Port)) continue;
        Workspace ws(account, "pieces");
        // The 13 extra bytes leave a remainder of 1 when divided by 4, so the pieces cannot all be
        // equal. A mistake in the length of an uneven piece would show as a missing or wrong byte.
        const std::string content = RandomBytes(6 * 1024 * 1024 + 13, 6);
        ws.Put("big.bin", content);
        ConnectionProfile profile = ProfileOf(account);
        profile.MaxConnections = 4;
        QueueRun run(profile);
        // Lowered to 1 MiB so that a file of about 6 MiB is above it and gets split.
        run.scheduler.SetSegmentThreshold(1024 * 1024);
        const ItemId id = run.Download(ws, "big.bin", static_cast<std::int64_t>(content.size()));
        ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
        EXPECT_EQ(run.Item(id).State, ItemState::Done) << run.Item(id).LastError;
        EXPECT_TRUE(run.Logged("in 4 pieces")) << ::testing::PrintToString(run.Log);
        EXPECT_EQ(run.PeakConnections, 4);
        EXPECT_GT(run.scheduler.BytesPerSecond(), 0.0);
        EXPECT_TRUE(Holds(ws.Local / "big.bin", content));
        EXPECT_FALSE(fs::exists(ws.Local / "big.bin.filepart"));
    }
}

// A piece stopped midway leaves a part file whole from its start up to where the first
// unfinished piece got, so one stream continues it right.
TEST(QueueSegments, StoppedPiecesContinueRightInOneStream) {
    const ServerAccount account = AllAccounts()[0];
    REQUIRE_SERVER(account);
    Workspace ws(account, "pieces-stop");
    const std::string content = RandomBytes(kLargeFile, 8);
    ws.Put("big.bin", content);
    ConnectionProfile profile = SlowProfile(account);
    profile.MaxConnections = 4;
    QueueRun run(profile);
    run.scheduler.SetSegmentThreshold(1024 * 1024);
    const ItemId id = run.Download(ws, "big.bin", static_cast<std::int64_t>(content.size()));
    ASSERT_TRUE(WaitFor([&] { return run.Item(id).BytesDone > 2 * 1024 * 1024; }, kQueueWaitMs));
    run.scheduler.Stop();
    ASSERT_TRUE(WaitFor([&] { return run.Item(id).State == ItemState::Queued; }, kQueueWaitMs));
    EXPECT_TRUE(run.Logged("in 4 pieces"));
    // The size alone does not say how much is usable, since a later piece may have written further
    // on. If the first piece got 1 MiB far and the second began at 6 MiB, only the first 1 MiB is
    // whole.
    const auto kept = static_cast<std::int64_t>(fs::file_size(ws.Local / "big.bin.filepart"));
    EXPECT_GT(kept, 0);

    // With one connection the rest has to come in a single stream. The new profile is set before
    // Resume, so that no transfer starts under the old limit of 4.
    profile.MaxConnections = 1;
    run.scheduler.SetProfile(profile);
    run.scheduler.Resume();
    ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
    EXPECT_EQ(run.Item(id).State, ItemState::Done) << run.Item(id).LastError;
    EXPECT_TRUE(Holds(ws.Local / "big.bin", content));
    EXPECT_GT(run.LastRestart(), 0);
}

struct PolicyCase {
    const char* Label;
    OverwritePolicy Policy;
    std::string SourceDate;                // the item's date
    std::time_t TargetTime;                // the existing local file's
    std::optional<OverwriteAnswer> Answer; // given when asked; none: no question expected
    ItemState Expected;                    // of the item whose target exists
    // Whether the local "f" ends up with the server's bytes. Expected does not tell this: under
    // another name the item is Done, yet the old file stays.
    bool Replaced;
};

// The policy and the answers to the question, for a download whose target is there, in a
// batch with two more files on a single connection.
TEST(QueueOverwrite, PolicyAndAnswersDecideAnExistingTarget) {
    const ServerAccount account = AllAccounts()[0];
    REQUIRE_SERVER(account);
    const std::time_t past = 946684800; // 2000-01-01
    const std::time_t now = std::time(nullptr);
    // The dates are set far apart: 2020 against a target of 2000 is newer, 2001 against one of
    // today is older. "Mar 04  2019" has no time of day and cannot be compared, so the policy
    // falls back to asking, though the year alone would look newer.
    const std::vector<PolicyCase> cases = {
        {"overwrite", OverwritePolicy::Overwrite, "", now, {}, ItemState::Done, true},
        {"skip", OverwritePolicy::Skip, "", now, {}, ItemState::Skipped, false},
        {"newer source",
         OverwritePolicy::OverwriteIfNewer,
         "2020-01-01 00:00:00",
         past,
         {},
         ItemState::Done,
         true},
        {"older source",
         OverwritePolicy::OverwriteIfNewer,
         "2001-01-01 00:00:00",
         now,
         {},
         ItemState::Skipped,
         false},
        {"no date to compare", OverwritePolicy::OverwriteIfNewer, "Mar 04  2019", past,
         OverwriteAnswer::Skip, ItemState::Skipped, false},
        {"asked, overwrite", OverwritePolicy::Ask, "", now, OverwriteAnswer::Overwrite,
         ItemState::Done, true},
        {"asked, cancel", OverwritePolicy::Ask, "", now, OverwriteAnswer::Cancel,
         ItemState::Skipped, false},
        {"asked, another name", OverwritePolicy::Ask, "", now, OverwriteAnswer::Rename,
         ItemState::Done, false},
    };
    int row = 0;
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Workspace ws(account, "policy" + std::to_string(row++));
        const std::string content = RandomBytes(5000, 20);
        for (const char* name : {"f", "g", "h"})
            ws.Put(name, content);
        WriteFile(ws.Local / "f", "old");
        const timespec times[2] = {{c.TargetTime, 0}, {c.TargetTime, 0}};
        // Done after the write, which would itself set the time to now. The second entry is the
        // modification time, the one that is compared with the source's date.
        ASSERT_EQ(utimensat(AT_FDCWD, (ws.Local / "f").c_str(), times, 0), 0);
        ConnectionProfile profile = ProfileOf(account);
        // With several connections h could be under way or done by the time Cancel takes effect,
        // and its expected state would depend on timing.
        profile.MaxConnections = 1;
        QueueRun run(profile);
        run.scheduler.Policy = c.Policy;
        const std::string renamed = (ws.Local / "f renamed").string();
        int asked = 0;
        // The answer is given from within the question itself, so the scheduler must accept it
        // there. A question that no row expects is answered with Skip, so the run still ends and
        // the count shows it. The new name matters for Rename only.
        run.scheduler.OnOverwriteQuestion = [&](const OverwriteQuestion& q) {
            ++asked;
            run.scheduler.AnswerOverwrite(q.Item, c.Answer.value_or(OverwriteAnswer::Skip), false,
                                          renamed);
        };
        const BatchId batch = run.queue.NewBatch();
        std::vector<ItemId> ids;
        for (const char* name : {"f", "g", "h"}) {
            // Built by hand because QueueRun::Add takes no date. Direction and kind are left at
            // their defaults, which this test needs to mean the download of a file.
            TransferItem item;
            item.Batch = batch;
            item.Server = profile.ServerKey();
            item.LocalPath = (ws.Local / name).string();
            item.RemotePath = ws.Remote + "/" + name;
            item.Size = 5000;
            item.Date = c.SourceDate;
            ids.push_back(run.queue.Add(item));
        }
        ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
        EXPECT_EQ(asked, c.Answer ? 1 : 0);
        EXPECT_EQ(run.Item(ids[0]).State, c.Expected) << run.Item(ids[0]).LastError;
        EXPECT_EQ(ReadFile(ws.Local / "f"), c.Replaced ? content : "old");
        // A row without an answer compares unequal to Rename, so for it the other name must not
        // exist either.
        const bool renaming = c.Answer == OverwriteAnswer::Rename;
        EXPECT_EQ(fs::exists(renamed), renaming);
        if (renaming) {
            EXPECT_TRUE(Holds(renamed, content));
        }
        // g ran while f waited; Cancel leaves the rest of the batch.
        EXPECT_EQ(run.Item(ids[1]).State, ItemState::Done);
        EXPECT_EQ(run.Item(ids[2]).State,
                  c.Answer == OverwriteAnswer::Cancel ? ItemState::Skipped : ItemState::Done);
    }
}

// An upload's target is known from the remote directory's listing: the question shows
// its size and date.
TEST(QueueOverwrite, AnUploadAsksAboutWhatTheListingShowsThere) {
    const ServerAccount account = AllAccounts()[0];
    REQUIRE_SERVER(account);
    Workspace ws(account, "upload-there");
    // Only u is on the server beforehand, with 3 bytes; v is new there and must go up without a
    // question.
    ws.Put("updir/u", "abc");
    fs::create_directories(ws.Local / "updir");
    const std::string content = RandomBytes(4000, 30);
    WriteFile(ws.Local / "updir" / "u", content);
    WriteFile(ws.Local / "updir" / "v", content);
    QueueRun run(ProfileOf(account));
    std::vector<OverwriteQuestion> questions;
    run.scheduler.OnOverwriteQuestion = [&](const OverwriteQuestion& q) {
        questions.push_back(q);
        run.scheduler.AnswerOverwrite(q.Item, OverwriteAnswer::Overwrite, false);
    };
    run.Add(TransferDirection::Upload, ItemKind::Directory, (ws.Local / "updir").string(),
            ws.Remote + "/updir");
    ASSERT_TRUE(run.Finish()) << ::testing::PrintToString(run.Log);
    ASSERT_EQ(questions.size(), 1u);
    // For an upload the target is the remote path, where a download's question names the local
    // one. The size of 3 must come from the server's side, as the local u has 4000 bytes.
    EXPECT_EQ(questions[0].Target, ws.Remote + "/updir/u");
    EXPECT_EQ(questions[0].TargetSize, 3);
    EXPECT_EQ(questions[0].SourceSize, 4000);
    EXPECT_FALSE(questions[0].TargetDate.empty());
    EXPECT_TRUE(Holds(ws.OnServer / "updir" / "u", content));
    EXPECT_TRUE(Holds(ws.OnServer / "updir" / "v", content));
}

} // namespace
} // namespace tern::test
