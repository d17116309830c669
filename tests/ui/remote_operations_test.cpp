// The window changing the server's file system: make, enter and remove directories,
// rename, delete a selection, change to a typed directory, the command bar. Against
// pyftpdlib and vsftpd, checked on their disks, and against the scripted server where
// the exact conversation or a cut session matters.

#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/real_server_window.h"
#include "tests/ui/window_scripts.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tern::test::ConnectedWindow;
using tern::test::Env;
using tern::test::Join;
using tern::test::kRealServerWaitMs;
using tern::test::kScriptedWaitMs;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::RealServerTurn;
using tern::test::Resolve;
using tern::test::ScriptedFtpServer;
using tern::test::ScriptStep;
using tern::test::ServerAccount;
using tern::test::TransferVariant;
using tern::test::UnixLine;
using tern::test::WaitFor;

class RemoteOperations : public tern::test::RealServerWindow {
protected:
    std::string DirectoryPrefix() const override { return "ops-"; }
    // The directories come first because full/inner.txt needs its parent. The base class calls
    // this before it connects, so the first listing already shows all of it.
    void Fill() override {
        for (const char* dir : {"d1", "d2", "full", "olddir"})
            fs::create_directories(top_ / dir);
        for (const char* file : {"a.txt", "b.txt", "old.txt", "full/inner.txt"})
            tern::test::WriteFile(top_ / file, "abc");
    }

    // Waits for the command's listing: the window idle again, the hourglass gone.
    bool Settled() {
        return WaitFor(
            [this] {
                // Idle alone proves nothing, since the window is also idle before the command
                // starts. The listing line logged since Mark shows that the command ran through to
                // its listing, so each use needs a Mark just before the command.
                return !form_->WindowBusy && !form_->Ftp1.Busy &&
                       platform::ui::ScreenCursor() == platform::ui::CursorShape::Default &&
                       !Since().filter("  Receiving listing: ").isEmpty();
            },
            kRealServerWaitMs);
    }
    // Marks where the next command's log lines begin.
    void Mark() { log_ = LogLines().size(); }
    QStringList Since() const { return LogLines().mid(log_); }

    void Select(std::initializer_list<const char*> captions) { SelectIn(form_->FTPView, captions); }

    // Index of the first log line that Since returns. Until Mark is called it is 0 and covers the
    // whole log, including the listing made on connecting.
    qsizetype log_ = 0;
};

