// Whole directory trees through the real window, both ways, level by level: against
// pyftpdlib and vsftpd on their disks, and against the scripted server for a listing that
// names "." and ".." and a directory that holds itself.

#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/real_server_window.h"
#include "tests/ui/window_scripts.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using tern::test::kRealServerWaitMs;
using tern::test::ReadFile;
using tern::test::WaitFor;
using tern::test::WriteFile;

class DirectoryTransfers : public tern::test::RealServerWindow {
protected:
    std::string DirectoryPrefix() const override { return "tree-"; }
    void Fill() override {
        fs::create_directories(top_ / "a" / "b");
        fs::create_directories(top_ / "c");
        fs::create_directories(top_ / "a" / "empty");
        WriteFile(top_ / "a" / "f1", "one");
        WriteFile(top_ / "a" / "b" / "f2", "two");
        WriteFile(top_ / "c" / "f3", "three");
        fs::create_directories(top_ / "up"); // an upload goes into it as it is
    }
    // The remote pane is where the test's directory is, with exactly these entries
    // selected, and the local pane with those it names.
    void ExpectBackAtTopWith(const QStringList& remote, const QStringList& local) {
        EXPECT_EQ(form_->Ftp1.InitialDirectory, remoteTop_);
        auto selected = [](platform::ui::ListView* list) {
            QStringList captions;
            for (int i : list->SelectedIndices())
                captions << list->Caption(i);
            return captions;
        };
        EXPECT_EQ(selected(form_->FTPView), remote);
        if (!local.isEmpty()) {
            EXPECT_EQ(selected(form_->lvLoc), local);
        }
    }
    // Changes the remote pane back to the test's directory and waits until it shows entry.
    bool BackToTop(const QString& entry) {
        dialogs_.Answers["Change Directory"] = QString::fromStdString(remoteTop_);
        form_->ChandDirect1Click();
        return WaitFor([&] { return !form_->Ftp1.Busy && Captions().contains(entry); },
                       kRealServerWaitMs);
    }
};

TEST_P(DirectoryTransfers, DownloadAndUploadWholeTreesLevelByLevel) {
    const qsizetype before = LogLines().size();
    SelectIn(form_->FTPView, {"a", "c"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    EXPECT_EQ(ReadFile(Local() / "a" / "f1"), "one");
    EXPECT_EQ(ReadFile(Local() / "a" / "b" / "f2"), "two");
    EXPECT_EQ(ReadFile(Local() / "c" / "f3"), "three");
    EXPECT_TRUE(fs::is_directory(Local() / "a" / "empty"));
    // Breadth first: a's files, then c's, then those of a's subdirectory.
    EXPECT_EQ(LogLines().mid(before).filter(QRegularExpression("Starting transfer of ")),
              (QStringList{"  Starting transfer of f1", "  Starting transfer of f3",
                           "  Starting transfer of f2"}));
    EXPECT_EQ(fs::current_path(), Local()) << "the local pane stays where it was";
    // Both panes where the user was, with what came down selected.
    ExpectBackAtTopWith({"a", "c"}, {"a", "c"});

    // Up: dot files go, dot directories stay behind, an existing directory is used.
    const fs::path up = Local() / "up";
    fs::create_directories(up / "sub");
    fs::create_directories(up / ".hidden");
    fs::create_directories(up / "nothing");
    WriteFile(up / "g1", "g one");
    WriteFile(up / ".dotfile", "dot");
    WriteFile(up / "sub" / "g2", "g two");
    WriteFile(up / ".hidden" / "x", "x");
    // Things that are not files to send: a pipe (opening it would wait for ever) and a
    // link back up the tree (walking it would never end).
    ASSERT_EQ(::mkfifo((up / "pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(".", up / "back");
    form_->RefreshLocalFiles();
    SelectIn(form_->lvLoc, {"up"});
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    EXPECT_EQ(ReadFile(top_ / "up" / "g1"), "g one");
    EXPECT_EQ(ReadFile(top_ / "up" / ".dotfile"), "dot");
    EXPECT_EQ(ReadFile(top_ / "up" / "sub" / "g2"), "g two");
    EXPECT_TRUE(fs::is_directory(top_ / "up" / "nothing"));
    EXPECT_FALSE(fs::exists(top_ / "up" / ".hidden"));
    EXPECT_FALSE(fs::exists(top_ / "up" / "pipe"));
    EXPECT_TRUE(fs::is_empty(top_ / "up" / "back"));
    EXPECT_FALSE(LogLines().filter(QRegularExpression("pipe: not a regular file$")).isEmpty());
    EXPECT_FALSE(LogLines().filter(QRegularExpression("back: already transferred$")).isEmpty());
    EXPECT_EQ(fs::current_path(), Local());
    ExpectBackAtTopWith({"up"}, {});
    EXPECT_TRUE(form_->Ftp1.Connected);
}

// About a thousand files in ten levels, names with blanks and UTF-8, up and back down
// over the tree it came from: one question ("All") for the whole tree, then a Cancel
// halfway through that stops it.
TEST_P(DirectoryTransfers, AThousandFilesInTenLevelsBothWays) {
    const char* const kTree = "tr\xC3\xA9"
                              "e one";
    const fs::path tree = Local() / kTree;
    fs::path level = tree;
    std::map<fs::path, std::string> files;
    for (int depth = 0; depth < 10; ++depth) {
        fs::create_directories(level);
        for (int i = 0; i < 100; ++i) {
            const fs::path file = level / ("f " + std::to_string(i) + " \xC3\xBC.txt");
            files[fs::relative(file, Local())] = "content " + std::to_string(depth * 100 + i);
            WriteFile(file, files[fs::relative(file, Local())]);
        }
        level /= "sub " + std::to_string(depth);
    }
    form_->RefreshLocalFiles();
    ASSERT_TRUE(BackToTop("up")) << Said();
    SelectIn(form_->lvLoc, {kTree});
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !form_->WindowBusy && !form_->Ftp1.Busy; }, 600000))
        << Said();
    for (const auto& [path, content] : files)
        ASSERT_EQ(ReadFile(top_ / path), content) << path;

    // Down again over the same tree: one question, "All", covers every level.
    ASSERT_TRUE(BackToTop(kTree)) << Said();
    for (const auto& [path, content] : files)
        WriteFile(Local() / path, "stale");
    dialogs_.Prompts.clear();
    dialogs_.Answers["Warning"] = "All";
    SelectIn(form_->FTPView, {kTree});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !form_->WindowBusy && !form_->Ftp1.Busy; }, 600000))
        << Said();
    for (const auto& [path, content] : files)
        ASSERT_EQ(ReadFile(Local() / path), content) << path;
    EXPECT_EQ(dialogs_.Prompts.size(), 1u);

    // Cancel once the walk is a few levels down: nothing more comes.
    fs::remove_all(tree);
    ASSERT_TRUE(BackToTop("up")) << Said();
    SelectIn(form_->FTPView, {kTree});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(tree / "sub 0" / "sub 1"); }, 600000)) << Said();
    ASSERT_FALSE(form_->Progress.isNull());
    QTest::mouseClick(form_->Progress->CancelBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !form_->WindowBusy && !form_->Ftp1.Busy; }, 60000))
        << Said();
    WaitFor([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(tree / "sub 0" / "sub 1" / "sub 2" / "sub 3"));
    EXPECT_TRUE(form_->Ftp1.Connected);
}

