// The keys of the real main window, offscreen, pressed on the focused widget: moving
// about both panes, refreshing, deleting and renaming with their prompts, the menus'
// mnemonics, F1 and Ctrl+Q, Enter in the command box; a key never does what its disabled
// button could not, and offers what the mouse finds.

#include "app/local_files.h"
#include "app/main_form.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/help_window.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/modal_answers.h"
#include "tests/ui/transfer_setting.h"
#include "tests/ui/window_scripts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using tern::test::ScriptedFtpServer;
using tern::test::ScriptStep;
using tern::test::WaitFor;
using Then = ScriptStep::Then;
using Data = ScriptStep::Data;
using tern::test::Join;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Script;

// The upper limit for one wait, in milliseconds. WaitFor returns as soon as its condition holds,
// so a generous limit costs time only when a test fails.
constexpr int kWaitMs = 10000;

// What a modal dialog showed before it was answered.
struct Seen {
    // Stays false if no dialog took this answer. The texts are then empty too, which the tests
    // that expect no question rely on.
    bool Shown = false;
    QString Caption, Text, Input;
    // Filled for a QMessageBox only; the input prompt is a dialog of another kind.
    QMessageBox::StandardButtons Buttons;
};

// Answers modal dialogs in the order they come up, each with the next answer queued.
class ModalAnswers {
public:
    ModalAnswers() {
        // A modal dialog runs an event loop of its own inside the key press that opened it, so the
        // test cannot act until it closes. The timer fires in that inner loop as well, and the
        // answer is given from there.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }

    // The returned Seen is read after the key press. The button must be one that the expected box
    // has, since it is looked up in the box when the answer is given.
    std::shared_ptr<Seen> Box(QMessageBox::StandardButton button) {
        // The button is captured by value because the answer runs long after Box has returned.
        return Next([button](QWidget* dialog) {
            // Anything else came up unasked: it is turned down, and Seen tells.
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                QTest::mouseClick(box->button(button), Qt::LeftButton);
            else if (auto* other = qobject_cast<QDialog*>(dialog))
                other->reject();
        });
    }
    // The input prompt: typed, then "&Ok".
    std::shared_ptr<Seen> Input(const QString& typed) {
        return Next([typed](QWidget* dialog) {
            auto* input = dialog->findChild<QLineEdit*>("Input");
            // The field comes up with a text in it, such as the old name when renaming. Without
            // clearing it, the typed text would be added to that.
            input->clear();
            QTest::keyClicks(input, typed);
            QTest::mouseClick(dialog->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        });
    }

private:
    // The test and the queue share the Seen, so Tick can fill it in even if the test has let go of
    // its pointer, and the test can read it after the queue has dropped the entry.
    std::shared_ptr<Seen> Next(std::function<void(QWidget*)> answer) {
        auto seen = std::make_shared<Seen>();
        queue_.push_back({seen, std::move(answer)});
        return seen;
    }

    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        // With nothing queued, a dialog is left open and unanswered. With no dialog up, the queued
        // answer waits for a later tick.
        if (queue_.empty() || modal == nullptr || !modal->isVisible()) return;
        // The entry leaves the queue before it is used. A click may bring up the next dialog at
        // once, and a tick within that dialog must find the next answer, not this one again.
        auto [seen, answer] = std::move(queue_.front());
        queue_.pop_front();
        seen->Shown = true;
        // All that the dialog shows is noted before the answer, because answering closes it and
        // may destroy it.
        seen->Caption = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen->Text = box->text();
            seen->Buttons = box->standardButtons();
        }
        // These two are found by object name. A dialog without such children leaves the fields as
        // they are, so a message box keeps the text taken above.
        if (auto* prompt = modal->findChild<QLabel*>("Prompt")) seen->Text = prompt->text();
        if (auto* input = modal->findChild<QLineEdit*>("Input")) seen->Input = input->text();
        answer(modal);
    }

    QTimer timer_;
    std::deque<std::pair<std::shared_ptr<Seen>, std::function<void(QWidget*)>>> queue_;
};

// Creates an empty file, or empties one that is already there. The tests that use it look at names
// only.
void WriteFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The captions come in row order, so an index in this list is also a row of the view. Select and
// ClickOn depend on that.
QStringList Captions(const platform::ui::ListView* list) {
    QStringList captions;
    for (int i = 0; i < list->Count(); ++i)
        captions << list->Caption(i);
    return captions;
}

