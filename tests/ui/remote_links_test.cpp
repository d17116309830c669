// Symbolic links and dot files in the remote list: a link has its own picture, is entered
// where it leads to a directory and fetched where it does not; "Show hidden files" lists
// dot files and is remembered. Scripted for every path of a link, then on the real servers.

#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/real_server_window.h"
#include "tests/ui/window_scripts.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tern::test::Join;
using tern::test::kRealServerWaitMs;
using tern::test::ReadFile;
using tern::test::Script;
using tern::test::ScriptedFtpServer;
using tern::test::UnixLine;
using tern::test::WaitFor;

// The picture index expected on the row of a link, in the scripted test and on vsftpd.
constexpr int kLinkImage = 3;

// A script of one step: a single command and its single reply line. The line ending is added here,
// so callers pass the bare text.
Script Answer(const std::string& command, const std::string& reply) {
    return {{command, {reply + "\r\n"}}};
}

class ScriptedLinks : public tern::test::ConnectedWindow {
protected:
    // Both flags must be down, the window's and the engine's. A file that exists on disk may still
    // be in transfer, so the tests wait for this before they read its contents.
    bool Idle() {
        return WaitFor([this] { return !form_->WindowBusy && !form_->Ftp1.Busy; },
                       tern::test::kScriptedWaitMs);
    }
};