INSTANTIATE_TEST_SUITE_P(Servers, DirectoryTransfers,
                         ::testing::ValuesIn(tern::test::TransferVariants()),
                         tern::test::VariantName);

class ScriptedDirectoryTransfers : public tern::test::ConnectedWindow {};

// "." and ".." are never walked, and a directory that holds itself (a link the server
// does not resolve) ends at the depth limit instead of running for ever.
TEST_F(ScriptedDirectoryTransfers, DotEntriesAndALoopingLinkEndTheWalk) {
    using namespace tern::test;
    QTemporaryDir local;
    const std::string dots = UnixLine('d', "512", ".") + UnixLine('d', "512", "..");
    Script steps = Join({Login(), Listing("/", UnixLine('d', "512", "loop"))});
    std::string path;
    for (int level = 1; level <= TransferQueues::kMaxDepth; ++level) {
        path += "/loop";
        Script step = Join({{{"CWD " + path, {"250 Ok\r\n"}}},
                            Listing(path, dots + UnixLine('d', "512", "loop"))});
        steps.insert(steps.end(), step.begin(), step.end());
    }
    // The walk is over: back where it began.
    steps.push_back({"CWD /", {"250 Ok\r\n"}});
    Script top = Listing("/", UnixLine('d', "512", "loop"));
    steps.insert(steps.end(), top.begin(), top.end());
    ScriptedFtpServer server(steps);
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;") +
           "LocalDir=" + local.path().toStdString() + ";"});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    SelectIn(form_->FTPView, {"loop"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form_->WindowBusy && !form_->Ftp1.Busy; }, 60000)) << Said();
    EXPECT_FALSE(LogLines().filter(QRegularExpression(": too deep$")).isEmpty()) << Said();
    for (const std::string& command : server.Received())
        EXPECT_EQ(command.find("/."), std::string::npos) << command;
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A listing is outside input: names that are no plain name never become local paths,
// and a directory that cannot be entered is left out while the walk goes on.
TEST_F(ScriptedDirectoryTransfers, HostileNamesAndADirectoryNotEnteredAreSkipped) {
    using namespace tern::test;
    QTemporaryDir root;
    const fs::path local = fs::path(root.path().toStdString()) / "inside";
    fs::create_directories(local);
    ScriptedFtpServer server(
        Join({Login(),
              Listing("/", UnixLine('d', "512", "t") + UnixLine('d', "512", "bad")),
              // The selection goes in list order: "bad" comes first.
              {{"CWD /bad", {"550 Permission denied\r\n"}}, {"CWD /t", {"250 Ok\r\n"}}},
              Listing("/t", UnixLine('d', "512", "../up") + UnixLine('-', "1", "a/b") +
                                UnixLine('-', "1", "..") + UnixLine('-', "2", "ok")),
              Download("/t/ok", "ok"),
              {{"CWD /", {"250 Ok\r\n"}}},
              Listing("/", UnixLine('d', "512", "t") + UnixLine('d', "512", "bad")),
              Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;") +
           "LocalDir=" + local.string() + ";"});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    SelectIn(form_->FTPView, {"t", "bad"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !form_->WindowBusy && !form_->Ftp1.Busy; }, 20000)) << Said();
    EXPECT_EQ(ReadFile(local / "t" / "ok"), "ok");
    std::vector<std::string> everything;
    for (const auto& entry : fs::recursive_directory_iterator(root.path().toStdString()))
        everything.push_back(fs::relative(entry.path(), root.path().toStdString()).string());
    std::sort(everything.begin(), everything.end());
    EXPECT_EQ(everything,
              (std::vector<std::string>{"inside", "inside/bad", "inside/t", "inside/t/ok"}));
    EXPECT_TRUE(LogLines().contains("Skipped ../up: not a plain file name")) << Said();
    EXPECT_TRUE(LogLines().contains("Skipped a/b: not a plain file name")) << Said();
    EXPECT_TRUE(LogLines().contains("Skipped directory /bad")) << Said();
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

} // namespace