void Select(platform::ui::ListView* list, const char* caption) {
    // Afterwards the given item alone is selected, or nothing at all for a null caption.
    list->ClearSelection();
    if (caption == nullptr) return;
    // indexOf gives -1 for a caption that is not there, which the check below turns into a failure
    // naming it. Of two equal captions the first row is taken.
    const int row = static_cast<int>(Captions(list).indexOf(caption));
    ASSERT_GE(row, 0) << caption;
    list->SetSelected(row, true);
}

// The key goes where the user's would: to the widget holding the focus, in the active
// window (offscreen, a closed dialog hands the activation back to no one).
void Focus(QWidget* target) {
    // A dialog just closed may take a moment to hand the focus back under load.
    ASSERT_TRUE(QTest::qWaitFor(
        [target] {
            // Activation and focus are asked for again on each try, since a request made while a
            // dialog is still closing may come to nothing.
            target->window()->activateWindow();
            target->setFocus(Qt::OtherFocusReason);
            return QApplication::focusWidget() == target;
        },
        5000));
}

// The key is delivered before this returns, and so is a modal dialog that it opens, with its
// answer. A test can therefore read its Seen right after Press.
void Press(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Focus(target);
    QTest::keyClick(target, key, modifiers);
}

QAbstractItemView* Shown(const platform::ui::ListView* list) {
    // Asked for at each use and not kept, because a change of the view style can put another view
    // in front.
    return list->ActiveView();
}

