// A Delete on the server without a window: the commands it sends to a server's tree held in
// memory, what it leaves there and what it reports.

#include "app/remote_deletion.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;
using Command = RemoteDeletion::Command;

// The server's tree: every path with whether it is a directory, and links to directories.
// Under /deep every directory holds another one of that name.
struct Tree {
    // Paths are absolute and have no slash at the end. The root and what lies under /deep have no
    // node of their own.
    std::map<std::string, bool> Nodes;
    std::set<std::string> Refused; // paths whose DELE or RMD the server refuses
    // Link path to target path, held apart from Nodes so that a DELE takes the link away and
    // leaves its target.
    std::map<std::string, std::string> Links;
    // Its listing shows a link as the directory it leads to, and its PWD the target
    // (vsftpd's getcwd), not the link's own path (pyftpdlib).
    bool FollowsLinks = false;

    // Cuts at the last slash: "/t/s" gives "/t", and "/t" gives "/" because its slash is at 0,
    // where substr would give an empty string. The path must hold a slash.
    static std::string Parent(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == 0 ? "/" : path.substr(0, slash);
    }
    bool IsDirectory(const std::string& path) const {
        if (path == "/" || path.rfind("/deep", 0) == 0) return true;
        auto node = Nodes.find(path);
        return node != Nodes.end() && node->second;
    }
    // Direct children of dir, nodes before links. The two dot entries are there even for an empty
    // directory, so RMD in Play takes a listing of two as empty.
    std::vector<RemoteDeletion::Entry> List(const std::string& dir) const {
        // Servers list these too, as directories: the walk must never take them.
        std::vector<RemoteDeletion::Entry> entries{{".", true}, {"..", true}};
        // The child is listed again at each depth, so this walk has no natural bottom.
        if (dir.rfind("/deep", 0) == 0) entries.push_back({"deep", true});
        for (const auto& [path, directory] : Nodes)
            if (path != dir && Parent(path) == dir)
                entries.push_back({path.substr(path.rfind('/') + 1), directory});
        for (const auto& [path, target] : Links)
            if (Parent(path) == dir)
                entries.push_back({path.substr(path.rfind('/') + 1), FollowsLinks});
        return entries;
    }
};

struct Row {
    const char* Name;
    Tree Server;
    std::vector<RemoteDeletion::Entry> Chosen; // in "/"
    // Handed to Start. In the row that sets it the commands carry the bare names, "DELE f",
    // instead of absolute paths.
    bool AsNamed = false;
    bool Consent = true;
    // -1 never equals a count of commands, so the job then runs to its end.
    int StopAfter = -1; // steps answered before Stop
    Strings Sent;
    std::set<std::string> Left;
    Strings Failures; // "path: reason"
    int Questions = 0;
};

// Plays the server for job until it is over; the commands as sent.
Strings Play(const Row& row, Tree& tree, RemoteDeletion& job, int& questions) {
    Strings sent;
    job.Start("/", row.Chosen, row.AsNamed);
    // A step is answered before the following Next(): by Failed() with a reason, by Listed() for a
    // directory, or by silence, which means a DELE or RMD succeeded.
    for (RemoteDeletion::Step step = job.Next(); step.What != Command::None; step = job.Next()) {
        // Sent keeps the path as the job gave it, while the tree needs it absolute: "f" is looked
        // up as "/f".
        const std::string path = step.Path.front() == '/' ? step.Path : "/" + step.Path;
        switch (step.What) {
        case Command::None:
            break;
        case Command::DeleteFile:
            sent.push_back("DELE " + step.Path);
            // Erasing a link counts 1 and skips the other tests, so a link goes even where it
            // leads to a directory. A plain directory refuses DELE, as the first tries on /t
            // expect.
            if (tree.Links.erase(path) == 0 &&
                (tree.Refused.count(path) || !tree.Nodes.count(path) || tree.IsDirectory(path)))
                job.Failed("550 refused");
            else
                tree.Nodes.erase(path);
            break;
        case Command::RemoveDirectory: {
            sent.push_back("RMD " + step.Path);
            // Two entries are the dot entries alone. A link lists as empty too, and the
            // IsDirectory test below is what refuses its RMD.
            const bool empty = tree.List(path).size() == 2;
            if (tree.Refused.count(path) || !tree.IsDirectory(path) || !empty)
                job.Failed("550 refused");
            else
                tree.Nodes.erase(path);
            break;
        }
        case Command::EnterAndList: {
            sent.push_back("CWD " + step.Path);
            // CWD goes through a link, so the listing is the target's; which of the two paths is
            // reported depends on FollowsLinks.
            auto link = tree.Links.find(path);
            const std::string there = link == tree.Links.end() ? path : link->second;
            if (!tree.IsDirectory(there)) {
                job.Failed("550 no such directory");
            } else if (job.Listed(tree.FollowsLinks ? there : path, tree.List(there))) {
                // True means the job wants consent before it goes on. The reason it shows is the
                // one from the refused DELE or RMD before.
                ++questions;
                EXPECT_EQ(job.AskedPath(), path);
                EXPECT_EQ(job.AskedReason(), "550 refused");
                job.Consent(row.Consent);
            }
            break;
        }
        }
        if (static_cast<int>(sent.size()) == row.StopAfter) job.Stop();
        // A job that never ends would hang the test; breaking off here makes the comparison of
        // commands fail instead.
        if (sent.size() > 200) break;
    }
    return sent;
}

