// Whole directory trees through the real window, both ways, level by level: against
// pyftpdlib and vsftpd on their disks, and against the scripted server for a listing that
// names "." and ".." and a directory that holds itself.

#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/real_server_window.h"
#include "tests/ui/window_scripts.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tern::test::kRealServerWaitMs;
using tern::test::ReadFile;
using tern::test::WaitFor;
using tern::test::WriteFile;

class DirectoryTransfers : public tern::test::RealServerWindow {
protected:
    std::string DirectoryPrefix() const override { return "tree-"; }
    std::string MoreBookmark() const override {
        return "LocalDir=" + local_.path().toStdString() + ";";
    }
    void Fill() override {
        ASSERT_TRUE(local_.isValid());
        fs::create_directories(top_ / "a" / "b");
        fs::create_directories(top_ / "c");
        fs::create_directories(top_ / "a" / "empty");
        WriteFile(top_ / "a" / "f1", "one");
        WriteFile(top_ / "a" / "b" / "f2", "two");
        WriteFile(top_ / "c" / "f3", "three");
        fs::create_directories(top_ / "up"); // an upload goes into it as it is
    }
    fs::path Local() const { return fs::path(local_.path().toStdString()); }
    bool Finished() {
        return WaitFor(
            [this] { return !form_->WindowBusy && !form_->Ftp1.Busy && form_->Progress.isNull(); },
            kRealServerWaitMs);
    }
    QTemporaryDir local_;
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

    // The remote list shows the last directory entered; back to the top for the upload.
    dialogs_.Answers["Change Directory"] = QString::fromStdString(remoteTop_);
    form_->ChandDirect1Click();
    ASSERT_TRUE(
        WaitFor([&] { return Captions().contains("up") && !form_->Ftp1.Busy; }, kRealServerWaitMs))
        << Said();

    // Up: dot files go, dot directories stay behind, an existing directory is used.
    const fs::path up = Local() / "up";
    fs::create_directories(up / "sub");
    fs::create_directories(up / ".hidden");
    fs::create_directories(up / "nothing");
    WriteFile(up / "g1", "g one");
    WriteFile(up / ".dotfile", "dot");
    WriteFile(up / "sub" / "g2", "g two");
    WriteFile(up / ".hidden" / "x", "x");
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
    EXPECT_EQ(fs::current_path(), Local());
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
    steps.push_back({"PWD", {"257 \"" + path + "\" is current\r\n"}});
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

} // namespace
