// The queue kept across a restart: what is written and read back whatever bytes a path
// holds, a damaged file set aside with what was read before the damage, the file's place
// and its modes.

#include "queue/queue_file.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tern::test::ModeOf;
using tern::test::ReadFile;
using tern::test::ScopedEnvironment;
using tern::test::TempDir;
using tern::test::WriteFile;

// A plain item that differs from its neighbours only in id and paths; what is not set here keeps
// its default, and tests change single fields afterwards.
TransferItem Item(ItemId id, const std::string& remote, const std::string& local) {
    TransferItem item;
    item.Id = id;
    item.Batch = 1;
    item.Server = "u@host:21";
    item.RemotePath = remote;
    item.LocalPath = local;
    return item;
}

// Every field set to something other than its default, and paths of awkward bytes.
std::vector<TransferItem> AwkwardItems() {
    std::vector<TransferItem> items;
    // The line break and the tab are what separates lines and fields in the file, so both must be
    // escaped to survive.
    TransferItem full = Item(41, "/pub/new\nline", "/home/u/tab\there");
    full.Batch = 9;
    full.Server = "us er@[::1]:2121";
    full.Direction = TransferDirection::Upload;
    full.Kind = ItemKind::File;
    full.State = ItemState::Failed;
    full.Attempts = 3;
    // Both sizes are beyond 32 bits, so a narrower number anywhere on the way would show.
    full.Size = 5'000'000'000;
    full.BytesDone = 4'000'000'000;
    full.Depth = 2;
    full.Resume = true;
    full.TargetExists = true;
    full.TargetSize = 123;
    full.Date = "2026-05-06 07:08:09";
    full.TargetDate = "2025-01-01 00:00:00";
    full.LastError = "550 Permission denied.\r\n100% sure";
    items.push_back(full);
    items.push_back(Item(42, std::string("/latin1/caf\xE9\xFF\x01", 11), " spaces at both ends "));
    // The length is given because the path holds a zero byte: 7 characters, the zero, then 4 more
    // make 12. The remote path holds what looks like an escape for the letter A and must come back
    // as the four characters it is.
    TransferItem dir = Item(43, "/pub/%41 not an escape", std::string("/l/zero\0byte", 12));
    dir.Kind = ItemKind::Directory;
    items.push_back(dir);
    items.push_back(Item(44, "/\xE4\xB8\xAD\xE6\x96\x87", "/l/#;=\\\"'"));
    return items;
}

class QueueFileTest : public ::testing::Test {
protected:
    // Declared before the path, which is built from it. The directories state and ftptern do not
    // exist yet; saving has to create them.
    TempDir dir_{"tern-queue"};
    std::string file_ = (dir_.Path() / "state" / "ftptern" / "queue").string();

    void Save(const std::vector<TransferItem>& items) {
        std::string error;
        ASSERT_TRUE(queue_file::Save(file_, {items.begin(), items.end()}, error)) << error;
    }
};

TEST_F(QueueFileTest, WhatIsLeftToDoComesBackByteForByte) {
    std::vector<TransferItem> items = AwkwardItems();
    TransferItem done = Item(50, "/done", "/l/done");
    done.State = ItemState::Done;
    TransferItem skipped = Item(51, "/skipped", "/l/skipped");
    skipped.State = ItemState::Skipped;
    TransferItem running = Item(52, "/running", "/l/running");
    running.State = ItemState::Running;
    running.Attempts = 1;
    running.BytesDone = 10;
    // Put between two items that are kept, so that leaving it out must not disturb the order of
    // the others.
    items.insert(items.begin() + 1, done);
    items.push_back(skipped);
    items.push_back(running);
    Save(items);
    // One line an item, whatever the paths hold.
    const std::string content = ReadFile(file_);
    // Seven items go in, but the done and the skipped one are not written. That leaves 5 item
    // lines, plus the version line and the end line.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 2 + 5);

    std::vector<TransferItem> expected = AwkwardItems();
    // Nothing runs after a restart, so a running item comes back queued and marked to resume. Its
    // one attempt and its 10 bytes done are kept, while the failed item above stays failed.
    running.State = ItemState::Queued;
    running.Resume = true;
    expected.push_back(running);
    const queue_file::Loaded loaded = queue_file::Load(file_);
    EXPECT_EQ(loaded.Message, "");
    EXPECT_EQ(loaded.SetAsidePath, "");
    ASSERT_EQ(loaded.Items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The paths are compared on their own first, so that a failure shows the bytes; the whole
        // item follows.
        EXPECT_EQ(loaded.Items[i].LocalPath, expected[i].LocalPath);
        EXPECT_EQ(loaded.Items[i].RemotePath, expected[i].RemotePath);
        EXPECT_TRUE(loaded.Items[i] == expected[i]);
    }
}