// The popup menu once it is up; nullptr if none opens.
QMenu* OpenMenu() {
    QMenu* open = nullptr;
    // The result of the wait is not needed: open is null exactly when the time ran out. A popup of
    // another kind, such as a combo box's list, also leaves it null and the wait goes on.
    WaitFor(
        [&] {
            open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return open != nullptr;
        },
        kWaitMs);
    return open;
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept so that TearDown can go back. The tests change the working directory of the whole
        // process, which would otherwise stay in a temporary directory that is about to be
        // deleted.
        startDir_ = WorkingDirectory();
        ASSERT_TRUE(base_.isValid() && appDir_.isValid() && configDir_.isValid());
        // Set before the window is made, so that it uses the temporary directory and not the
        // settings of the user who runs the tests.
        qputenv("XDG_CONFIG_HOME", configDir_.path().toUtf8());
        tern::test::KeepTransfersOnBrowsingConnection(configDir_.path());
        // The temporary path may lead through a symbolic link. The tests compare root with
        // QDir::currentPath(), which reports the resolved path, so root has to be resolved too.
        root = QDir(base_.path()).canonicalPath();
        ASSERT_EQ(::chdir(QFile::encodeName(root).constData()), 0);
    }
    void TearDown() override {
        // The timer stops first, so that it cannot click on something while the window is being
        // taken down. The window goes before the directories it works in.
        answers.reset();
        form.reset();
        ASSERT_EQ(::chdir(startDir_.constData()), 0);
    }

    // The window, over a server file of these bookmarks if there are any.
    void Start(const std::vector<std::string>& bookmarks = {}) {
        // Without bookmarks the server file is left alone, so a second Start in one test reads
        // what the first window saved.
        if (!bookmarks.empty()) {
            std::ofstream file((appDir_.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
            for (const std::string& line : bookmarks)
                file << line << "\r\n";
        }
        // The new window is built before the assignment destroys an old one. A test that restarts
        // has to reset form first, or two windows exist for a moment.
        form = std::make_unique<TForm1>(appDir_.path().toStdString());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QString Here() const { return form->dlbx->Directory(); }
    // Directories are included and the names sorted, so the expected lists in the tests must be in
    // name order as well.
    QStringList OnDisk() const {
        return QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString root;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<ModalAnswers> answers = std::make_unique<ModalAnswers>();

private:
    QByteArray startDir_;
    QTemporaryDir base_, appDir_, configDir_;
};

TEST_F(Keyboard, LocalPaneOpensAndGoesUpFromTheListAndTheDirectoryColumn) {
    ASSERT_TRUE(QDir(root).mkpath("a/b"));
    WriteFile(root + "/file.txt");
    Start();
    struct Case {
        const char* label;
        const char* from; // under root
        const char* selected;
        bool directoryColumn;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Where the pane should be afterwards, relative to root; an empty text is root itself.
        // Backspace in "/a/b" leads to "/a", and Shift+Enter on "a" stays at "".
        const char* to;
    };
    for (const Case& c : {
             Case{"enter on a directory", "", "a", false, Qt::Key_Return, Qt::NoModifier, "/a"},
             Case{"keypad enter", "", "a", false, Qt::Key_Enter, Qt::KeypadModifier, "/a"},
             Case{"enter on a file", "", "file.txt", false, Qt::Key_Return, Qt::NoModifier, ""},
             Case{"shift enter", "", "a", false, Qt::Key_Return, Qt::ShiftModifier, ""},
             Case{"backspace", "/a/b", nullptr, false, Qt::Key_Backspace, Qt::NoModifier, "/a"},
             Case{"alt up", "/a/b", nullptr, false, Qt::Key_Up, Qt::AltModifier, "/a"},
             Case{"up alone moves in the list", "/a", "b", false, Qt::Key_Up, Qt::NoModifier, "/a"},
             Case{"backspace in the column", "/a/b", nullptr, true, Qt::Key_Backspace,
                  Qt::NoModifier, "/a"},
             Case{"alt up in the column", "/a", nullptr, true, Qt::Key_Up, Qt::AltModifier, ""},
         }) {
        SCOPED_TRACE(c.label);
        // Each case sets its own starting directory, so none depends on where the one before
        // ended.
        ASSERT_TRUE(form->dlbx->SetDirectory(root + c.from));
        Select(form->lvLoc, c.selected);
        Press(c.directoryColumn ? static_cast<QWidget*>(form->dlbx) : Shown(form->lvLoc), c.key,
              c.modifiers);
        EXPECT_EQ(Here(), root + c.to);
        // The process's working directory has to follow the pane, not just the path that the
        // window shows.
        EXPECT_EQ(QDir::currentPath(), root + c.to);
    }
}

TEST_F(Keyboard, F5ListsTheLocalPaneAgain) {
    Start();
    for (const bool directoryColumn : {false, true}) {
        SCOPED_TRACE(directoryColumn ? "directory column" : "file list");
        // Each round makes names of its own, so that the second cannot pass on what the first one
        // listed.
        const QString tag = directoryColumn ? "2" : "1";
        // Made behind the window's back, so only a new listing shows them.
        WriteFile(root + "/late" + tag + ".txt");
        ASSERT_TRUE(QDir(root).mkdir("later" + tag));
        // Makes sure that the pane does not show the new file by itself. Without this, the check
        // after F5 would prove nothing.
        ASSERT_FALSE(Captions(form->lvLoc).contains("late" + tag + ".txt"));
        Press(directoryColumn ? static_cast<QWidget*>(form->dlbx) : Shown(form->lvLoc), Qt::Key_F5);
        EXPECT_TRUE(Captions(form->lvLoc).contains("late" + tag + ".txt"));
        EXPECT_TRUE(Captions(form->lvLoc).contains("later" + tag));
        // One F5 must renew both halves of the local pane, the directory column too, whichever of
        // them has the focus.
        EXPECT_FALSE(form->dlbx->findItems("later" + tag, Qt::MatchExactly).isEmpty());
    }
}

TEST_F(Keyboard, DeleteAndF2RunTheLocalCommandsWithTheirPrompts) {
    Start();
    // NothingAsked means that no prompt may come up. The others say what the prompt is answered
    // with.
    enum Answer { NothingAsked, No, Yes, Renamed };
    struct Case {
        const char* label;
        bool directoryColumn;
        const char* selected;
        Qt::Key key;
        Answer answer;
        QStringList after;
    };
    const QStringList all{"a.txt", "b.txt", "dir"};
    for (const Case& c : {
             Case{"delete answered no", false, "b.txt", Qt::Key_Delete, No, all},
             Case{"delete answered yes", false, "b.txt", Qt::Key_Delete, Yes, {"a.txt", "dir"}},
             Case{"delete on a directory", false, "dir", Qt::Key_Delete, NothingAsked, all},
             Case{"delete in the column", true, "b.txt", Qt::Key_Delete, NothingAsked, all},
             Case{"f2", false, "a.txt", Qt::Key_F2, Renamed, {"b.txt", "c.txt", "dir"}},
             Case{"f2 in the column", true, "a.txt", Qt::Key_F2, NothingAsked, all},
         }) {
        SCOPED_TRACE(c.label);
        // Whatever the case before left is removed, so each starts from the same three entries.
        // rmdir takes empty directories only, which is enough for "dir".
        for (const QString& name : OnDisk())
            ASSERT_TRUE(QFileInfo(root + "/" + name).isDir() ? QDir(root).rmdir(name)
                                                             : QFile::remove(root + "/" + name));
        WriteFile(root + "/a.txt");
        WriteFile(root + "/b.txt");
        ASSERT_TRUE(QDir(root).mkdir("dir"));
        form->RefreshLocalFiles();
        Select(form->lvLoc, c.selected);
        // A new object for each case: an answer that the case before did not use would otherwise
        // be given to this case's dialog.
        answers = std::make_unique<ModalAnswers>();
        std::shared_ptr<Seen> seen;
        switch (c.answer) {
        // An answer is queued even where no prompt is expected. Should one come up, it is turned
        // down instead of holding the test, and Seen reports it.
        case NothingAsked:
        case No:
            seen = answers->Box(QMessageBox::No);
            break;
        case Yes:
            seen = answers->Box(QMessageBox::Yes);
            break;
        case Renamed:
            seen = answers->Input("c.txt");
            break;
        }
        Press(c.directoryColumn ? static_cast<QWidget*>(form->dlbx) : Shown(form->lvLoc), c.key);
        EXPECT_EQ(seen->Shown, c.answer != NothingAsked);
        if (c.answer == No || c.answer == Yes) {
            EXPECT_EQ(seen->Caption, "Confirm");
            EXPECT_EQ(seen->Text, "Are you sure you want to delete :b.txt ?");
        }
        if (c.answer == Renamed) {
            EXPECT_EQ(seen->Caption, "Rename");
            // The prompt offers the old name to be edited; the field is read before "c.txt" is
            // typed into it.
            EXPECT_EQ(seen->Input, "a.txt");
        }
        EXPECT_EQ(OnDisk(), c.after);
        QStringList shown = Captions(form->lvLoc);
        // The pane has an order of its own, which is not tested here. Sorting makes the list
        // comparable with the names in c.after.
        shown.sort();
        EXPECT_EQ(shown, c.after);
    }
}

std::string Bookmark(const std::string& name, int port) {
    // One line of the server file. The password is saved in it, so that connecting does not stop
    // at a password prompt.
    return "Name=" + name + ";Server=127.0.0.1;Port=" + std::to_string(port) +
           ";User=tern;Password=pw;Anonymous=0;SavePassword=1;";
}

TEST_F(Keyboard, DeleteOnTheServerListAsksFirstAndOnlyWhereTheButtonWould) {
    Start({Bookmark("One", 21), Bookmark("Two", 21)});
    struct Case {
        const char* label;
        const char* selected;
        bool busy;
        QMessageBox::StandardButton answer; // NoButton: nothing may be asked
        QStringList after;
    };
    // The order matters: the last case deletes "One", which the cases before it need, and the
    // restart below expects to find just "Two".
    for (const Case& c : {
             Case{"nothing selected", nullptr, false, QMessageBox::NoButton, {"One", "Two"}},
             Case{"while busy", "One", true, QMessageBox::NoButton, {"One", "Two"}},
             Case{"answered no", "One", false, QMessageBox::No, {"One", "Two"}},
             Case{"answered yes", "One", false, QMessageBox::Yes, {"Two"}},
         }) {
        SCOPED_TRACE(c.label);
        Select(form->FTPView, c.selected);
        // Busy covers the key press alone and is ended right after it, as the next case needs the
        // window idle again.
        if (c.busy) form->BeginBusy();
        answers = std::make_unique<ModalAnswers>();
        // Where nothing may be asked, Yes is queued on purpose. A prompt that came up after all
        // would then really delete, and the captions would show it.
        auto seen = answers->Box(c.answer == QMessageBox::NoButton ? QMessageBox::Yes : c.answer);
        Press(Shown(form->FTPView), Qt::Key_Delete);
        if (c.busy) form->EndBusy();
        EXPECT_EQ(seen->Shown, c.answer != QMessageBox::NoButton);
        if (seen->Shown) {
            EXPECT_EQ(seen->Caption, platform::ui::ApplicationTitle());
            EXPECT_EQ(seen->Text, "Delete the selected entries?");
            EXPECT_EQ(seen->Buttons, QMessageBox::Yes | QMessageBox::No);
        }
        EXPECT_EQ(Captions(form->FTPView), c.after);
        // The window's own list of servers has to shrink together with the rows shown.
        EXPECT_EQ(form->Servers.size(), static_cast<std::size_t>(c.after.size()));
    }
    // The first window has to be gone before the second is made, so that the second one shows what
    // was really saved.
    form.reset();
    Start(); // the server file as saved
    EXPECT_EQ(Captions(form->FTPView), QStringList{"Two"});
}

TEST_F(Keyboard, CtrlQClosesTheWindowWhenNotConnected) {
    Start();
    // With no connection to end, the window is closed by the time the key press returns. While
    // connected it stays until the server is logged off, which the remote pane's test checks.
    Press(Shown(form->lvLoc), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Keyboard, EachMenuOpensWithItsAltMnemonicAndNoneClashesWithAButton) {
    Start();
    // Two owners of one Alt key: the toolkit only moves the focus between them.
    QList<QKeySequence> mnemonics;
    // The letter after the "&" gives the key: "&Local Computer" is Alt+L. A text without one gives
    // an empty sequence.
    for (const QAction* menu : form->menuBar()->actions())
        mnemonics << QKeySequence::mnemonic(menu->text());
    // This takes in buttons at any depth, hidden ones too, since a panel that is shown later
    // brings its Alt keys with it.
    for (const QAbstractButton* button : form->findChildren<QAbstractButton*>())
        if (!button->text().isEmpty()) mnemonics << QKeySequence::mnemonic(button->text());
    // The empty sequences have to go, or all the texts without a mnemonic would count as clashing
    // with each other.
    mnemonics.removeAll(QKeySequence());
    for (const QKeySequence& mnemonic : mnemonics)
        EXPECT_EQ(mnemonics.count(mnemonic), 1) << mnemonic.toString().toStdString();

    struct Case {
        Qt::Key key;
        const char* title; // as shown
    };
    for (const Case& c : {Case{Qt::Key_O, "Connection"}, Case{Qt::Key_L, "Local Computer"},
                          Case{Qt::Key_F, "FTP - Server"}, Case{Qt::Key_A, "About"}}) {
        SCOPED_TRACE(c.title);
        Press(Shown(form->lvLoc), c.key, Qt::AltModifier);
        QMenu* open = OpenMenu();
        ASSERT_NE(open, nullptr);
        // The action's text still has the "&" in it, while the title in the case is written as the
        // user sees it.
        EXPECT_EQ(open->menuAction()->text().remove('&'), c.title);
        EXPECT_TRUE(form->menuBar()->actions().contains(open->menuAction()));
        // Closed before the next case, whose OpenMenu would otherwise find this menu still up.
        open->close();
    }
}

Script ChangeTo(const std::string& dir) {
    return {{"CWD " + dir, {"250 Ok\r\n"}}};
}

std::string UnixLine(char kind, const std::string& name) {
    // The size is the same for all entries, as the tests using this look at kinds and names only.
    return tern::test::UnixLine(kind, "512", name);
}

TEST_F(Keyboard, RemotePaneConnectsEntersGoesUpAndListsAgainOnlyWhenIdle) {
    const std::string top = UnixLine('d', "sub") + UnixLine('-', "f.txt");
    const std::string inner = UnixLine('-', "inner.txt");
    // The steps stand in the order in which the client must send them, and a departure is recorded
    // in Mismatches. After the login come two trips into "sub" and back, one for Backspace and one
    // for Alt+Up, then a single listing for F5, then QUIT.
    ScriptedFtpServer server(Join({{{"", {"220 Scripted\r\n"}},
                                    {"USER tern", {"331 Password\r\n"}},
                                    {"PASS pw", {"230 In\r\n"}},
                                    {"SYST", {"215 UNIX Type: L8\r\n"}},
                                    {"FEAT", {"500 Unknown command\r\n"}}},
                                   Listing("/", top),
                                   ChangeTo("sub"),
                                   Listing("/sub", inner),
                                   ChangeTo(".."),
                                   Listing("/", top),
                                   ChangeTo("sub"),
                                   Listing("/sub", inner),
                                   ChangeTo(".."),
                                   Listing("/", top),
                                   Listing("/", top + UnixLine('-', "new.txt")),
                                   {{"QUIT", {"221 Bye\r\n"}, Then::Close}}}));
    Start({Bookmark("S", server.Port())});
    auto said = [&] { return form->Log->toPlainText().toStdString(); };
    auto idleWith = [&](const QStringList& captions) {
        return WaitFor(
            [&] {
                // All three are needed. Right captions in a window that is still busy would let
                // the next key go out too early, and it would be ignored.
                return !form->WindowBusy && !form->Ftp1.Busy && Captions(form->FTPView) == captions;
            },
            kWaitMs);
    };
    const QStringList topCaptions{"sub", "f.txt"};

    Select(form->FTPView, "S");
    Press(Shown(form->FTPView), Qt::Key_Return);
    ASSERT_TRUE(idleWith(topCaptions)) << said();
    ASSERT_FALSE(form->ShowingServers);

    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Backspace, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_Up, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
        // Key and modifiers joined make the trace readable, for example "Alt+Up".
        SCOPED_TRACE(QKeySequence(key | modifiers).toString().toStdString());
        Select(form->FTPView, "sub");
        Press(Shown(form->FTPView), Qt::Key_Return);
        ASSERT_TRUE(idleWith({"inner.txt"})) << said();
        Press(Shown(form->FTPView), key, modifiers);
        ASSERT_TRUE(idleWith(topCaptions)) << said();
    }

    // One listing for the first F5: the second and the Enter come while it runs.
    Select(form->FTPView, "sub");
    Press(Shown(form->FTPView), Qt::Key_F5);
    // F5 has to mark the window busy before the key press returns; the two keys that follow rely
    // on it.
    EXPECT_TRUE(form->WindowBusy);
    Press(Shown(form->FTPView), Qt::Key_F5);
    Press(Shown(form->FTPView), Qt::Key_Return);
    // The script has one listing left, the one with "new.txt". A second listing or a CWD from the
    // ignored keys would not fit the script and would show in Mismatches.
    ASSERT_TRUE(idleWith({"sub", "f.txt", "new.txt"})) << said();

    // Delete asks before it goes to the server, and not at all for a directory.
    const std::size_t received = server.Received().size();
    for (const char* name : {"f.txt", "sub"}) {
        SCOPED_TRACE(name);
        Select(form->FTPView, name);
        answers = std::make_unique<ModalAnswers>();
        auto seen = answers->Box(QMessageBox::No);
        Press(Shown(form->FTPView), Qt::Key_Delete);
        EXPECT_EQ(seen->Shown, std::string(name) == "f.txt");
        EXPECT_EQ(seen->Text, seen->Shown ? "Delete the selected entries?" : "");
    }
    // The count of received commands has not moved, so neither the question answered No nor the
    // key on a directory reached the server.
    EXPECT_EQ(server.Received().size(), received);
    EXPECT_FALSE(form->WindowBusy);

    // Ctrl+Q takes the exit's way: the server is logged off before the window goes.
    Press(Shown(form->FTPView), Qt::Key_Q, Qt::ControlModifier);
    // At this point the quit is only noted. The window stays until the connection has ended, so
    // QUIT can still go out and be the last command received.
    EXPECT_TRUE(form->QuitAfterDisconnect);
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(WaitFor([&] { return !form->Ftp1.Connected; }, kWaitMs)) << said();
    EXPECT_EQ(server.Received().back(), "QUIT");
    // The message is built only if the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Logged in to server, its listing of "/" shown in the remote pane.
class ConnectedKeyboard : public Keyboard {
protected:
    // The server's script must begin with the login and a listing of "/", because the window asks
    // for both as soon as it connects.
    void ConnectTo(const ScriptedFtpServer& server) {
        Start({Bookmark("S", server.Port())});
        Select(form->FTPView, "S");
        Press(Shown(form->FTPView), Qt::Key_Return);
        ASSERT_TRUE(Idle()) << Said();
        ASSERT_FALSE(form->ShowingServers);
    }
    bool Idle() {
        // The window and the FTP client each have a flag of their own. A key pressed while either
        // is set may find its command refused.
        return WaitFor([&] { return !form->WindowBusy && !form->Ftp1.Busy; }, kWaitMs);
    }
    std::string Said() const { return form->Log->toPlainText().toStdString(); }
};

std::string Files(const std::vector<std::string>& names) {
    // No names give an empty body, which serves as the listing of an empty directory.
    std::string body;
    for (const std::string& name : names)
        body += tern::test::UnixLine('-', "2", name);
    return body;
}

Script FilesListed(const std::vector<std::string>& names) {
    return Join({Login(), Listing("/", Files(names))});
}

// A click on the item, as the mouse selects it (the list takes the focus too).
void ClickOn(platform::ui::ListView* list, const char* caption, bool doubleClick = false) {
    const int row = static_cast<int>(Captions(list).indexOf(caption));
    ASSERT_GE(row, 0) << caption;
    QAbstractItemView* shown = list->ActiveView();
    // visualRect counts from the viewport's corner, not the view's, so the clicks below go to the
    // viewport. Sent to the view itself, they would miss the item by the height of a header.
    const QPoint at = shown->visualRect(shown->model()->index(row, 0)).center();
    if (doubleClick)
        QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(shown->viewport(), Qt::LeftButton, {}, at);
}

QStringList EnabledEntries(const QMenu* menu) {
    QStringList enabled;
    // Kept in menu order, so comparing two of these lists also shows whether entries have moved.
    for (const QAction* entry : menu->actions())
        if (!entry->isSeparator() && entry->isEnabled()) enabled << entry->text();
    return enabled;
}

TEST_F(ConnectedKeyboard, AMenuOpenedByItsAltKeyOffersWhatTheMouseFindsInIt) {
    WriteFile(root + "/up.txt");
    ScriptedFtpServer server(Join({FilesListed({"down.txt"}), tern::test::Quit()}));
    ConnectTo(server);
    struct Pane {
        platform::ui::ListView* list;
        const char* item;
    };
    const Pane remote{form->FTPView, "down.txt"}, local{form->lvLoc, "up.txt"};
    struct Case {
        Pane pane, other;
        const char* menu;
        Qt::Key key;
        QAction* entry; // the pane's own: usable while the pane has the focus
    };
    for (const Case& c :
         {Case{remote, local, "&FTP - Server", Qt::Key_F, form->DownloadSelectedFiles1},
          Case{local, remote, "&Local Computer", Qt::Key_L, form->UploadSelectedFiles1}}) {
        SCOPED_TRACE(c.menu);
        // The click selects the item and gives its pane the focus. Both decide which entries the
        // menu offers.
        ClickOn(c.pane.list, c.pane.item);
        QAction* title = nullptr;
        for (QAction* menu : form->menuBar()->actions())
            if (menu->text() == c.menu) title = menu;
        ASSERT_NE(title, nullptr);
        QTest::mouseClick(form->menuBar(), Qt::LeftButton, {},
                          form->menuBar()->actionGeometry(title).center());
        QMenu* open = OpenMenu();
        ASSERT_EQ(open, title->menu());
        const QStringList byMouse = EnabledEntries(open);
        EXPECT_TRUE(byMouse.contains(c.entry->text()));
        // The first Escape closes the menu and the second makes the menu bar let go of the
        // keyboard. Until the popup is gone, OpenMenu would return this one again.
        QTest::keyClick(open, Qt::Key_Escape);
        QTest::keyClick(form->menuBar(), Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kWaitMs));

        Press(Shown(c.pane.list), c.key, Qt::AltModifier);
        open = OpenMenu();
        ASSERT_EQ(open, title->menu());
        // The Alt key moves the focus on its way to the menu. The entries must still be those of
        // the pane the user came from.
        EXPECT_EQ(EnabledEntries(open), byMouse);
        // The menu closed, the bar still has the keys; a click on the other pane takes them.
        QTest::keyClick(open, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() == nullptr; }, kWaitMs));
        ClickOn(c.other.list, c.other.item);
        // The entry belongs to the first pane, so it goes grey once the other one has the focus,
        // although the item in its own pane was selected before.
        EXPECT_FALSE(c.entry->isEnabled());
    }
}

TEST_F(ConnectedKeyboard, ADoubleClickOrEnterOnARemoteFileDownloadsIt) {
    // The two downloads of the same file have different contents, so each round can tell that its
    // own transfer wrote the file and not the one before.
    ScriptedFtpServer server(
        Join({FilesListed({"a.txt", "f.txt"}), tern::test::Download("/f.txt", "by mouse"),
              tern::test::Download("/f.txt", "by keys"), tern::test::Quit()}));
    ConnectTo(server);
    for (const bool mouse : {true, false}) {
        const char* expected = mouse ? "by mouse" : "by keys";
        SCOPED_TRACE(expected);
        // Without this the second round's wait would be satisfied at once by the file from the
        // first.
        QFile::remove(root + "/f.txt");
        if (mouse) {
            // Nothing is selected beforehand, so the double click itself has to choose the file.
            Select(form->FTPView, nullptr);
            ClickOn(form->FTPView, "f.txt", true);
        } else {
            Select(form->FTPView, "f.txt");
            Press(Shown(form->FTPView), Qt::Key_Return);
        }
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(root + "/f.txt"); }, kWaitMs)) << Said();
        // The file may exist before its last byte is written. Its contents are read only after the
        // transfer has ended.
        ASSERT_TRUE(Idle()) << Said();
        QFile file(root + "/f.txt");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), expected);
        EXPECT_TRUE(Captions(form->lvLoc).contains("f.txt"));
    }
    // "a.txt" is the first row. Its absence shows that the file under the mouse or the selection
    // was fetched, and not the top of the list or everything.
    EXPECT_FALSE(QFile::exists(root + "/a.txt"));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST_F(ConnectedKeyboard, EndAfterAListingSelectsTheLastRowAlone) {
    for (const char* path : {"d1/l1", "d1/l2", "d1/l3", "d2/l1", "d2/l2", "d2/l3"}) {
        ASSERT_TRUE(QDir(root).mkpath(QFileInfo(path).path()));
        WriteFile(root + "/" + path);
    }
    ScriptedFtpServer server(
        Join({Login(), Listing("/", tern::test::UnixLine('d', "2", "d1")), ChangeTo("d1"),
              Listing("/d1", Files({"r1", "r2", "r3"})), tern::test::Quit()}));
    ConnectTo(server);
    struct Case {
        platform::ui::ListView* pane;
        platform::ui::ViewStyle style;
        const char* dir;
    };
    for (const Case& c : {Case{form->FTPView, platform::ui::ViewStyle::List, "d1"},
                          Case{form->lvLoc, platform::ui::ViewStyle::SmallIcons, "d1"},
                          Case{form->lvLoc, platform::ui::ViewStyle::Details, "d2"}}) {
        SCOPED_TRACE(std::string(c.pane == form->lvLoc ? "local " : "remote ") + c.dir);
        // The local pane goes back to root for each case, where both "d1" and "d2" can be
        // selected.
        ASSERT_TRUE(form->dlbx->SetDirectory(root));
        c.pane->SetViewStyle(c.style);
        // Entered from the keyboard: the list keeps the focus through the new listing.
        Select(c.pane, c.dir);
        Press(Shown(c.pane), Qt::Key_Return);
        // Three rows can only be the new listing: the local root has two entries, "d1" and "d2",
        // and the remote one has "d1" alone.
        ASSERT_TRUE(WaitFor([&] { return c.pane->Count() == 3 && !form->WindowBusy; }, kWaitMs))
            << Said();
        ASSERT_EQ(c.pane->SelectedCount(), 0);
        Press(Shown(c.pane), Qt::Key_End);
        // Of the rows 0 to 2 the last must be the only one selected. A selection reaching from an
        // old current row to the end would give more than one index.
        EXPECT_EQ(c.pane->SelectedIndices(), std::vector<int>{2});
        Press(Shown(c.pane), Qt::Key_Home);
        EXPECT_EQ(c.pane->SelectedIndices(), std::vector<int>{0});
    }
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST_F(ConnectedKeyboard, EnterInTheCommandBoxSendsTheLine) {
    ScriptedFtpServer server(
        Join({FilesListed({}), {{"NOOP", {"200 NOOP ok\r\n"}}}, tern::test::Quit()}));
    ConnectTo(server);
    form->CustomCommand1->trigger();
    ASSERT_TRUE(form->Panel17->isVisible());
    // Typed where the focus is: on the box, which hands the keys to its line.
    Focus(form->cbCmd);
    // The keys go to whichever widget really holds the focus, as typing would. Sending them to a
    // fixed widget would hide a focus that is in the wrong place.
    QTest::keyClicks(QApplication::focusWidget(), "NOOP");
    EXPECT_EQ(form->cbCmd->currentText(), "NOOP");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return form->Log->toPlainText().contains("200 NOOP ok"); }, kWaitMs))
        << Said();
    // The line that was sent is kept in the box's list, and once only.
    EXPECT_EQ(form->cbCmd->count(), 1);
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

TEST_F(Keyboard, F1OpensTheHelpWhereverTheFocusIs) {
    Start();
    for (QWidget* focus : std::initializer_list<QWidget*>{Shown(form->lvLoc), form->dlbx,
                                                          Shown(form->FTPView), form->Log}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        // The help window outlives the round that opened it. Hiding it makes the visibility check
        // below speak for this key press; in the first round there is none yet.
        if (QWidget* help = form->findChild<QWidget*>("HelpWindow")) help->hide();
        Press(focus, Qt::Key_F1);
        // The cast gives null both when there is no such child and when it is of another type, so
        // the one check below covers the two.
        auto* help =
            dynamic_cast<platform::ui::HelpWindow*>(form->findChild<QWidget*>("HelpWindow"));
        ASSERT_NE(help, nullptr);
        EXPECT_TRUE(help->isVisible());
        // The same topic opens from each of the four widgets, so the key does not depend on where
        // the focus is.
        EXPECT_EQ(help->Browser()->source(), platform::ui::HelpTopicUrl(10));
    }
}

} // namespace