TEST_F(ScriptedLinks, ALinkIsEnteredWhereItLeadsToADirectoryAndFetchedWhereNot) {
    QTemporaryDir local;
    const std::string root = UnixLine('l', "4", "sub -> real") +
                             UnixLine('l', "5", "note -> a.txt") + UnixLine('d', "512", "tree");
    ScriptedFtpServer server(Join({
        tern::test::Login(),
        tern::test::Listing("/", root),
        // A double-click on a link to a file: CWD refused, so it is fetched.
        Answer("CWD note", "550 Not a directory"),
        tern::test::UnsizedDownload("/note", "NOTE"),
        // Inside a tree a link to a directory is not followed; one to a file is fetched.
        Answer("CWD /tree", "250 Ok"),
        tern::test::Listing("/tree",
                            UnixLine('l', "2", "up -> ..") + UnixLine('l', "8", "f -> ../a.txt")),
        Answer("CWD /tree/up", "250 Ok"),
        Answer("CWD /tree", "250 Ok"),
        Answer("CWD /tree/f", "550 Not a directory"),
        tern::test::UnsizedDownload("/tree/f", "F"),
        // The tree is done: back where it was chosen.
        Answer("CWD /", "250 Ok"),
        tern::test::Listing("/", root),
        // A double-click on a link to a directory enters it, where it leads; Up goes back
        // where the link was, not to the parent of where it leads.
        Answer("CWD sub", "250 Ok"),
        tern::test::Listing("/data/real", UnixLine('-', "1", "in")),
        Answer("CWD /", "250 Ok"),
        tern::test::Listing("/", root),
        tern::test::Quit(),
    }));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;") +
           "LocalDir=" + local.path().toStdString() + ";"});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    ASSERT_EQ(Captions(), (QStringList{"note -> a.txt", "sub -> real", "tree"}));
    EXPECT_EQ(form_->FTPView->ImageIndex(0), kLinkImage);
    EXPECT_EQ(form_->FTPView->ImageIndex(1), kLinkImage);
    EXPECT_EQ(form_->FTPView->Data(0), "note");
    EXPECT_TRUE(form_->FTPView->SubItems(0).value(0).isEmpty()) << "a link's own size is no size";

    DoubleClick("note -> a.txt");
    ASSERT_TRUE(WaitFor([&] { return fs::exists(fs::path(local.path().toStdString()) / "note"); },
                        tern::test::kScriptedWaitMs))
        << Said();
    ASSERT_TRUE(Idle()) << Said();
    EXPECT_EQ(ReadFile(fs::path(local.path().toStdString()) / "note"), "NOTE");

    SelectIn(form_->FTPView, {"tree"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(fs::path(local.path().toStdString()) / "tree/f"); },
                        tern::test::kScriptedWaitMs))
        << Said();
    ASSERT_TRUE(Idle()) << Said();
    EXPECT_EQ(ReadFile(fs::path(local.path().toStdString()) / "tree/f"), "F");
    EXPECT_FALSE(fs::exists(fs::path(local.path().toStdString()) / "tree/up"));
    EXPECT_TRUE(LogLines().contains("Skipped link /tree/up: it leads to a directory")) << Said();

    ASSERT_TRUE(WaitFor([&] { return Captions().size() == 3 && !form_->WindowBusy; },
                        tern::test::kScriptedWaitMs))
        << Said();
    DoubleClick("sub -> real");
    ASSERT_TRUE(WaitFor([&] { return Captions() == QStringList{"in"} && !form_->WindowBusy; },
                        tern::test::kScriptedWaitMs))
        << Said();
    EXPECT_EQ(form_->FTPPath->currentText(), "real");
    QTest::mouseClick(form_->FTPOneLevelUp, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Captions().size() == 3 && !form_->WindowBusy; },
                        tern::test::kScriptedWaitMs))
        << Said();
    EXPECT_EQ(form_->Ftp1.InitialDirectory, "/");
    EXPECT_TRUE(dialogs_.Messages.isEmpty()) << dialogs_.Messages.front().toStdString();
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST_F(ScriptedLinks, ShowHiddenFilesListsWithLsDashAAndIsRemembered) {
    // The reply a server gives to LIST -a, with the entries . and .. in it. The window has to drop
    // those two and keep .rc.
    Script hidden =
        tern::test::Listing("/", UnixLine('d', "512", ".") + UnixLine('d', "512", "..") +
                                     UnixLine('-', "1", ".rc") + UnixLine('-', "1", "a"));
    // Listing builds its steps for a plain LIST; the step at index 3 is the one that expects that
    // command. If the order of its steps changes, this index has to follow.
    hidden[3].expect = "LIST -a";
    ScriptedFtpServer server(
        Join({tern::test::Login(), tern::test::Listing("/", UnixLine('-', "1", "a")), hidden,
              tern::test::Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    EXPECT_FALSE(form_->ShowHiddenFiles1->isChecked());
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_EQ(Captions(), QStringList{"a"});
    EXPECT_TRUE(form_->PopupMenu1->actions().contains(form_->ShowHiddenFiles1));

    // Ticking the action must list the directory again by itself; no other command is given here.
    form_->ShowHiddenFiles1->trigger();
    ASSERT_TRUE(WaitFor([&] { return Captions().size() == 2 && !form_->WindowBusy; },
                        tern::test::kScriptedWaitMs))
        << Said();
    EXPECT_EQ(Captions(), (QStringList{".rc", "a"})) << "no entry for . and ..";
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();

    // The next start remembers the choice.
    form_.reset();
    Start();
    EXPECT_TRUE(form_->ShowHiddenFiles1->isChecked());
    // The tick alone would not do: the first listing of the new window is requested without the
    // action being triggered, so the engine's own flag has to be set at the start too.
    EXPECT_TRUE(form_->Ftp1.ListHiddenFiles);
}

// On the real servers: vsftpd lists by LIST (links as links, dot files only when asked),
// pyftpdlib by MLSD (links resolved by the server, dot files always); either way every
// file is fetched by the name listed.
class RealLinks : public tern::test::RealServerWindow {
protected:
    std::string DirectoryPrefix() const override { return "links-"; }
    void Fill() override {
        tern::test::WriteFile(top_ / "real.txt", "REAL");
        tern::test::WriteFile(top_ / " lead", "LEAD");
        tern::test::WriteFile(top_ / ".dot", "DOT");
        fs::create_directories(top_ / "d");
        tern::test::WriteFile(top_ / "d" / "in.txt", "IN");
        fs::create_symlink("real.txt", top_ / "alias");
        fs::create_symlink("d", top_ / "dlink");
        fs::create_symlink("nowhere", top_ / "gone");
    }
    bool Vsftpd() const { return GetParam().Account.Label.rfind("vsftpd", 0) == 0; }
    bool PureFtpd() const { return GetParam().Account.Label.rfind("pureftpd", 0) == 0; }
};

TEST_P(RealLinks, LinksAndDotFilesAreListedAsTheyAreAndFetchedByTheirNames) {
    // vsftpd lists links with their targets and hides dot files; pyftpdlib shows a link
    // as what it leads to and leaves out the broken one; pure-ftpd's MLSD marks links
    // "OS.unix=slink" without a target, the broken one too, and shows dot files.
    const QStringList plain =
        Vsftpd()     ? QStringList{"alias -> real.txt", "d",     "dlink -> d",
                               "gone -> nowhere",   " lead", "real.txt"}
        : PureFtpd() ? QStringList{"alias", "d", "dlink", "gone", " lead", ".dot", "real.txt"}
                     : QStringList{"d", "dlink", " lead", ".dot", "alias", "real.txt"};
    EXPECT_EQ(Captions(), plain) << Said();
    if (Vsftpd()) {
        for (int row : {0, 2, 3})
            EXPECT_EQ(form_->FTPView->ImageIndex(row), kLinkImage) << row;
        form_->ShowHiddenFiles1->trigger();
        ASSERT_TRUE(WaitFor([&] { return Captions().contains(".dot") && !form_->WindowBusy; },
                            kRealServerWaitMs))
            << Said();
    }

    SelectIn(form_->FTPView,
             Vsftpd() ? std::initializer_list<const char*>{"alias -> real.txt", "dlink -> d",
                                                           ".dot", " lead"}
                      : std::initializer_list<const char*>{"alias", "dlink", ".dot", " lead"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    EXPECT_EQ(ReadFile(Local("alias")), "REAL");
    EXPECT_EQ(ReadFile(Local(".dot")), "DOT");
    EXPECT_EQ(ReadFile(Local(" lead")), "LEAD");
    EXPECT_EQ(ReadFile(Local() / "dlink" / "in.txt"), "IN");
    EXPECT_TRUE(dialogs_.Messages.isEmpty()) << dialogs_.Messages.front().toStdString();
}

// A link that leads nowhere, opened: the server's refusal in the window, and no empty part
// file of it left in the local directory.
TEST_P(RealLinks, ALinkThatLeadsNowhereSaysSoAndLeavesNothingBehind) {
    if (!Vsftpd() && !PureFtpd()) GTEST_SKIP() << "pyftpdlib does not list a broken link";
    DoubleClick(Vsftpd() ? "gone -> nowhere" : "gone");
    ASSERT_TRUE(
        WaitFor([&] { return !dialogs_.Messages.isEmpty(); }, tern::test::kRealServerWaitMs))
        << Said();
    ASSERT_TRUE(Finished()) << Said();
    EXPECT_TRUE(dialogs_.Messages.back().startsWith(
        "Not downloaded: " + QString::fromStdString(remoteTop_) + "/gone: 5"))
        << Said();
    for (const char* name : {"gone", "gone.filepart"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(Local(name)))) << name;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealLinks, ::testing::ValuesIn(tern::test::TransferVariants()),
                         tern::test::VariantName);

} // namespace
