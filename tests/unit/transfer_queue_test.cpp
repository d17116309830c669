// The transfer queue's rules without a window or a server: its order and moves, how a
// walked directory becomes items, which item runs next, retries, counts, and how changes
// are told.

#include "queue/connection_profile.h"
#include "queue/transfer_queue.h"
#include "tests/support/event_wait.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using tern::test::WaitFor;
using Strings = std::vector<std::string>;

// The name appears under /r and /l alike, so one helper serves both directions: Source() and
// Target() pick their side from Direction. A test that needs a directory, a size or another depth
// changes the item before Add.
TransferItem File(const std::string& name,
                  TransferDirection direction = TransferDirection::Download,
                  const std::string& server = "u@host:21") {
    TransferItem item;
    item.Server = server;
    item.Direction = direction;
    item.RemotePath = "/r/" + name;
    item.LocalPath = "/l/" + name;
    return item;
}

// Names in the queue's order, with the state where it is not Queued ("b:Done").
Strings Order(const TransferQueue& queue) {
    Strings names;
    for (const TransferItem& item : queue.Items())
        names.push_back(item.Name() + (item.State == ItemState::Queued
                                           ? ""
                                           : std::string(":") + StateText(item.State)));
    return names;
}

// A queue of the named files in order; a name "b:Done" gets that state.
struct Fixture {
    TransferQueue Queue;
    std::map<std::string, ItemId> Ids;

    explicit Fixture(const Strings& names) {
        // There is no entry for Queued, since a name without a colon gets no SetState and stays as
        // Add left it. A misspelt state throws from at() rather than passing as Queued.
        const std::map<std::string, ItemState> states = {{"Running", ItemState::Running},
                                                         {"Done", ItemState::Done},
                                                         {"Failed", ItemState::Failed},
                                                         {"Skipped", ItemState::Skipped}};
        for (const std::string& named : names) {
            // For "b:Done" the colon is at 1, the name is "b" and the state is what follows from
            // 2. Without a colon find gives npos, and substr(0, npos) is the whole string.
            const std::size_t colon = named.find(':');
            const std::string name = named.substr(0, colon);
            Ids[name] = Queue.Add(File(name));
            if (colon != std::string::npos)
                Queue.SetState(Ids[name], states.at(named.substr(colon + 1)));
        }
    }
    ItemId operator[](const std::string& name) const { return Ids.at(name); }
};