TEST_P(RemoteOperations, MakeEnterRemoveRenameAndDeleteAsTheDisksShow) {
    // Make a directory, go in and out, remove it.
    dialogs_.Answers["Create Directory"] = "made";
    Mark();
    QTest::mouseClick(form_->MkDirFTPBtn, Qt::LeftButton);
    ASSERT_TRUE(Settled()) << Said();
    EXPECT_TRUE(fs::is_directory(top_ / "made"));
    EXPECT_TRUE(Captions().contains("made"));
    DoubleClick("made");
    ASSERT_TRUE(
        WaitFor([&] { return Captions().isEmpty() && !form_->WindowBusy; }, kRealServerWaitMs))
        << Said();
    QTest::mouseClick(form_->FTPOneLevelUp, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Captions().contains("made") && !form_->WindowBusy; },
                        kRealServerWaitMs))
        << Said();
    Select({"made"});
    Mark();
    QTest::mouseClick(form_->RmDirFTPBtn, Qt::LeftButton);
    ASSERT_TRUE(Settled()) << Said();
    EXPECT_FALSE(fs::exists(top_ / "made"));
    EXPECT_EQ(dialogs_.Messages.back(), "Are you sure you want to remove made ?");

    // A directory that still holds entries: the refusal in the window, its contents offered
    // and kept, then a listing.
    const QString base = QString::fromStdString(remoteTop_) + "/";
    dialogs_.Answers["Directory not empty"] = std::nullopt;
    Select({"full"});
    Mark();
    QTest::mouseClick(form_->RmDirFTPBtn, Qt::LeftButton);
    ASSERT_TRUE(Settled()) << Said();
    EXPECT_TRUE(fs::exists(top_ / "full" / "inner.txt"));
    EXPECT_TRUE(Captions().contains("full"));
    EXPECT_FALSE(Since().filter(QRegularExpression("^5\\d\\d ")).isEmpty()) << Said();
    EXPECT_TRUE(dialogs_.Messages.back().startsWith(
        "The directory \"" + base + "full\" is not empty, so the server did not remove it (5"))
        << Said();

    // Rename a file and a directory; the prompt names the kind and offers the old name.
    for (const auto& [from, to, caption] : {std::tuple{"old.txt", "new.txt", "Rename File"},
                                            std::tuple{"olddir", "newdir", "Rename Directory"}}) {
        dialogs_.Answers[caption] = to;
        Select({from});
        Mark();
        QTest::mouseClick(form_->Button12, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Captions().contains(to) && !form_->Ftp1.Busy; },
                            kRealServerWaitMs))
            << Said();
        EXPECT_TRUE(fs::exists(top_ / to));
        EXPECT_FALSE(fs::exists(top_ / from));
        EXPECT_EQ(dialogs_.Prompts.back().Caption, caption);
        EXPECT_EQ(dialogs_.Prompts.back().Label,
                  QString("Enter new %1 name:").arg(QString(caption).mid(7)));
        EXPECT_EQ(dialogs_.Prompts.back().Offered, from);
    }

    // Delete two files and two directories; one file vanished behind the window's back,
    // so the server refuses it and the rest still goes.
    fs::remove(top_ / "b.txt");
    Select({"d1", "d2", "a.txt", "b.txt"});
    // With a directory selected the button is off; the command itself takes any selection.
    EXPECT_FALSE(form_->Button13->isEnabled());
    Mark();
    form_->Delete1Click();
    ASSERT_TRUE(Settled()) << Said();
    // Asked first; the refusal is said in the window, not only in the log.
    EXPECT_TRUE(dialogs_.Messages.contains("Delete the selected entries?"));
    EXPECT_TRUE(dialogs_.Messages.back().startsWith("Not deleted: " + base + "b.txt: 5")) << Said();
    EXPECT_EQ(
        Since().filter(QRegularExpression("^(Deleting|  Waiting)")),
        (QStringList{"Deleting file " + base + "a.txt", "Deleting file " + base + "b.txt",
                     "Deleting directory " + base + "d1", "  Waiting for directory listing"}));
    EXPECT_EQ(Since().filter("  Receiving listing: ").size(), 1);
    for (const char* gone : {"a.txt", "d1", "d2"})
        EXPECT_FALSE(fs::exists(top_ / gone)) << gone;
    EXPECT_EQ(Captions(), (QStringList{"full", "newdir", "new.txt"}));
    EXPECT_TRUE(form_->Ftp1.Connected);
}