// Loading looks at the disk as well as at the file. A download is dropped only if its target has
// the expected size and no part file lies beside it; a part file brings it back marked to resume,
// even next to a complete target.
TEST_F(QueueFileTest, DownloadsThatLandedAfterTheLastSaveAreNotOfferedAgain) {
    const fs::path local = dir_.Path() / "local";
    fs::create_directories(local);
    struct Row {
        const char* Name;
        const char* Target;   // nullptr: none on disk
        const char* PartFile; // nullptr: none on disk
        bool Comes, Resumes;
    } rows[] = {
        {"landed", "12345", nullptr, false, false},     {"other size", "123", nullptr, true, false},
        {"part file", nullptr, "12", true, true},       {"both", "12345", "12", true, true},
        {"nothing yet", nullptr, nullptr, true, false},
    };
    std::vector<TransferItem> items;
    ItemId id = 1;
    for (const Row& row : rows) {
        TransferItem item = Item(id++, std::string("/r/") + row.Name, (local / row.Name).string());
        // The size of "12345": the target of 5 bytes counts as landed, the one of 3 bytes does
        // not.
        item.Size = 5;
        if (row.Target) WriteFile(item.LocalPath, row.Target);
        if (row.PartFile) WriteFile(item.LocalPath + ".filepart", row.PartFile);
        items.push_back(item);
    }
    Save(items);
    const queue_file::Loaded loaded = queue_file::Load(file_);
    for (const Row& row : rows) {
        const auto found = std::find_if(loaded.Items.begin(), loaded.Items.end(), [&](auto& item) {
            return item.RemotePath == std::string("/r/") + row.Name;
        });
        // Has to stop the test on a mismatch, because the lines below read through found.
        ASSERT_EQ(found != loaded.Items.end(), row.Comes) << row.Name;
        if (row.Comes) {
            EXPECT_EQ(found->Resume, row.Resumes) << row.Name;
        }
    }
}

TEST_F(QueueFileTest, ADamagedFileIsSetAsideKeepingWhatCameBefore) {
    Save({Item(1, "/a", "/l/a"), Item(2, "/b", "/l/b"), Item(3, "/c", "/l/c")});
    const std::string good = ReadFile(file_);
    std::vector<std::string> lines;
    // Cuts the file into lines that keep their line break, so that joining them gives the same
    // bytes again. It relies on the last line ending in one too.
    for (std::size_t at = 0; at < good.size();) {
        const std::size_t end = good.find('\n', at);
        lines.push_back(good.substr(at, end + 1 - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u); // version, three items, end
    // The file with one line left out, counted from 0.
    auto without = [&](std::size_t drop) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i != drop) text += lines[i];
        return text;
    };
    // The file with one line exchanged; the new line brings its own line break.
    auto replaced = [&](std::size_t at, const std::string& line) {
        std::vector<std::string> copy = lines;
        copy[at] = line;
        std::string text;
        for (const std::string& each : copy)
            text += each;
        return text;
    };
    std::string badEscape = lines[2];
    badEscape.replace(badEscape.find("/b"), 2, "/%G1");
    std::string badNumber = lines[2];
    // The line begins with the item's id, so the 2 becomes an x.
    badNumber.replace(0, 1, "x");
    std::string doneState = lines[2];
    // Done is a real state, but such items are left out on saving; finding one in a file therefore
    // counts as damage.
    doneState.replace(doneState.find("Queued"), 6, "Done");
    struct Row {
        const char* Label;
        std::string Content;
        std::vector<std::string> Kept; // remote paths
        const char* Why;
    };
    const Row rows[] = {
        {"another version", replaced(0, "ftptern queue 2\n"), {}, "line 1"},
        {"empty", "", {}, "empty"},
        {"a line of too few fields", replaced(2, "2\t1\tu@host:21\n"), {"/a"}, "line 3"},
        {"a broken escape", replaced(2, badEscape), {"/a"}, "line 3"},
        {"a number that is none", replaced(2, badNumber), {"/a"}, "line 3"},
        {"a state never written", replaced(2, doneState), {"/a"}, "line 3"},
        {"cut inside a line", good.substr(0, good.find("/c")), {"/a", "/b"}, "cut short"},
        {"cut after a line", without(4), {"/a", "/b", "/c"}, "cut short"},
        {"an end that counts wrong", without(3), {"/a", "/b"}, "line 4"},
        {"more after the end", good + lines[1], {"/a", "/b", "/c"}, "line 5"},
    };
    // The path is put into the pattern as plain text by escaping its special characters. Behind it
    // come date and time, and a number where that name is already taken.
    const std::regex setAsideName(
        std::regex_replace(file_, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        R"(\.damaged-\d{8}-\d{6}(-\d+)?)");
    // Kept until all rows are done: they may well run within one second, and only then can it be
    // seen whether a later one overwrote an earlier one.
    std::vector<std::pair<std::string, std::string>> setAside; // path, content
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        WriteFile(file_, row.Content);
        const queue_file::Loaded loaded = queue_file::Load(file_);
        std::vector<std::string> kept;
        for (const TransferItem& item : loaded.Items)
            kept.push_back(item.RemotePath);
        EXPECT_EQ(kept, row.Kept);
        EXPECT_TRUE(std::regex_match(loaded.SetAsidePath, setAsideName)) << loaded.SetAsidePath;
        EXPECT_NE(loaded.Message.find(row.Why), std::string::npos) << loaded.Message;
        EXPECT_NE(loaded.Message.find(loaded.SetAsidePath), std::string::npos) << loaded.Message;
        // Set aside whole, and never over one set aside before.
        EXPECT_EQ(ReadFile(loaded.SetAsidePath), row.Content);
        // The damaged file is moved, not copied, so the next start finds an empty queue and does
        // not report the same damage again.
        EXPECT_FALSE(fs::exists(file_));
        setAside.emplace_back(loaded.SetAsidePath, row.Content);
    }
    for (const auto& [path, content] : setAside)
        EXPECT_EQ(ReadFile(path), content) << path;
}

