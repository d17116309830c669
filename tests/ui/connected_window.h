#pragma once
// The real main window, offscreen, with the means to connect it and watch it: the
// server file it starts with, the answers to its modal dialogs, waits for a listing
// or the server list, and what the remote pane and the log show.

#include "app/main_form.h"
#include "dialogs/input_form.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/screen_cursor.h"
#include "tests/integration/real_server.h"
#include "tests/support/event_wait.h"
#include "tests/ui/transfer_setting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace tern::test {

inline constexpr int kScriptedWaitMs = 10000;

// pyftpdlib, under several sessions of window tests at once, now and then stops
// serving one of them (a command is never read, the close never seen); the window
// tests that use the real servers take turns, as the integration tests do.
class RealServerTurn {
public:
    RealServerTurn() {
        const std::string path = Env("TERN_SERVERS_DIR").value_or("/tmp") + "/window-tests.lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~RealServerTurn() {
        if (fd_ >= 0) ::close(fd_); // releases the lock
    }
    RealServerTurn(const RealServerTurn&) = delete;
    RealServerTurn& operator=(const RealServerTurn&) = delete;

private:
    int fd_ = -1;
};

// What the modal dialogs asked, and how they are answered: by caption, nullopt cancels.
struct Dialogs {
    struct Prompt {
        QString Caption, Label; // no label for a question box
        bool Masked;
        QString Offered = {}; // the text the prompt came up with
        bool operator==(const Prompt&) const = default;
    };
    std::map<QString, std::optional<QString>> Answers;
    std::vector<Prompt> Prompts;
    QStringList Messages;

    // What the window looked like while each message box was up.
    std::function<QString()> WhileMessageShown;
    QStringList SeenWithMessages;
    // Runs as each question box (buttons of its own, no OK or Yes) comes up.
    std::function<void(QMessageBox*)> WhileAsked;

    void Answer(QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && !box->button(QMessageBox::Ok) && !box->button(QMessageBox::Yes)) {
            // Once it is in front, as the user meets it (after a second it is answered all
            // the same, for WhileAsked to see where it is): the button its caption is
            // answered with, otherwise Escape, as a user who does not want it would.
            if (!box->isActiveWindow() && ++questionWaits_ < 100) return;
            questionWaits_ = 0;
            Prompts.push_back({box->windowTitle(), {}, false});
            if (WhileAsked) WhileAsked(box);
            const std::optional<QString> answer = Answers[box->windowTitle()];
            for (QAbstractButton* button : box->buttons())
                if (answer && button->text().remove('&') == *answer) {
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : box, Qt::Key_Escape);
        } else if (box) {
            Messages << box->text();
            if (WhileMessageShown) SeenWithMessages << WhileMessageShown();
            // A question is answered Yes unless its caption is answered with nullopt.
            QAbstractButton* button = box->button(QMessageBox::Ok);
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                auto answer = Answers.find(box->windowTitle());
                const bool no = answer != Answers.end() && !answer->second;
                button = no ? box->button(QMessageBox::No) : yes;
            }
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (auto* query = qobject_cast<QInputDialog*>(modal)) {
            Prompts.push_back({query->windowTitle(), query->labelText(),
                               query->textEchoMode() == QLineEdit::Password, query->textValue()});
            auto* edit = query->findChild<QLineEdit*>();
            const std::optional<QString> answer = Answers[query->windowTitle()];
            edit->selectAll(); // the answer replaces what was offered
            if (answer) QTest::keyClicks(edit, *answer);
            QTest::keyClick(edit, answer ? Qt::Key_Return : Qt::Key_Escape);
        } else if (auto* form = dynamic_cast<TInputForm*>(modal)) {
            const bool masked = form->chbMask->isVisible() && form->chbMask->isChecked() &&
                                form->Input->echoMode() == QLineEdit::Password;
            Prompts.push_back(
                {form->windowTitle(), form->Prompt->text(), masked, form->Input->text()});
            const std::optional<QString> answer = Answers[form->windowTitle()];
            // A cancelled prompt has text in it too: none of it may be used.
            QTest::keyClicks(form->Input, answer.value_or("typed then cancelled"));
            QTest::mouseClick(answer ? form->Button1 : form->Button2, Qt::LeftButton);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // Any other dialog: the button whose caption its title is answered with.
            Prompts.push_back({dialog->windowTitle(), {}, false});
            const std::optional<QString> answer = Answers[dialog->windowTitle()];
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (answer && button->text().remove('&') == *answer) {
                    // Clicked from the event loop, not from this timer: a button that opens
                    // another dialog ("Save as") must leave the timer free to answer it.
                    QTimer::singleShot(0, button,
                                       [button] { QTest::mouseClick(button, Qt::LeftButton); });
                    return;
                }
            dialog->reject();
        }
    }

private:
    int questionWaits_ = 0;
};

class ConnectedWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appDir_.isValid() && configDir_.isValid() && stateDir_.isValid());
        qputenv("XDG_CONFIG_HOME", configDir_.path().toUtf8());
        qputenv("XDG_STATE_HOME", stateDir_.path().toUtf8());
        // One file at a time on the browsing connection, as these tests script it,
        // unless a test is about the queue.
        if (!queueTransfers_) KeepTransfersOnBrowsingConnection(configDir_.path());
        answerer_.callOnTimeout([this] {
            if (QWidget* modal = QApplication::activeModalWidget()) dialogs_.Answer(modal);
        });
        answerer_.start(10);
    }
    void TearDown() override {
        answerer_.stop();
        form_.reset();
        platform::ui::SetScreenCursor(platform::ui::CursorShape::Default);
    }

    // The server file the window reads when it is first shown, one bookmark a line.
    void Start(const std::vector<std::string>& bookmarks = {}) {
        std::ofstream file((appDir_.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
        for (const std::string& line : bookmarks)
            file << line << "\r\n";
        file.close();
        form_ = std::make_unique<TForm1>(appDir_.path().toStdString());
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    static std::string Bookmark(const std::string& name, int port, const std::string& rest,
                                const std::string& host = "127.0.0.1") {
        return "Name=" + name + ";Server=" + host + ";Port=" + std::to_string(port) + ";" + rest;
    }

    // The bookmark "Real" for an account of a real server. A named account keeps no
    // password, so the window asks for it under "Enter password"; an anonymous one
    // gives its password as the e-mail address. No initialDir: the login directory.
    static std::string RealBookmark(const ServerAccount& account, bool passive,
                                    const std::string& initialDir = "") {
        const bool anonymous = account.User == "anonymous";
        std::string login = anonymous
                                ? "Anonymous=1;EMail=" + Resolve(account.Password) + ";"
                                : "User=" + Resolve(account.User) + ";Anonymous=0;SavePassword=0;";
        login += std::string("Pasv=") + (passive ? "1" : "0") + ";";
        if (!initialDir.empty()) login += "InitialDir=" + initialDir + ";";
        return Bookmark("Real", std::stoi(Env(account.Port).value_or("0")), login, account.Host);
    }

    void DoubleClick(const QString& caption) {
        platform::ui::ListView* view = form_->FTPView;
        const int row = static_cast<int>(Captions().indexOf(caption));
        ASSERT_GE(row, 0) << caption.toStdString();
        QAbstractItemView* shown = view->ActiveView();
        const QModelIndex index = shown->model()->index(row, 0);
        shown->scrollTo(index);
        QTest::mouseDClick(shown->viewport(), Qt::LeftButton, {},
                           shown->visualRect(index).center());
    }

    // Selects exactly the items of list with these captions.
    static void SelectIn(platform::ui::ListView* list,
                         std::initializer_list<const char*> captions) {
        list->ClearSelection();
        for (const char* caption : captions) {
            int row = -1;
            for (int i = 0; i < list->Count(); ++i)
                if (list->Caption(i) == caption) row = i;
            ASSERT_GE(row, 0) << caption;
            list->SetSelected(row, true);
        }
    }

    // The user picks an item of the path combo.
    void ChoosePath(int index) {
        form_->FTPPath->setCurrentIndex(index);
        emit form_->FTPPath->activated(index);
    }

    bool WaitForListing(int ms = kScriptedWaitMs) {
        return WaitFor(
            [this] {
                return !form_->ShowingServers && !form_->WindowBusy && !form_->Ftp1.Busy &&
                       form_->FTPPath->count() >= 2;
            },
            ms);
    }

    bool WaitForServerList(int ms = kScriptedWaitMs) {
        return WaitFor(
            [this] {
                return form_->ShowingServers && !form_->Ftp1.Connected && !form_->Ftp1.Busy &&
                       form_->Panel9->text() == "FTP Servers";
            },
            ms);
    }

    QStringList Captions() const {
        QStringList captions;
        for (int i = 0; i < form_->FTPView->Count(); ++i)
            captions << form_->FTPView->Caption(i);
        return captions;
    }

    QStringList PathItems() const {
        QStringList items;
        for (int i = 0; i < form_->FTPPath->count(); ++i)
            items << form_->FTPPath->itemText(i);
        return items;
    }

    QStringList LogLines() const { return form_->Log->toPlainText().split('\n'); }

    // For a failed wait: what the window said.
    std::string Said() const {
        return ("log:\n" + form_->Log->toPlainText() + "\nboxes:\n" + dialogs_.Messages.join('\n'))
            .toStdString();
    }

    // The state every ended or never started connection leaves.
    void ExpectServerListState() {
        EXPECT_TRUE(form_->ShowingServers);
        EXPECT_EQ(form_->FTPPath->count(), 0);
        EXPECT_FALSE(form_->WindowBusy);
        EXPECT_EQ(platform::ui::ScreenCursor(), platform::ui::CursorShape::Default);
        EXPECT_EQ(form_->FTPView->CurrentViewStyle(), platform::ui::ViewStyle::List);
        EXPECT_TRUE(form_->ConnectBtn->isEnabled());
        EXPECT_TRUE(form_->Button1->isEnabled());
        EXPECT_FALSE(form_->Button11->isEnabled());
        EXPECT_FALSE(form_->MkDirFTPBtn->isEnabled());
    }

    QTemporaryDir appDir_;
    QTemporaryDir configDir_;
    // The queue file's home, a fresh one per test.
    QTemporaryDir stateDir_;
    // Set before SetUp: transfers go to the queue, as the window's default has them.
    bool queueTransfers_ = false;
    QTimer answerer_;
    Dialogs dialogs_;
    std::unique_ptr<TForm1> form_;
};

} // namespace tern::test