// A directory that is not empty goes with everything in it once the user agrees, depth
// first, hidden files too, each name in the log; links go as links, never followed: one
// leads back up the tree, and a chosen one (a directory in pyftpdlib's MLSD) to another
// directory of the test.
TEST_P(RemoteOperations, ADirectoryThatIsNotEmptyGoesWithEverythingInItOnceAsked) {
    for (const char* dir : {"tree/sub/deeper", "tree/empty"})
        fs::create_directories(top_ / dir);
    for (const char* file : {"tree/.hidden", "tree/sub/y.txt", "tree/sub/deeper/x.bin"})
        tern::test::WriteFile(top_ / file, "abc");
    fs::create_directory_symlink("..", top_ / "tree" / "up");
    fs::create_directory_symlink("full", top_ / "linkdir");
    for (const auto& entry : fs::recursive_directory_iterator(top_ / "tree"))
        tern::test::HandOver(GetParam().Account, entry.path());
    for (const char* made : {"tree", "linkdir"})
        tern::test::HandOver(GetParam().Account, top_ / made);
    QTest::keyClick(form_->FTPView->ActiveView(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return Captions().contains("tree") && !form_->WindowBusy; },
                        kRealServerWaitMs))
        << Said();
    form_->FTPView->ClearSelection();
    for (int i = 0; i < form_->FTPView->Count(); ++i)
        if (form_->FTPView->Data(i) == "tree" || form_->FTPView->Data(i) == "linkdir")
            form_->FTPView->SetSelected(i, true);
    ASSERT_EQ(form_->FTPView->SelectedCount(), 2);
    Mark();
    form_->Delete1Click();
    ASSERT_TRUE(Settled()) << Said();

    auto gone = [](const fs::path& path) { return !fs::exists(fs::symlink_status(path)); };
    EXPECT_TRUE(gone(top_ / "tree")) << Said();
    EXPECT_TRUE(gone(top_ / "linkdir")) << Said();
    for (const char* kept : {"full/inner.txt", "a.txt", "d1"})
        EXPECT_TRUE(fs::exists(top_ / kept)) << kept;
    const QString base = QString::fromStdString(remoteTop_) + "/";
    EXPECT_TRUE(dialogs_.Messages.contains("Delete the selected entries?"));
    EXPECT_EQ(dialogs_.Messages.filter("is not empty").size(), 1) << Said();
    EXPECT_TRUE(dialogs_.Messages.filter("is not empty")
                    .value(0)
                    .startsWith("The directory \"" + base + "tree\""));
    // Every directory goes after everything in it, and each name is in the log.
    const QStringList walked =
        Since().filter(QRegularExpression("^  (Deleting file|Removing directory) "));
    QStringList paths;
    for (const QString& line : walked)
        paths << line.section(' ', 4);
    for (const char* inside : {"tree/.hidden", "tree/up", "tree/sub/y.txt", "tree/sub/deeper/x.bin",
                               "tree/sub/deeper", "tree/sub", "tree/empty", "tree"})
        EXPECT_TRUE(paths.contains(base + inside)) << inside << "\n" << Said();
    for (qsizetype i = 0; i < walked.size(); ++i) {
        if (!walked[i].startsWith("  Removing directory ")) continue;
        for (qsizetype later = i + 1; later < walked.size(); ++later)
            EXPECT_FALSE(paths[later].startsWith(paths[i] + "/")) << paths[later].toStdString();
    }
    // Back where it began, which shows what is left.
    EXPECT_EQ(form_->FTPPath->currentText(), QString::fromStdString(top_.filename().string()));
    EXPECT_TRUE(Captions().contains("full"));
    EXPECT_FALSE(Captions().contains("tree"));
}

// vsftpd keeps names as bytes: a Latin-1 name is shown decoded and deleted by its bytes.
TEST_P(RemoteOperations, ALatinOneNameIsDeletedByItsBytes) {
    if (GetParam().Account.Label.rfind("vsftpd", 0) != 0)
        GTEST_SKIP() << "pyftpdlib decodes names as UTF-8";
    // The byte E9 is é in Latin-1; followed by a dot it is not valid UTF-8, so the name cannot be
    // read as UTF-8.
    const std::string latin1 = "caf\xE9.txt";
    tern::test::WriteFile(top_ / latin1, "x");
    // SetUp hands over only what Fill made. This file is written later and needs its own call.
    tern::test::HandOver(GetParam().Account, top_ / latin1);
    // The file appeared after the window had read the directory, so the list has to be refreshed
    // before the row can be selected.
    QTest::keyClick(form_->FTPView->ActiveView(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return Captions().contains(QString::fromLatin1("caf\xE9.txt")); },
                        kRealServerWaitMs))
        << Said();
    // The caption is matched as text, so é is written here in UTF-8 as two bytes, while the name
    // on the disk holds one. Deleting by the shown text would therefore ask for a file that does
    // not exist.
    Select({"caf\xC3\xA9.txt"});
    Mark();
    QTest::mouseClick(form_->Button13, Qt::LeftButton);
    ASSERT_TRUE(Settled()) << Said();
    EXPECT_FALSE(fs::exists(top_ / latin1));
    EXPECT_FALSE(Captions().contains(QString::fromLatin1("caf\xE9.txt")));
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoteOperations,
                         ::testing::ValuesIn(tern::test::TransferVariants()),
                         tern::test::VariantName);