TEST_F(QueueFileTest, AMissingFileIsAnEmptyQueueAndAnUnreadableOneStays) {
    queue_file::Loaded loaded = queue_file::Load(file_);
    EXPECT_TRUE(loaded.Items.empty());
    EXPECT_EQ(loaded.Message, "");
    EXPECT_EQ(loaded.SetAsidePath, "");

    // A directory at the file's place cannot be read as a file, whatever rights the test runs
    // with. It must be named in the message but neither moved nor removed.
    fs::create_directories(file_);
    loaded = queue_file::Load(file_);
    EXPECT_TRUE(loaded.Items.empty());
    EXPECT_NE(loaded.Message.find(file_), std::string::npos) << loaded.Message;
    EXPECT_EQ(loaded.SetAsidePath, "");
    EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(QueueFileTest, PrivateAndReplacedInOneStep) {
    // With this mask files would usually get 0644 and directories 0755, so the modes below come
    // from the saving itself. The mask belongs to the whole process and is put back after the
    // second save.
    const mode_t oldMask = umask(022);
    Save({Item(1, "/a", "/l/a")});
    EXPECT_EQ(ModeOf(file_), 0600u);
    EXPECT_EQ(ModeOf(dir_.Path() / "state" / "ftptern"), 0700u);
    EXPECT_EQ(ModeOf(dir_.Path() / "state"), 0700u);
    // Saves over an existing file: the private mode must hold for the replacement too, and the new
    // queue takes the place of the old one and is not added to it.
    Save({Item(2, "/b", "/l/b")});
    umask(oldMask);
    EXPECT_EQ(ModeOf(file_), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path() / "state" / "ftptern"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"queue"}); // no temporary file left behind
    ASSERT_EQ(queue_file::Load(file_).Items.size(), 1u);
    EXPECT_EQ(queue_file::Load(file_).Items[0].RemotePath, "/b");

    // A place that cannot hold the file says why, and the old file stays.
    WriteFile(dir_.Path() / "blocker", "x");
    std::string error;
    // The parent in this path is a regular file, so no directory can be made there.
    EXPECT_FALSE(queue_file::Save((dir_.Path() / "blocker" / "queue").string(), {}, error));
    EXPECT_NE(error.find("blocker"), std::string::npos) << error;
}

TEST(QueueFilePlace, FollowsXdgStateHomeThenHome) {
    // The directory from the environment counts only if it is an absolute path, as the XDG rules
    // ask. A relative, empty or unset one falls back to .local/state under HOME, and a slash at
    // its end is not doubled.
    struct Row {
        const char* Xdg;
        const char* Expected;
    } rows[] = {
        {"/st", "/st/ftptern/queue"},
        {"/st/", "/st/ftptern/queue"},
        {"relative/state", "/home/u/.local/state/ftptern/queue"},
        {"", "/home/u/.local/state/ftptern/queue"},
        {nullptr, "/home/u/.local/state/ftptern/queue"},
    };
    ScopedEnvironment environment;
    environment.Set("HOME", "/home/u");
    for (const Row& row : rows) {
        environment.Set("XDG_STATE_HOME", row.Xdg);
        // An unset variable is a null pointer here, which must not be streamed as text.
        EXPECT_EQ(queue_file::DefaultPath(), row.Expected) << (row.Xdg ? row.Xdg : "(unset)");
    }
}

} // namespace
