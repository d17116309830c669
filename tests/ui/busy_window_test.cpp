// The real window, offscreen, against the scripted server, while a transfer holds the server
// and where the server ends a session: questions in front of the progress window with the
// focus, what is off and what the status bar says, every delete asking first, and what a
// session cut short leaves.

#include "dialogs/overwrite_prompt.h"
#include "platform/ui/message_boxes.h"
#include "tests/support/file_contents.h"
#include "tests/ui/connected_window.h"
#include "tests/ui/window_scripts.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tern::test::ConnectedWindow;
using tern::test::Download;
using tern::test::Join;
using tern::test::kScriptedWaitMs;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::ReadFile;
using tern::test::Script;
using tern::test::ScriptedFtpServer;
using tern::test::ScriptStep;
using tern::test::UnixLine;
using tern::test::WaitFor;
using tern::test::WriteFile;
using Then = ScriptStep::Then;
using Data = ScriptStep::Data;

using tern::test::kTern;

// A download of path that stops after `first` bytes until the test sends NOOP; then the
// rest, the final reply and NOOP's own, in the order the commands went. With cut, the
// server closes the session at NOOP instead.
Script HeldDownload(const std::string& path, const std::string& bytes, std::size_t first,
                    bool cut = false) {
    Script script{{"TYPE I", {"200 Ok\r\n"}},
                  {"PORT *", {"200 Ok\r\n"}},
                  {"RETR " + path,
                   {"150 Opening (" + std::to_string(bytes.size()) + " bytes)\r\n"},
                   Then::Continue,
                   Data::Open},
                  {"", {}, Then::Continue, Data::Send, bytes.substr(0, first)}};
    if (cut) {
        script.push_back({"NOOP", {}, Then::Close});
        return script;
    }
    return Join({script,
                 {{"NOOP", {}},
                  {"", {}, Then::Continue, Data::Send, bytes.substr(first)},
                  {"", {}, Then::Continue, Data::Close},
                  {"", {"226 Done\r\n", "200 NOOP ok\r\n"}}}});
}

class BusyWindow : public ConnectedWindow {
protected:
    void SetUp() override {
        ConnectedWindow::SetUp();
        ASSERT_TRUE(local_.isValid());
    }

    // Connected to server, in a local directory of the test's own.
    void Connect(ScriptedFtpServer& server, const std::string& more = {}) {
        Start({Bookmark("S", server.Port(), kTern + more) +
               "LocalDir=" + local_.path().toStdString() + ";"});
        DoubleClick("S");
        ASSERT_TRUE(WaitForListing()) << Said();
    }

    // The download has started and waits for the test's NOOP.
    bool Held(ScriptedFtpServer& server, const std::string& retr) {
        return WaitFor(
            [&] {
                const std::vector<std::string> received = server.Received();
                return std::find(received.begin(), received.end(), retr) != received.end() &&
                       !form_->Progress.isNull() && form_->Ftp1.BytesTransferred > 0;
            },
            kScriptedWaitMs);
    }

    QLabel* Held() const { return form_->findChild<QLabel*>("HeldStatus"); }

    // What a question looked like as the user met it.
    struct Met {
        QString Text;
        bool OnTop = false, Focused = false, ProgressShown = false, NoByDefault = false;
    };
    static Met Meet(QDialog* dialog, const QString& text, TForm1* form) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        return {text, dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                QApplication::activeWindow() == dialog &&
                    dialog->isAncestorOf(QApplication::focusWidget()),
                form->Progress && form->Progress->isVisible(),
                box && box->defaultButton() == box->button(QMessageBox::No)};
    }

    QTemporaryDir local_;
};