class RemoteCommands : public ConnectedWindow {};

// A Delete cut short by the end of the session leaves nothing behind for the next
// session's single Remove Directory to act on.
TEST_F(RemoteCommands, ASessionCutDuringADeleteLeavesNothingForALaterRemoveDirectory) {
    // The file goes first, then RMD /d1 is left without an answer, so d2 is still queued when the
    // session dies.
    ScriptedFtpServer first(
        Join({Login(),
              Listing("/", UnixLine('d', "512", "d1") + UnixLine('d', "512", "d2") +
                               UnixLine('-', "1", "a")),
              {{"DELE /a", {"250 Deleted\r\n"}},
               // A time-out ends the session with no completion
               // that would drain the queue.
               {"RMD /d1", {}, ScriptStep::Then::Hang}}}));
    // The 250 to RMD d3 is the moment of danger: a completion handler that found d2 still queued
    // would send RMD /d2 in this session. The script expects a listing there instead.
    ScriptedFtpServer second(Join({Login(),
                                   Listing("/", UnixLine('d', "512", "d3")),
                                   {{"RMD d3", {"250 Removed\r\n"}}},
                                   Listing("/", ""),
                                   Quit()}));
    Start({Bookmark("S", first.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;"),
           Bookmark("T", second.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    // Shortened so that the unanswered RMD ends the session quickly. It is put back before the
    // second connection, which should not be cut by it.
    form_->Ftp1.ReplyTimeOut = 1;
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    form_->FTPView->SetSelected(0, true);
    form_->FTPView->SetSelected(1, true);
    form_->FTPView->SetSelected(2, true);
    form_->Delete1Click();
    // The list of servers coming back shows that the time-out has closed the session.
    ASSERT_TRUE(WaitForServerList()) << Said();
    form_->Ftp1.ReplyTimeOut = TOrcaFtp::kDefaultReplyTimeOut;

    DoubleClick("T");
    ASSERT_TRUE(WaitForListing()) << Said();
    form_->FTPView->SetSelected(0, true);
    QTest::mouseClick(form_->RmDirFTPBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return second.Received().size() >= 10 && !form_->Ftp1.Busy; },
                        kScriptedWaitMs))
        << Said();
    // The condition is never true, so this waits the full 200 ms and gives a stray command time to
    // reach the server. The result is ignored, as it can only be false.
    WaitFor([] { return false; }, 200);
    for (const std::string& command : second.Received())
        EXPECT_NE(command, "RMD /d2") << Said();
    EXPECT_TRUE(second.Mismatches().empty()) << second.Mismatches().front();
}

TEST_F(RemoteCommands, TheCommandBarKeepsItsHistoryAndSendsRawLines) {
    // The five commands the bar has to send, in order. The line with a break in it has no step
    // here, so sending any part of it would be a mismatch.
    ScriptedFtpServer server(Join({Login(),
                                   Listing("/", ""),
                                   {{"NOOP", {"200 NOOP ok\r\n"}},
                                    {"NOOP", {"200 NOOP again\r\n"}},
                                    {"SITE HELP", {"214 Help\r\n"}},
                                    {"NOOP", {"200 NOOP a third time\r\n"}},
                                    {"pass secret", {"500 Not now\r\n"}}},
                                   Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_FALSE(form_->Panel17->isVisible());
    form_->CustomCommand1->trigger();
    EXPECT_TRUE(form_->Panel17->isVisible());
    EXPECT_TRUE(form_->CustomCommand1->isChecked());
    QComboBox* box = form_->cbCmd;
    // Clears only the text and then types like a user; the item selected in the list is a separate
    // state, on which the history rule below depends.
    auto type = [&](const QString& text) {
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), text);
    };
    auto history = [&] {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    };
    type("NOOP");
    QTest::mouseClick(form_->SpeedButton5, Qt::LeftButton);
    // The same text with its item selected: sent again, not added again.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    type("SITE HELP");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // Typed again while another item is selected: added again.
    type("NOOP");
    QTest::mouseClick(form_->SpeedButton5, Qt::LeftButton);
    type("pass secret");
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // Replies come in the order of the commands, so once the last one is logged the earlier ones
    // can be checked without waiting.
    ASSERT_TRUE(WaitFor([&] { return LogLines().contains("500 Not now"); }, kScriptedWaitMs))
        << Said();
    // Five commands sent, four entries. Text is compared with the selected item only, not with the
    // whole list: the second NOOP adds nothing, while the third follows SITE HELP and is added
    // again.
    EXPECT_EQ(history(), (QStringList{"NOOP", "SITE HELP", "NOOP", "pass secret"}));
    for (const char* reply : {"200 NOOP ok", "200 NOOP again", "214 Help", "200 NOOP a third time"})
        EXPECT_TRUE(LogLines().contains(reply)) << reply;
    // The command is typed in lower case, so the masking cannot depend on upper case PASS. Eight
    // stars stand for a word of six letters, so the log does not give away its length.
    EXPECT_TRUE(LogLines().contains("pass ********"));
    EXPECT_FALSE(form_->Log->toPlainText().contains("secret"));
    // A line break never goes out, and says so.
    type("");
    // Put in with setText so that the break is part of the text. Sent as it is, it could be read
    // by a server as two commands, NOOP and DELE x.
    box->lineEdit()->setText("NOOP\nDELE x");
    QTest::mouseClick(form_->SpeedButton5, Qt::LeftButton);
    EXPECT_TRUE(LogLines().contains("Not sent: a command cannot hold a line break"));
    // Nothing was sent, so no reply will come to take an hourglass away; none may be left.
    EXPECT_EQ(platform::ui::ScreenCursor(), platform::ui::CursorShape::Default);

    // The same action that opened the bar closes it and loses its tick.
    form_->CustomCommand1->trigger();
    EXPECT_FALSE(form_->Panel17->isVisible());
    EXPECT_FALSE(form_->CustomCommand1->isChecked());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST_F(RemoteCommands, ChangeDirectoryOffersTheCurrentDirectorysName) {
    // The second CWD is relative, so taking the offered name goes one level deeper, to
    // /pub/linux/linux, and does not stay in /pub/linux.
    ScriptedFtpServer server(Join({Login(),
                                   Listing("/", ""),
                                   {{"CWD /pub/linux", {"250 Ok\r\n"}}},
                                   Listing("/pub/linux", ""),
                                   {{"CWD linux", {"250 Ok\r\n"}}},
                                   Listing("/pub/linux/linux", ""),
                                   Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    dialogs_.Answers["Change Directory"] = "/pub/linux";
    form_->ChandDirect1Click();
    // Each level entered adds one entry to the path list, so its length shows which directory has
    // been reached: 4 for /pub/linux, 5 for the one below it.
    ASSERT_TRUE(
        WaitFor([&] { return PathItems().size() == 4 && !form_->Ftp1.Busy; }, kScriptedWaitMs))
        << Said();
    dialogs_.Answers["Change Directory"] = "linux"; // what is offered, taken as it is
    form_->ChandDirect1Click();
    ASSERT_TRUE(
        WaitFor([&] { return PathItems().size() == 5 && !form_->Ftp1.Busy; }, kScriptedWaitMs))
        << Said();
    // An assertion, not an expectation, because the next line indexes the prompt before the last
    // one. At the root there is no name to offer, so that prompt was empty; the one after it
    // offered the last part of /pub/linux.
    ASSERT_GE(dialogs_.Prompts.size(), 2u);
    EXPECT_EQ(dialogs_.Prompts[dialogs_.Prompts.size() - 2].Offered, "");
    EXPECT_EQ(dialogs_.Prompts.back().Offered, "linux");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

} // namespace