// Items in other states hold their positions while queued ones trade places around them. In
// a:Done, b, c:Running, d, moving d up swaps it with b, two places away, and c stays between them.
// Moving e to the top puts it in the first queued place, behind a:Done, and shifts b and d back by
// one queued place.
TEST(TransferQueue, MovesReorderOnlyQueuedItemsAmongTheirPlaces) {
    enum Move { Up, Down, Top };
    struct Row {
        const char* Label;
        Strings Before;
        Move What;
        const char* Name;
        Strings After;
    };
    const Row rows[] = {
        {"up", {"a", "b", "c"}, Up, "c", {"a", "c", "b"}},
        {"up from the first", {"a", "b"}, Up, "a", {"a", "b"}},
        {"up past a running and a done one",
         {"a:Done", "b", "c:Running", "d"},
         Up,
         "d",
         {"a:Done", "d", "c:Running", "b"}},
        {"down past a running one", {"b", "c:Running", "d"}, Down, "b", {"d", "c:Running", "b"}},
        {"down from the last", {"a", "b"}, Down, "b", {"a", "b"}},
        {"to the top",
         {"a:Done", "b", "c:Running", "d", "e"},
         Top,
         "e",
         {"a:Done", "e", "c:Running", "b", "d"}},
        {"a running one stays", {"a", "b:Running"}, Top, "b", {"a", "b:Running"}},
        {"a failed one stays", {"a", "b:Failed"}, Up, "b", {"a", "b:Failed"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        Fixture queue(row.Before);
        const ItemId id = queue[row.Name];
        row.What == Up     ? queue.Queue.MoveUp(id)
        : row.What == Down ? queue.Queue.MoveDown(id)
                           : queue.Queue.MoveToTop(id);
        EXPECT_EQ(Order(queue.Queue), row.After);
        // Every id still finds its own item after the move.
        for (const auto& [name, each] : queue.Ids) {
            const TransferItem* item = queue.Queue.Find(each);
            EXPECT_EQ(item ? item->Name() : "", name);
        }
        // What runs next is what the order now says.
        const TransferItem* next = queue.Queue.NextQueued();
        std::string first;
        for (const std::string& named : row.After)
            if (first.empty() && named.find(':') == std::string::npos) first = named;
        EXPECT_EQ(next ? next->Name() : "", first);
    }
}

// A directory gets -1, the value for an unknown size, and a file 10. IsLink and IsRegularFile stay
// at their defaults, which Link and Special override one at a time.
WalkedEntry Entry(const std::string& name, bool dir = false) {
    WalkedEntry entry;
    entry.Name = name;
    entry.IsDir = dir;
    entry.Size = dir ? -1 : 10;
    return entry;
}

// For a link, dir tells what it points to. The rows below need both: a download fetches either
// kind as a file, an upload follows the one that leads to a directory.
WalkedEntry Link(const std::string& name, bool dir) {
    WalkedEntry entry = Entry(name, dir);
    entry.IsLink = true;
    return entry;
}

WalkedEntry Special(const std::string& name) {
    WalkedEntry entry = Entry(name);
    entry.IsRegularFile = false;
    return entry;
}

// "F source -> target @depth" for each item after the walked directory.
Strings Described(const TransferQueue& queue, std::size_t from) {
    Strings lines;
    for (std::size_t i = from; i < queue.Items().size(); ++i) {
        const TransferItem& item = queue.Items()[i];
        lines.push_back(std::string(item.Kind == ItemKind::File ? "F " : "D ") + item.Source() +
                        " -> " + item.Target() + " @" + std::to_string(item.Depth));
    }
    return lines;
}

// Expand turns the listing of one directory into queue items and returns a line for each entry it
// leaves out. Each row compares both lists in order, so an entry that vanished without a word
// would fail it.
TEST(TransferQueue, ExpandQueuesWhatTheGuardsLetThrough) {
    // The length 3 is needed to keep the zero byte; from the bare literal the string would end
    // after "a".
    const std::string nul("a\0b", 3);
    struct Row {
        const char* Label;
        TransferDirection Direction;
        int Depth; // of the walked directory
        std::vector<WalkedEntry> Entries;
        Strings Items;
        Strings Skipped;
    };
    const auto down = TransferDirection::Download, up = TransferDirection::Upload;
    // The depths in the rows put kMaxDepth at 32. A directory at 32 still gives its file, at 33,
    // but not its subdirectory; one at 31 gives a subdirectory at 32, the deepest that is walked.
    const Row rows[] = {
        {"files before directories, in the listing's order",
         down,
         0,
         {Entry("sub", true), Entry("a"), Entry("b")},
         {"F /r/d/a -> /l/d/a @1", "F /r/d/b -> /l/d/b @1", "D /r/d/sub -> /l/d/sub @1"},
         {}},
        {"names that are no plain names",
         down,
         0,
         {Entry(".."), Entry("."), Entry("x/../../etc", true), Entry(nul), Entry(""), Entry("ok")},
         {"F /r/d/ok -> /l/d/ok @1"},
         {"Skipped /r/d/..: not a plain file name", "Skipped /r/d/.: not a plain file name",
          "Skipped /r/d/x/../../etc: not a plain file name",
          "Skipped /r/d/" + nul + ": not a plain file name",
          "Skipped /r/d/: not a plain file name"}},
        {"a link in a download is fetched as a file, not followed",
         down,
         0,
         {Link("up", true), Link("other", false)},
         {"F /r/d/up -> /l/d/up @1", "F /r/d/other -> /l/d/other @1"},
         {}},
        {"too deep for a directory, not for a file",
         down,
         TransferQueue::kMaxDepth,
         {Entry("deeper", true), Entry("f")},
         {"F /r/d/f -> /l/d/f @33"},
         {"Skipped directory /r/d/deeper: too deep"}},
        {"one level above the limit still walks",
         down,
         TransferQueue::kMaxDepth - 1,
         {Entry("last", true)},
         {"D /r/d/last -> /l/d/last @32"},
         {}},
        {"a download takes hidden directories",
         down,
         0,
         {Entry(".config", true)},
         {"D /r/d/.config -> /l/d/.config @1"},
         {}},
        {"an upload leaves hidden directories and special files",
         up,
         0,
         {Entry(".git", true), Entry(".profile"), Special("fifo"), Entry("src", true)},
         {"F /l/d/.profile -> /r/d/.profile @1", "D /l/d/src -> /r/d/src @1"},
         {"Skipped directory /l/d/.git: a hidden directory",
          "Skipped /l/d/fifo: not a regular file"}},
        {"an upload follows a link to a directory",
         up,
         0,
         {Link("linked", true)},
         {"D /l/d/linked -> /r/d/linked @1"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        TransferQueue queue;
        // The server differs from the default that "later" gets, so the loop at the end proves
        // that the new items take theirs from the directory.
        TransferItem dir = File("d", row.Direction, "me@server:21");
        dir.Kind = ItemKind::Directory;
        dir.Depth = row.Depth;
        const ItemId id = queue.Add(dir);
        queue.Add(File("later")); // an expansion goes after what was queued meanwhile
        int workAdded = 0;
        queue.OnWorkAdded = [&] { ++workAdded; };
        EXPECT_EQ(queue.Expand(id, row.Entries), row.Skipped);
        EXPECT_EQ(Described(queue, 2), row.Items);
        EXPECT_EQ(queue.Find(id)->State, ItemState::Done);
        // One call for the whole expansion, however many items it brought, and none when each
        // entry was skipped.
        EXPECT_EQ(workAdded, row.Items.empty() ? 0 : 1);
        for (std::size_t i = 2; i < queue.Items().size(); ++i) {
            EXPECT_EQ(queue.Items()[i].Batch, queue.Find(id)->Batch);
            EXPECT_EQ(queue.Items()[i].Server, "me@server:21");
            EXPECT_EQ(queue.Items()[i].Direction, row.Direction);
        }
    }
}

TEST(TransferQueue, ExpandCarriesSizesDatesAndAnUploadsTarget) {
    TransferQueue queue;
    TransferItem dir = File("d", TransferDirection::Upload);
    dir.Kind = ItemKind::Directory;
    const ItemId id = queue.Add(dir);
    WalkedEntry entry = Entry("a");
    entry.Size = 1234;
    entry.Date = "2026-01-02 03:04:05";
    entry.TargetExists = true;
    entry.TargetSize = 99;
    entry.TargetDate = "2025-12-31 23:59:59";
    queue.Expand(id, {entry});
    const TransferItem& item = queue.Items().back();
    EXPECT_EQ(item.Size, 1234);
    EXPECT_EQ(item.Date, entry.Date);
    EXPECT_TRUE(item.TargetExists);
    EXPECT_EQ(item.TargetSize, 99);
    EXPECT_EQ(item.TargetDate, entry.TargetDate);
    // Only a directory expands, and only once.
    queue.Expand(item.Id, {Entry("x")});
    queue.Expand(id, {Entry("x")});
    // The directory and a: the first call queued nothing because a is a file, the second because
    // the directory had been expanded before.
    EXPECT_EQ(queue.Items().size(), 2u);
}

// FirstVisit asks and records in one call: for a given batch and key it says true once and false
// from then on. Each batch has its own record, so the second one may visit /pub again.
TEST(TransferQueue, FirstVisitIsPerBatch) {
    TransferQueue queue;
    const BatchId one = queue.NewBatch(), two = queue.NewBatch();
    EXPECT_NE(one, two);
    EXPECT_TRUE(queue.FirstVisit(one, "/pub"));
    EXPECT_FALSE(queue.FirstVisit(one, "/pub"));
    EXPECT_TRUE(queue.FirstVisit(two, "/pub"));
    EXPECT_TRUE(queue.FirstVisit(one, "2049:77"));
}

TEST(TransferQueue, NextQueuedTakesTheFirstAcceptedAndSeesItemsQueuedAgain) {
    Fixture queue({"a", "b", "c", "d"});
    TransferQueue& q = queue.Queue;
    q.FindMutable(queue["a"])->Server = "full@host:21";
    auto notFull = [](const TransferItem& item) { return item.Server != "full@host:21"; };
    EXPECT_EQ(q.NextQueued()->Name(), "a");
    EXPECT_EQ(q.NextQueued(notFull)->Name(), "b");
    EXPECT_EQ(q.NextQueued([](const TransferItem&) { return false; }), nullptr);

    // The front finishes; what goes back to Queued there is next again.
    q.SetState(queue["a"], ItemState::Running);
    q.SetState(queue["b"], ItemState::Running);
    q.SetState(queue["b"], ItemState::Done);
    EXPECT_EQ(q.NextQueued()->Name(), "c");
    q.SetState(queue["a"], ItemState::Failed, "550 gone");
    EXPECT_EQ(q.NextQueued()->Name(), "c");
    // Retry puts a back to Queued in its old place at the front. An implementation that remembers
    // where its last search ended has to step back for it.
    q.Retry(queue["a"]);
    EXPECT_EQ(q.NextQueued()->Name(), "a");
    q.SetState(queue["a"], ItemState::Running);
    q.SetState(queue["c"], ItemState::Running);
    q.RequeueRunning();
    EXPECT_EQ(q.NextQueued()->Name(), "a");

    // Removing finished items before the next one does not lose it.
    q.SetState(queue["a"], ItemState::Done);
    q.SetState(queue["c"], ItemState::Done);
    EXPECT_EQ(q.NextQueued()->Name(), "d");
    // Items before d disappear, first a and then b and c together, so d moves from the fourth
    // position to the first. It must be found both as the next one and by its id.
    EXPECT_TRUE(q.Remove(queue["a"]));
    EXPECT_EQ(q.NextQueued()->Name(), "d");
    q.ClearFinished();
    EXPECT_EQ(Order(q), Strings{"d"});
    EXPECT_EQ(q.NextQueued()->Name(), "d");
    EXPECT_EQ(q.Find(queue["d"])->Name(), "d");
    EXPECT_EQ(q.Find(queue["b"]), nullptr);
}

TEST(TransferQueue, RetryAndRequeueKeepAttemptsAndResumeWhatIsTheirs) {
    struct Row {
        const char* Label;
        TransferDirection Direction;
        std::int64_t BytesDone;
        bool Resume;
    };
    // Resume follows from direction and progress: a download gets it even with 0 bytes done, an
    // upload only when some bytes went out.
    const Row rows[] = {
        {"a download continues its part file", TransferDirection::Download, 0, true},
        {"an upload that sent nothing starts over", TransferDirection::Upload, 0, false},
        {"an upload that sent some continues", TransferDirection::Upload, 4096, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        TransferQueue queue;
        const ItemId failed = queue.Add(File("f", row.Direction));
        const ItemId stopped = queue.Add(File("s", row.Direction));
        // The two items part ways after this loop: failed runs and fails twice, stopped is still
        // Running when the queue is requeued. RetryAllFailed takes care of the first,
        // RequeueRunning of the second, and both must come to the same Resume rule.
        for (const ItemId id : {failed, stopped}) {
            queue.SetState(id, ItemState::Running);
            queue.SetBytesDone(id, row.BytesDone);
        }
        queue.SetState(failed, ItemState::Failed, "426 broken");
        queue.SetState(failed, ItemState::Running);
        queue.SetState(failed, ItemState::Failed, "426 broken again");
        queue.RetryAllFailed();
        queue.RequeueRunning();
        for (const ItemId id : {failed, stopped}) {
            const TransferItem& item = *queue.Find(id);
            EXPECT_EQ(item.State, ItemState::Queued);
            EXPECT_EQ(item.Resume, row.Resume);
        }
        // An attempt is counted when an item starts Running: twice for failed, once for stopped.
        // Neither going back to Queued nor a later error resets it.
        EXPECT_EQ(queue.Find(failed)->Attempts, 2);
        EXPECT_EQ(queue.Find(failed)->LastError, "426 broken again");
        EXPECT_EQ(queue.Find(stopped)->Attempts, 1);
    }
}

TEST(TransferQueue, RemoveAndRetryLeaveWhatTheyMustNotTouch) {
    Fixture queue({"run:Running", "done:Done", "queued"});
    TransferQueue& q = queue.Queue;
    EXPECT_FALSE(q.Remove(queue["run"]));
    EXPECT_FALSE(q.Remove(12345));
    q.Retry(queue["done"]);
    q.Retry(queue["run"]);
    EXPECT_EQ(Order(q), (Strings{"run:Running", "done:Done", "queued"}));
    q.SetState(queue["run"], ItemState::Done);
    q.SetState(queue["queued"], ItemState::Running);
    q.SetState(queue["queued"], ItemState::Skipped);
    q.Retry(queue["queued"]); // the user changed their mind
    EXPECT_EQ(Order(q), (Strings{"run:Done", "done:Done", "queued"}));

    // A selection goes in one pass, but for its running items.
    q.SetState(queue["queued"], ItemState::Running);
    // Returns how many went: run is Done by now and goes, queued is Running and stays, 12345 is
    // unknown, which makes 1.
    EXPECT_EQ(q.Remove({queue["run"], queue["queued"], 12345}), 1u);
    EXPECT_EQ(Order(q), (Strings{"done:Done", "queued:Running"}));
    EXPECT_EQ(q.Find(queue["queued"])->Name(), "queued");
    EXPECT_EQ(q.Counts().Of(ItemState::Done), 1);
}

TEST(TransferQueue, CountsByStateAndTheBytesLeft) {
    TransferQueue queue;
    EXPECT_FALSE(queue.HasWork());
    auto sized = [&](const std::string& name, std::int64_t size) {
        TransferItem item = File(name);
        item.Size = size;
        return queue.Add(item);
    };
    sized("q", 100);
    sized("unknown", -1);
    const ItemId running = sized("r", 1000);
    const ItemId done = sized("d", 7);
    const ItemId failed = sized("f", 50);
    TransferItem dir = File("dir");
    dir.Kind = ItemKind::Directory;
    dir.Size = 4096; // a listing's size of a directory is none of the bytes to move
    queue.Add(dir);
    queue.SetState(running, ItemState::Running);
    queue.SetBytesDone(running, 300);
    queue.SetState(done, ItemState::Running);
    queue.SetBytesDone(done, 7);
    queue.SetState(done, ItemState::Done);
    queue.SetState(failed, ItemState::Failed, "no");
    QueueCounts counts = queue.Counts();
    EXPECT_EQ(counts.Of(ItemState::Queued), 3);
    EXPECT_EQ(counts.Of(ItemState::Running), 1);
    EXPECT_EQ(counts.Of(ItemState::Done), 1);
    EXPECT_EQ(counts.Of(ItemState::Failed), 1);
    EXPECT_EQ(counts.Of(ItemState::Skipped), 0);
    // Files that are Queued or Running with a known size: 100 for q and 1000 for r. The -1 adds
    // nothing, and the 7 of the done file and the 50 of the failed one are left out, as are the
    // directory's 4096.
    EXPECT_EQ(counts.BytesTotal, 1100);
    // Only the running file's progress; the 7 bytes of the finished one went with it, so done and
    // total speak of the same files.
    EXPECT_EQ(counts.BytesDone, 300);
    EXPECT_TRUE(queue.HasWork());

    // Drops d, which is Done, but leaves f: a failed item can still be retried, and is counted
    // again at the end.
    queue.ClearFinished();
    // The ids are gathered first, because removing while the loop walks Items() would change the
    // list under it.
    std::vector<ItemId> queued;
    for (const TransferItem& item : queue.Items())
        if (item.State == ItemState::Queued) queued.push_back(item.Id);
    queue.Remove(queued);
    EXPECT_TRUE(queue.HasWork()); // the running one
    queue.SetState(running, ItemState::Done);
    EXPECT_FALSE(queue.HasWork());
    counts = queue.Counts();
    EXPECT_EQ(counts.Of(ItemState::Queued), 0);
    EXPECT_EQ(counts.Of(ItemState::Done), 1);
    EXPECT_EQ(counts.Of(ItemState::Failed), 1);
}

// Two signals with different timing: OnWorkAdded comes during the call that adds work, OnChanged
// later from the event loop, once for whatever gathered. Its argument is true when something
// besides progress changed.
TEST(TransferQueue, ChangesAreGatheredAndWorkIsToldAtOnce) {
    TransferQueue queue;
    std::vector<bool> calls;
    int workAdded = 0;
    queue.OnChanged = [&](bool persistent) { calls.push_back(persistent); };
    queue.OnWorkAdded = [&] { ++workAdded; };

    const ItemId id = queue.Add(File("a"));
    EXPECT_EQ(workAdded, 1);
    queue.SetState(id, ItemState::Running);
    for (int i = 1; i <= 500; ++i)
        queue.SetBytesDone(id, i * 100);
    EXPECT_TRUE(calls.empty()); // nothing before the event loop runs
    ASSERT_TRUE(WaitFor([&] { return !calls.empty(); }, 2000));
    // One Add, one SetState and 500 progress reports came out as a single call, true because of
    // the first two.
    EXPECT_EQ(calls, std::vector<bool>{true});

    // Progress alone is no change worth keeping.
    calls.clear();
    for (int i = 1; i <= 500; ++i)
        queue.SetBytesDone(id, 50000 + i);
    ASSERT_TRUE(WaitFor([&] { return !calls.empty(); }, 2000));
    EXPECT_EQ(calls, std::vector<bool>{false});

    calls.clear();
    // Progress before and after the failure must not hide it: one persistent change makes the
    // whole gathered call persistent, whatever the order.
    queue.SetBytesDone(id, 60000);
    queue.SetState(id, ItemState::Failed, "gone");
    queue.SetBytesDone(id, 60001);
    EXPECT_EQ(workAdded, 1);
    queue.Retry(id);
    EXPECT_EQ(workAdded, 2);
    ASSERT_TRUE(WaitFor([&] { return !calls.empty(); }, 2000));
    EXPECT_EQ(calls, std::vector<bool>{true});
    // And nothing more is told when nothing more happened.
    EXPECT_FALSE(WaitFor([&] { return calls.size() > 1; }, 3 * TransferQueue::kChangeIntervalMs));
}

TEST(TransferQueue, RestoreKeepsIdsAndBatchesAndMovesPastThem) {
    TransferItem restored = File("old");
    // Stands for an item that was kept while it was running, with an id and a batch from an
    // earlier queue.
    restored.Id = 7;
    restored.Batch = 3;
    restored.State = ItemState::Running;

    TransferQueue fresh;
    int workAdded = 0;
    fresh.OnWorkAdded = [&] { ++workAdded; };
    fresh.Restore({restored});
    EXPECT_EQ(workAdded, 1);
    ASSERT_NE(fresh.Find(7), nullptr);
    EXPECT_EQ(fresh.Find(7)->Batch, 3u);
    // No transfer is running in a new queue, so Running comes back as Queued; being a download, it
    // is to resume.
    EXPECT_EQ(fresh.Find(7)->State, ItemState::Queued);
    EXPECT_TRUE(fresh.Find(7)->Resume);
    // New ids and batches must start above the restored 7 and 3, or unrelated items would share
    // one.
    EXPECT_GT(fresh.Add(File("new")), 7u);
    EXPECT_GT(fresh.NewBatch(), 3u);

    // A queue that already handed out that id and batch gives the restored item new ones.
    TransferQueue used;
    // Seven Adds hand out the ids up to 7, the last to mine6, so the restored item's id is taken.
    for (int i = 0; i < 7; ++i)
        used.Add(File("mine" + std::to_string(i)));
    const BatchId mine = used.Find(3)->Batch;
    used.Restore({restored});
    const TransferItem& back = used.Items().back();
    EXPECT_EQ(back.Name(), "old");
    EXPECT_NE(back.Id, 7u);
    EXPECT_EQ(used.Find(7)->Name(), "mine6");
    EXPECT_NE(back.Batch, mine);
    EXPECT_EQ(used.Counts().Of(ItemState::Queued), 8);
}

TEST(TransferItem, NameIsTheSourcesLastComponent) {
    struct NameRow {
        TransferDirection Direction;
        const char* Local;
        const char* Remote;
        const char* Name;
    };
    // A slash at the end is ignored, and a root stays "/". The other path of each row ends in a
    // different name, so taking the wrong side for the direction would fail.
    const NameRow names[] = {
        {TransferDirection::Download, "/l/x", "/pub/a.iso", "a.iso"},
        {TransferDirection::Download, "/l/x", "/pub/dir/", "dir"},
        {TransferDirection::Upload, "/home/u/notes.txt", "/r/other", "notes.txt"},
        {TransferDirection::Download, "/l", "/", "/"},
        {TransferDirection::Download, "/l", "plain", "plain"},
    };
    for (const NameRow& row : names) {
        TransferItem item;
        item.Direction = row.Direction;
        item.LocalPath = row.Local;
        item.RemotePath = row.Remote;
        EXPECT_EQ(item.Name(), row.Name);
    }
}

TEST(ConnectionProfile, ServerKeyTellsUserHostAndPort) {
    struct KeyRow {
        const char* User;
        const char* Host;
        std::uint16_t Port;
        const char* Key;
    };
    // Spellings of one server must give one key: the host is put in lower case, and an IPv6
    // address gets brackets unless it has them. The user is taken as it is, so a@b keeps its own @
    // and the last @ is the one before the host.
    const KeyRow keys[] = {
        {"anonymous", "FTP.Example.ORG", 21, "anonymous@ftp.example.org:21"},
        {"u", "127.0.0.1", 2121, "u@127.0.0.1:2121"},
        {"u", "::1", 21, "u@[::1]:21"},
        {"u", "[FE80::1]", 990, "u@[fe80::1]:990"},
        {"a@b", "h", 21, "a@b@h:21"},
    };
    for (const KeyRow& row : keys) {
        ConnectionProfile profile;
        profile.User = row.User;
        profile.Host = row.Host;
        profile.Port = row.Port;
        EXPECT_EQ(profile.ServerKey(), row.Key);
    }
}

} // namespace