// The overwrite prompt and the exit question, while the always-on-top progress window
// shows: above it, with the focus (and the exit question's default keeps the transfer).
TEST_F(BusyWindow, QuestionsDuringATransferComeAboveTheProgressWindowWithTheFocus) {
    WriteFile(local_.path().toStdString() + "/b.bin", "old");
    ScriptedFtpServer server(
        Join({Login(), Listing("/", UnixLine('-', "3", "a.bin") + UnixLine('-', "10", "b.bin")),
              Download("/a.bin", "abc"), HeldDownload("/b.bin", "0123456789", 4), Quit()}));
    Connect(server);
    std::vector<Met> met;
    QObject::disconnect(&answerer_, nullptr, nullptr, nullptr);
    QPointer<QWidget> answered;
    answerer_.callOnTimeout([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered || !modal->isActiveWindow()) return;
        answered = modal;
        if (auto* prompt = dynamic_cast<TFReWrite*>(modal)) {
            met.push_back(Meet(prompt, "overwrite", form_.get()));
            QTimer::singleShot(0, prompt->BitBtn1,
                               [prompt] { QTest::mouseClick(prompt->BitBtn1, Qt::LeftButton); });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            met.push_back(Meet(box, box->text(), form_.get()));
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        }
    });
    SelectIn(form_->FTPView, {"a.bin", "b.bin"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(Held(server, "RETR /b.bin")) << Said();
    form_->close();
    EXPECT_TRUE(form_->isVisible());
    form_->Ftp1.SendCommand("NOOP");
    ASSERT_TRUE(
        WaitFor([&] { return !form_->WindowBusy && form_->Progress.isNull(); }, kScriptedWaitMs))
        << Said();
    EXPECT_EQ(ReadFile(local_.path().toStdString() + "/b.bin"), "0123456789");
    ASSERT_EQ(met.size(), 2u) << Said();
    EXPECT_EQ(met[0].Text, "overwrite");
    EXPECT_EQ(met[1].Text, "A transfer or command is still running. Stop it and exit?");
    EXPECT_TRUE(met[1].NoByDefault);
    for (const Met& question : met) {
        SCOPED_TRACE(question.Text.toStdString());
        EXPECT_TRUE(question.ProgressShown);
        EXPECT_TRUE(question.OnTop);
        EXPECT_TRUE(question.Focused);
    }
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// What a transfer keeps the server from doing is off, the status bar says why, and what
// cannot be switched off (the list itself, its keys, a command called all the same) sends
// nothing and asks nothing; all of it comes back when the transfer ends.
TEST_F(BusyWindow, ATransferHoldsTheServersCommandsAndTheStatusBarSaysWhy) {
    ScriptedFtpServer server(
        Join({Login(), Listing("/", UnixLine('d', "512", "sub") + UnixLine('-', "10", "big.bin")),
              HeldDownload("/big.bin", "0123456789", 4), Quit()}));
    Connect(server);
    WriteFile(local_.path().toStdString() + "/up.txt", "u");
    form_->RefreshLocalFiles();
    SelectIn(form_->lvLoc, {"up.txt"});
    SelectIn(form_->FTPView, {"big.bin"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(Held(server, "RETR /big.bin")) << Said();

    const std::vector<QWidget*> buttons{
        form_->MkDirFTPBtn,  form_->RmDirFTPBtn,  form_->Button12,     form_->Button13,
        form_->SpeedButton1, form_->SpeedButton2, form_->FTPOneLevelUp};
    const std::vector<QAction*> entries{form_->Makedirectory2,
                                        form_->MakeDirectory3,
                                        form_->RemoveDirectory3,
                                        form_->RemoveDirectory4,
                                        form_->RenameFile3,
                                        form_->RenameFile4,
                                        form_->Delete1,
                                        form_->DeleteServerFile1,
                                        form_->ChandDirect1,
                                        form_->DownloadSelectedFiles1,
                                        form_->DownloadSelectedFiles2,
                                        form_->UploadSelectedFiles2};
    SelectIn(form_->FTPView, {"sub"});
    for (QWidget* button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    for (QAction* entry : entries)
        EXPECT_FALSE(entry->isEnabled()) << entry->objectName().toStdString();
    ASSERT_NE(Held(), nullptr);
    EXPECT_TRUE(Held()->isVisible());
    EXPECT_EQ(Held()->text(), "Server commands wait for this transfer");
    EXPECT_EQ(Held()->toolTip(),
              "Browsing the server, other transfers and the server's commands "
              "are off until this transfer ends; Stop Transfer or Cancel ends it.");

    const std::size_t sent = server.Received().size();
    const struct {
        const char* name;
        std::function<void()> attempt;
    } attempts[] = {
        {"double-click on a directory", [&] { DoubleClick("sub"); }},
        {"Enter", [&] { QTest::keyClick(form_->FTPView->ActiveView(), Qt::Key_Return); }},
        {"F5", [&] { QTest::keyClick(form_->FTPView->ActiveView(), Qt::Key_F5); }},
        {"Make Directory", [&] { form_->MkDirFTPBtnClick(); }},
        {"Remove Directory", [&] { form_->RmDirFTPBtnClick(); }},
        {"Rename", [&] { form_->Button12Click(); }},
        {"Delete", [&] { form_->Delete1Click(); }},
        {"a second download", [&] { form_->SpeedButton2Click(); }},
        {"an upload", [&] { form_->SpeedButton1Click(); }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        attempt.attempt();
        WaitFor([] { return false; }, 100);
        EXPECT_EQ(server.Received().size(), sent);
        EXPECT_TRUE(dialogs_.Prompts.empty());
        EXPECT_TRUE(dialogs_.Messages.isEmpty());
        EXPECT_TRUE(Held()->isVisible());
    }

    form_->Ftp1.SendCommand("NOOP");
    ASSERT_TRUE(
        WaitFor([&] { return !form_->WindowBusy && form_->Progress.isNull(); }, kScriptedWaitMs))
        << Said();
    EXPECT_FALSE(Held()->isVisible());
    SelectIn(form_->FTPView, {"big.bin"});
    for (QWidget* button : buttons) {
        if (button == form_->RmDirFTPBtn) continue; // a file is selected
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    }
    EXPECT_TRUE(form_->ChandDirect1->isEnabled());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A server that ends the session in the middle of a listing or of a tree download: the
// progress window goes, the window says what happened and offers to connect again, which
// logs in anew and lists the directory it was in.
TEST_F(BusyWindow, ASessionTheServerEndsMidwayIsToldWithAWayBack) {
    const std::string body = UnixLine('d', "512", "sub") + UnixLine('-', "10", "big.bin");
    const Script login = Join({Login(), {{"CWD /", {"250 Ok\r\n"}}}});
    struct Row {
        const char* Name;
        Script Conversation;
        bool Reconnect;
        QString Said;
    };
    const Row rows[] = {
        {"a listing",
         Join({login,
               {{"PWD", {"257 \"/\" is current\r\n"}},
                {"TYPE A", {"200 Type set\r\n"}},
                {"PORT *", {"200 Port ok\r\n"}},
                {"LIST", {"150 Here it comes\r\n"}, Then::Continue, Data::Open},
                {"", {}, Then::Continue, Data::Send, UnixLine('-', "1", "half")},
                {"", {}, Then::Close}}}),
         false, "The server 127.0.0.1 closed the connection while the directory was being listed."},
        {"a tree download",
         Join({login, Listing("/", body), HeldDownload("/big.bin", "0123456789", 4, true)}), true,
         "The server 127.0.0.1 closed the connection during the download of big.bin."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        ScriptedFtpServer server(row.Conversation, tern::test::Loopback::V4, 2);
        form_.reset();
        dialogs_ = {};
        dialogs_.Answers["Connection closed"] =
            row.Reconnect ? std::optional<QString>("Yes") : std::nullopt;
        Start({Bookmark("S", server.Port(), kTern + "InitialDir=/;") +
               "LocalDir=" + local_.path().toStdString() + ";"});
        DoubleClick("S");
        if (row.Reconnect) {
            ASSERT_TRUE(WaitForListing()) << Said();
            SelectIn(form_->FTPView, {"sub", "big.bin"});
            QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
            ASSERT_TRUE(Held(server, "RETR /big.bin")) << Said();
            form_->Ftp1.SendCommand("NOOP");
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                return dialogs_.Messages.contains(row.Said + "\n\nConnect again?") &&
                       form_->Progress.isNull() && !form_->WindowBusy;
            },
            kScriptedWaitMs))
            << Said();
        EXPECT_TRUE(LogLines().contains(row.Said)) << Said();
        if (!row.Reconnect) {
            ExpectServerListState();
            continue;
        }
        // Logged in again, in the directory the tree began in.
        ASSERT_TRUE(WaitForListing()) << Said();
        EXPECT_EQ(Captions(), (QStringList{"sub", "big.bin"}));
        const std::vector<std::string> received = server.Received();
        EXPECT_EQ(std::count(received.begin(), received.end(), "USER tern"), 2);
    }
}

// Every delete asks first and names what would go, No the default; No sends nothing.
TEST_F(BusyWindow, EveryDeleteAsksNamingTheEntryOrTheCount) {
    ScriptedFtpServer server(
        Join({Login(),
              Listing("/", UnixLine('d', "512", "d") + UnixLine('d', "512", "e") +
                               UnixLine('-', "1", "a") + UnixLine('-', "1", "b") +
                               UnixLine('-', "1", "c") + UnixLine('l', "1", "l -> a")),
              Quit()}));
    Connect(server);
    dialogs_.Answers[platform::ui::ApplicationTitle()] = std::nullopt;
    QStringList details;
    dialogs_.WhileMessageShown = [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box->informativeText() +
               (box->defaultButton() == box->button(QMessageBox::No) ? "" : " (Yes by default)");
    };
    const struct {
        std::initializer_list<const char*> Selected;
        const char* Details;
    } rows[] = {
        {{"a"}, "Delete the file \"a\" from the server?"},
        {{"l -> a"}, "Delete the link \"l\" from the server?"},
        {{"d"}, "Delete the directory \"d\" from the server?"},
        {{"a", "b", "c", "d", "e"}, "Delete 3 files and 2 directories from the server?"},
        {{"a", "l -> a", "d"}, "Delete 1 file, 1 link and 1 directory from the server?"},
    };
    const std::size_t sent = server.Received().size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Details);
        SelectIn(form_->FTPView, row.Selected);
        dialogs_.Messages.clear();
        dialogs_.SeenWithMessages.clear();
        form_->Delete1Click();
        EXPECT_EQ(dialogs_.Messages, QStringList{"Delete the selected entries?"});
        EXPECT_EQ(dialogs_.SeenWithMessages, QStringList{row.Details});
    }
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(server.Received().size(), sent);
    EXPECT_FALSE(form_->WindowBusy);
}

// A delete walking a directory holds the server as a transfer does, and Stop Transfer ends
// it once the command being answered is done: nothing more goes, and the pane lists the
// directory it began in.
TEST_F(BusyWindow, StopTransferStopsADeleteAfterTheCommandBeingAnswered) {
    const std::string top = UnixLine('d', "512", "t");
    ScriptedFtpServer server(Join(
        {Login(),
         Listing("/", top),
         {{"RMD /t", {"550 Directory not empty\r\n"}},
          {"DELE /t", {"550 Is a directory\r\n"}},
          {"CWD /t", {"250 Ok\r\n"}}},
         // Hidden files too, by LIST, which shows links as links.
         Listing("/t", UnixLine('-', "1", "a") + UnixLine('-', "1", "b") + UnixLine('-', "1", "c"),
                 "LIST -a"),
         {{"DELE /t/a", {}},
          {"NOOP", {"250 Deleted\r\n", "200 NOOP ok\r\n"}},
          {"CWD /", {"250 Ok\r\n"}}},
         Listing("/", top),
         Quit()}));
    Connect(server);
    SelectIn(form_->FTPView, {"t"});
    form_->Delete1Click();
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<std::string> received = server.Received();
            return std::find(received.begin(), received.end(), "DELE /t/a") != received.end();
        },
        kScriptedWaitMs))
        << Said();
    EXPECT_TRUE(dialogs_.Messages.contains(
        "The directory \"/t\" is not empty, so the server did not remove it (550 Directory not "
        "empty).\n\nDelete it with everything in it?"));
    EXPECT_FALSE(form_->MkDirFTPBtn->isEnabled());
    EXPECT_EQ(Held()->text(), "Server commands wait for this delete");
    EXPECT_EQ(form_->findChild<QLabel*>("TransferStatus")->text(), "Deleting a");
    ASSERT_TRUE(form_->Button4->isEnabled());
    QTest::mouseClick(form_->Button4, Qt::LeftButton);
    form_->Ftp1.SendCommand("NOOP");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_TRUE(LogLines().contains("Delete stopped")) << Said();
    EXPECT_TRUE(LogLines().contains("  Deleting file /t/a"));
    EXPECT_EQ(Captions(), QStringList{"t"});
    EXPECT_FALSE(Held()->isVisible());
    EXPECT_TRUE(form_->MkDirFTPBtn->isEnabled());
    for (const std::string& command : server.Received())
        EXPECT_NE(command, "DELE /t/b");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// The bookmark being connected to stays, said why; another one goes once asked.
TEST_F(BusyWindow, ABookmarkIsNotDeletedWhileItIsBeingConnectedTo) {
    ScriptedFtpServer server(std::vector<ScriptStep>{{"", {}, Then::Hang}});
    Start({Bookmark("S", server.Port(), kTern), Bookmark("T", 1, kTern)});
    DoubleClick("S");
    ASSERT_TRUE(WaitFor([&] { return form_->Ftp1.Busy; }, kScriptedWaitMs));
    SelectIn(form_->FTPView, {"S", "T"});
    form_->Delete1Click();
    EXPECT_EQ(dialogs_.Messages,
              QStringList{"\"S\" is being connected to, so it cannot be deleted now. Disconnect "
                          "first, or wait until the connection has ended."});
    EXPECT_EQ(form_->Servers.size(), 2u);
    // No other bookmark either: the list stays as it is while a connection is made from it.
    SelectIn(form_->FTPView, {"T"});
    form_->Delete1Click();
    EXPECT_EQ(dialogs_.Messages.back(),
              "The server list cannot be changed while a connection is made from it. "
              "Disconnect first, or wait until the connection has ended.");
    EXPECT_EQ(form_->Servers.size(), 2u);
    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList()) << Said();
    SelectIn(form_->FTPView, {"T"});
    form_->Delete1Click();
    EXPECT_EQ(dialogs_.Messages.back(), "Delete the selected entries?");
    ASSERT_EQ(form_->Servers.size(), 1u);
    EXPECT_EQ(Captions(), QStringList{"S"});
}

} // namespace