TEST(RemoteDeletion, EmptiesDirectoriesDepthFirstAndKeepsWhatTheServerKeeps) {
    const Tree nested{{{"/t", true},
                       {"/t/a", false},
                       {"/t/s", true},
                       {"/t/s/b", false},
                       {"/t/s/u", true},
                       {"/t/s/u/c", false},
                       {"/keep", false}},
                      {},
                      {{"/t/l", "/"}}}; // deleted, never entered
    // One refused file deep down: its directory and the one above cannot become empty, so the walk
    // ends without a closing RMD for them.
    Tree keepsB = nested;
    keepsB.Refused = {"/t/s/b"};
    Tree resolving = nested;
    resolving.FollowsLinks = true;
    const Tree refusesEmpty{{{"/e", true}}, {"/e"}, {}};
    const Tree chosenLink{{{"/target", true}, {"/target/x", false}}, {}, {{"/ln", "/target"}}};
    // Without a server that lists links as directories, /t/l is never entered.
    Strings plainWalk{"RMD /t",   "DELE /t",     "CWD /t",     "DELE /t/a",     "DELE /t/l",
                      "CWD /t/s", "DELE /t/s/b", "CWD /t/s/u", "DELE /t/s/u/c", "RMD /t/s/u"};
    Strings whole = plainWalk;
    whole.insert(whole.end(), {"RMD /t/s", "RMD /t"});
    // The link comes as a directory here, so it gets a CWD after /t/s instead of a DELE among the
    // files. It stays, and so no second RMD /t is sent.
    const Strings resolvingWalk{"RMD /t",     "DELE /t",     "CWD /t",     "DELE /t/a",
                                "CWD /t/s",   "DELE /t/s/b", "CWD /t/s/u", "DELE /t/s/u/c",
                                "RMD /t/s/u", "RMD /t/s",    "CWD /t/l"};
    Strings deep{"RMD /deep", "DELE /deep"};
    std::string dir = "/deep";
    // dir grows once more after the last CWD, so it ends as the first path beyond the bound, the
    // one the failure names.
    for (std::size_t level = 0; level <= RemoteDeletion::kMaxDepth; ++level, dir += "/deep")
        deep.push_back("CWD " + dir);
    const std::set<std::string> all{"/t",     "/t/a",   "/t/l",     "/t/s",
                                    "/t/s/b", "/t/s/u", "/t/s/u/c", "/keep"};

    const Row rows[] = {
        {"a tree goes depth first",
         nested,
         {{"t", true}},
         false,
         true,
         -1,
         whole,
         {"/keep"},
         {},
         1},
        {"declined, it stays",
         nested,
         {{"t", true}},
         false,
         false,
         -1,
         {"RMD /t", "DELE /t", "CWD /t"},
         all,
         {},
         1},
        {"a file kept keeps the directories above it, said once",
         keepsB,
         {{"t", true}},
         false,
         true,
         -1,
         plainWalk,
         {"/t", "/t/s", "/t/s/b", "/keep"},
         {"/t/s/b: 550 refused"},
         1},
        {"a link listed as a directory, resolved by the server, is not walked",
         resolving,
         {{"t", true}},
         false,
         true,
         -1,
         resolvingWalk,
         {"/t", "/t/l", "/keep"},
         {"/t/l: it leads to /, which is not walked"},
         1},
        {"a chosen link to a directory goes as a link",
         chosenLink,
         {{"ln", true}},
         false,
         true,
         -1,
         {"RMD /ln", "DELE /ln"},
         {"/target", "/target/x"},
         {},
         0},
        {"an empty directory refused gives the server's reason, no question",
         refusesEmpty,
         {{"e", true}},
         false,
         true,
         -1,
         {"RMD /e", "DELE /e", "CWD /e"},
         {"/e"},
         {"/e: 550 refused"},
         0},
        {"files first, by the names chosen",
         Tree{{{"/d", true}, {"/f", false}}, {}, {}},
         {{"d", true}, {"f", false}},
         true,
         true,
         -1,
         {"DELE f", "RMD d"},
         {},
         {},
         0},
        {"stopped, nothing more goes",
         nested,
         {{"t", true}},
         false,
         true,
         5,
         {"RMD /t", "DELE /t", "CWD /t", "DELE /t/a", "DELE /t/l"},
         {"/t", "/t/s", "/t/s/b", "/t/s/u", "/t/s/u/c", "/keep"},
         {},
         1},
        {"a directory inside itself ends at the depth bound",
         Tree{},
         {{"deep", true}},
         false,
         true,
         -1,
         deep,
         {},
         {dir + ": too deep"},
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        Tree tree = row.Server;
        RemoteDeletion job;
        int questions = 0;
        EXPECT_EQ(Play(row, tree, job, questions), row.Sent);
        std::set<std::string> left;
        for (const auto& [path, directory] : tree.Nodes)
            left.insert(path);
        for (const auto& [path, target] : tree.Links)
            left.insert(path);
        EXPECT_EQ(left, row.Left);
        Strings failures;
        for (const RemoteDeletion::Failure& failure : job.Failures())
            failures.push_back(failure.Path + ": " + failure.Reason);
        EXPECT_EQ(failures, row.Failures);
        EXPECT_EQ(questions, row.Questions);
        EXPECT_FALSE(job.Active());
        // Moved() must be true exactly when the first chosen entry was entered with CWD. A chosen
        // link or empty directory that goes at once leaves it false.
        EXPECT_EQ(job.Moved(), std::find(row.Sent.begin(), row.Sent.end(),
                                         "CWD /" + row.Chosen.front().Name) != row.Sent.end());
    }
}

} // namespace
