// What a transfer does with its queues, without a window: the overwrite answers, the
// pairing of sources and targets, and which remote names may become local paths.

#include "app/transfer_queues.h"
#include "queue/remote_names.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Copies a queue front first, so a row can list what is left in the order it would be transferred.
Strings Of(const std::deque<std::string>& queue) {
    return {queue.begin(), queue.end()};
}

TEST(TransferQueues, OverwriteAnswersDecideWhatIsLeftToTransfer) {
    struct Row {
        const char* Name;
        std::set<std::string> Existing; // targets that exist
        std::vector<int> Answers;       // in the order the questions come
        // Compared as two separate lists in the same order, so dropping a file from one queue but
        // not the other shows up as a mismatch.
        Strings LeftSources, LeftTargets;
        bool All, Resume;
        int Questions;
    };
    // For example, the first skip row answers 2 for "a", which drops /r/a and its target, then 0
    // for "b", which stays; "c" does not exist and is not asked about, so two questions leave b
    // and c. Cancel empties both queues, including the files that would have overwritten nothing.
    const Row rows[] = {
        {"nothing exists", {}, {}, {"/r/a", "/r/b", "/r/c"}, {"a", "b", "c"}, false, false, 0},
        {"overwrite", {"a"}, {0}, {"/r/a", "/r/b", "/r/c"}, {"a", "b", "c"}, false, false, 1},
        {"all", {"a"}, {1}, {"/r/a", "/r/b", "/r/c"}, {"a", "b", "c"}, true, false, 1},
        {"skip goes on to the next existing",
         {"a", "b"},
         {2, 0},
         {"/r/b", "/r/c"},
         {"b", "c"},
         false,
         false,
         2},
        {"skip every existing one", {"a", "b", "c"}, {2, 2, 2}, {}, {}, false, false, 3},
        {"cancel", {"a"}, {3}, {}, {}, false, false, 1},
        {"save as takes the typed target",
         {"a"},
         {4},
         {"/r/a", "/r/b", "/r/c"},
         {"typed", "b", "c"},
         false,
         false,
         1},
        {"resume", {"a"}, {5}, {"/r/a", "/r/b", "/r/c"}, {"a", "b", "c"}, false, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TransferQueues queues;
        queues.ResumeTransfer = true; // from the file before: cleared by every question round
        for (const char* name : {"a", "b", "c"})
            queues.AddFile(std::string("/r/") + name, name);
        std::size_t asked = 0;
        queues.ResolveOverwrites(
            [&](const std::string& target) { return row.Existing.count(target) > 0; },
            [&](std::string& target) {
                // One question too many makes at() throw and fails the test instead of reading
                // past the answers; one too few is caught by the count below.
                const int answer = row.Answers.at(asked++);
                // The target is passed by reference, so what is written here has to arrive in the
                // target queue.
                if (answer == 4) target = "typed";
                return answer;
            });
        EXPECT_EQ(Of(queues.SourceFileQueue), row.LeftSources);
        EXPECT_EQ(Of(queues.TargetFileQueue), row.LeftTargets);
        EXPECT_EQ(queues.OverwriteAll, row.All);
        EXPECT_EQ(queues.ResumeTransfer, row.Resume);
        EXPECT_EQ(static_cast<int>(asked), row.Questions);
    }
}

TEST(TransferQueues, PairsStayTogetherAndASessionsEndForgetsEverything) {
    TransferQueues queues;
    queues.AddFile("/r/1", "1");
    queues.AddFile("/r/2", "2");
    queues.AddDirectory("/r/d", "d");
    EXPECT_EQ(queues.TakeFile(), (std::pair<std::string, std::string>{"/r/1", "1"}));
    EXPECT_EQ(queues.TakeFile(), (std::pair<std::string, std::string>{"/r/2", "2"}));
    EXPECT_FALSE(queues.HasFiles());
    // Directories wait in a queue of their own, which taking every file has left untouched.
    EXPECT_EQ(queues.TakeDirectory(), (std::pair<std::string, std::string>{"/r/d", "d"}));
    queues.AddDirectory("/r/e", "e");
    queues.DirUploadPending = true;
    queues.Forget();
    EXPECT_FALSE(queues.HasDirectories());
    EXPECT_FALSE(queues.DirUploadPending);
    EXPECT_EQ(RemoteBase(""), "/");
    EXPECT_EQ(RemoteBase("/pub"), "/pub/");
    EXPECT_EQ(RemoteBase("/pub/"), "/pub/");
}

TEST(RemoteNames, OnlyAPlainNameBecomesALocalPathComponent) {
    for (const char* plain : {"a.txt", "..hidden", "...", "name with spaces", ".profile"})
        EXPECT_TRUE(IsPlainName(plain)) << plain;
    // The explicit length 8 keeps the zero byte and what follows it; without it the string would
    // end at "nul", an ordinary name. For the same reason the loop holds std::string and not a
    // plain pointer.
    for (std::string bad :
         {std::string(""), std::string("."), std::string(".."), std::string("../escape"),
          std::string("a/b"), std::string("/abs"), std::string("nul\0byte", 8)})
        EXPECT_FALSE(IsPlainName(bad)) << bad;
    EXPECT_EQ(LastComponent("/pub/linux/a.iso"), "a.iso");
    EXPECT_EQ(LastComponent("plain"), "plain");
}

} // namespace
