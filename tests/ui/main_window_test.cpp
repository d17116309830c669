// The real main window, offscreen: the stored servers through the real dialog and
// across restarts, which commands are usable when, view styles and fonts.

#include "app/application_identity.h"
#include "app/main_form.h"
#include "dialogs/server_properties.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_ftp_server.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers modal dialogs from the event loop once they are up: the next one of the
// class or object name (or any), or every one while `repeat`. Dropped at the end of the test.
std::vector<std::unique_ptr<QTimer>> gAnswerers;

// Call this before the action that opens the dialog: that action blocks in the dialog's own event
// loop, where a timer is what still gets to run. A null className accepts whichever modal widget
// is active. The className pointer is kept, not copied, so pass a literal.
void WhenModal(std::function<void(QWidget*)> answer, const char* className = nullptr,
               bool repeat = false) {
    auto timer = std::make_unique<QTimer>();
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, raw, [raw, answer, className, repeat] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal widget that does not match leaves the timer running, so the answerer looks again
        // 10 ms later. That lets two answerers wait side by side, one for the server dialog and
        // one for message boxes.
        if (modal == nullptr || (className != nullptr && !modal->inherits(className) &&
                                 modal->objectName() != className))
            return;
        // A one-shot answerer stops itself, so the next dialog stays open for the answerer meant
        // for it. Its stopped timer remains in gAnswerers until TearDown.
        if (!repeat) raw->stop();
        answer(modal);
    });
    raw->start(10);
    gAnswerers.push_back(std::move(timer));
}

// Selecting the old text first makes the typing replace it: "Zeta" becomes "Omega", not
// "ZetaOmega". A missing field fails the test but returns from this helper only.
void TypeInto(QWidget* dialog, const char* name, const QString& text) {
    auto* edit = dialog->findChild<QLineEdit*>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(appDir_.isValid() && configDir_.isValid());
        // Set before the first window is built, because the path of the server list is expected
        // under this directory. It keeps the tests away from the list in the user's own
        // configuration.
        qputenv("XDG_CONFIG_HOME", configDir_.path().toUtf8());
        Restart();
    }
    void TearDown() override {
        // The answerers go first. One may hold references to locals of the test body, which no
        // longer exist here, so it must not fire while the window is being destroyed.
        gAnswerers.clear();
        form_.reset();
    }

    // A new window over the same program directory, as after restarting the program.
    void Restart() {
        // Destroys the old window before the new one is constructed. With the assignment alone,
        // both would exist for a moment, unlike in a real restart.
        form_.reset();
        form_ = std::make_unique<TForm1>(appDir_.path().toStdString());
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    // "New Server" through the real dialog, in window (the test's own unless told).
    void AddServer(const QString& name, const QString& host, const QString& password = {},
                   TForm1* window = nullptr) {
        WhenModal(
            [=](QWidget* dialog) {
                TypeInto(dialog, "NameEdt", name);
                TypeInto(dialog, "ServerEdt", host);
                if (!password.isEmpty()) {
                    TypeInto(dialog, "UserEdt", "alice");
                    TypeInto(dialog, "PasswordEdt", password);
                }
                QTest::mouseClick(dialog->findChild<QPushButton*>("SpeedButton2"), Qt::LeftButton);
            },
            "FFtpBase");
        QTest::mouseClick((window ? window : form_.get())->Button1, Qt::LeftButton);
    }

    QStringList ServerCaptions(const TForm1* window = nullptr) const {
        const platform::ui::ListView* list = (window ? window : form_.get())->FTPView;
        QStringList captions;
        for (int i = 0; i < list->Count(); ++i)
            captions << list->Caption(i);
        return captions;
    }

    // Raw bytes as stored on disk, to look for text that must not appear there. A file that cannot
    // be opened reads as empty.
    QByteArray ServerFile() const {
        QFile file(QString::fromStdString(form_->ServerFilePath));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir appDir_;
    QTemporaryDir configDir_;
    std::unique_ptr<TForm1> form_;
};

TEST_F(MainWindow, StartsWithAnEmptyServerListAndTheConnectedCommandsOff) {
    EXPECT_EQ(form_->FTPView->Count(), 0);
    EXPECT_EQ(form_->Panel9->text(), "FTP - servers");
    EXPECT_TRUE(form_->ShowingServers);
    // The list belongs to the configuration directory, not to the program directory handed to the
    // constructor.
    EXPECT_EQ(form_->ServerFilePath, (configDir_.path() + "/ftptern/ftplist.TXT").toStdString());
    // The casts give the braced list a single element type, which a range-for needs to deduce it.
    for (QWidget* on :
         {static_cast<QWidget*>(form_->ConnectBtn), static_cast<QWidget*>(form_->Button1),
          static_cast<QWidget*>(form_->Button17)})
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    for (QWidget* off :
         {form_->MkDirFTPBtn, form_->RmDirFTPBtn, form_->Button12, form_->Button4, form_->Button11})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    for (QAction* on : {form_->Connect1, form_->NewServer1, form_->ServerProperties1, form_->New1,
                        form_->Properties1})
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    for (QAction* off :
         {form_->Disconnect1, form_->StopTransfer1, form_->Makedirectory2, form_->RemoveDirectory3,
          form_->RenameFile3, form_->UploadSelectedFiles1, form_->UploadSelectedFiles2,
          form_->DownloadSelectedFiles1, form_->DownloadSelectedFiles2})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
}

// Qt appends a display name set by the program to every window title; the program sets
// none, so the desktop shows "FTP - Tern 4.26", not "FTP - Tern 4.26 — FTP - Tern".
// Transfers go to the queue at first; the menu's setting keeps them on the browsing
// connection, and is kept.
TEST_F(MainWindow, TransferOnTheBrowsingConnectionIsOneSettingKept) {
    QAction* setting = form_->findChild<QAction*>("TransferOnBrowsingConnection1");
    ASSERT_NE(setting, nullptr);
    EXPECT_FALSE(setting->isChecked());
    setting->trigger();
    Restart();
    setting = form_->findChild<QAction*>("TransferOnBrowsingConnection1");
    EXPECT_TRUE(setting->isChecked());
    setting->trigger();
    Restart();
    EXPECT_FALSE(form_->findChild<QAction*>("TransferOnBrowsingConnection1")->isChecked());
}

TEST_F(MainWindow, TheTitleNamesTheProgramOnce) {
    const QString before = QApplication::applicationName();
    SetApplicationIdentity();
    EXPECT_EQ(QApplication::applicationName(), "FTP - Tern");
    EXPECT_EQ(form_->windowTitle(), "FTP - Tern 4.26");
    // A display name never set follows the application name.
    QApplication::setApplicationName("another name");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "another name");
    QApplication::setApplicationName(before);
}

TEST_F(MainWindow, ServersAreAddedEditedDeletedAndSurviveARestart) {
    AddServer("Zeta", "zeta.example.net");
    AddServer("alpha", "alpha.example.net", "s3cret-pw");
    AddServer("Beta", "beta.example.net");
    AddServer("Gamma", "gamma.example.net");
    EXPECT_EQ(form_->Servers.size(), 4u);
    EXPECT_FALSE(ServerFile().contains("s3cret-pw")); // only ever in protected form

    Restart();
    EXPECT_EQ(ServerCaptions(),
              (QStringList{"alpha", "Beta", "Gamma", "Zeta"})); // sorted, any case
    EXPECT_EQ(form_->Servers[static_cast<std::size_t>(form_->FindServer("alpha"))].Password,
              "s3cret-pw");

    // Properties of the selected server, renamed through the dialog.
    form_->FTPView->SetSelected(ServerCaptions().indexOf("Zeta"), true);
    WhenModal([](QWidget* dialog) {
        TypeInto(dialog, "NameEdt", "Omega");
        QTest::keyClick(dialog->findChild<QLineEdit*>("NameEdt"), Qt::Key_Return);
    });
    QTest::mouseClick(form_->Button17, Qt::LeftButton);
    EXPECT_TRUE(ServerCaptions().contains("Omega"));
    EXPECT_EQ(form_->FindServer("Zeta"), -1);

    // Three selected and deleted at once, once the question names them; the fourth stays.
    form_->FTPView->ClearSelection();
    for (const char* name : {"alpha", "Beta", "Omega"})
        form_->FTPView->SetSelected(ServerCaptions().indexOf(name), true);
    QString asked;
    WhenModal(
        [&asked](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            asked = box->text() + "|" + box->informativeText();
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        },
        "QMessageBox");
    QTest::mouseClick(form_->Button13, Qt::LeftButton);
    EXPECT_EQ(asked, "Delete the selected entries?|Delete 3 servers from the list?");
    EXPECT_EQ(ServerCaptions(), QStringList{"Gamma"});

    Restart();
    EXPECT_EQ(ServerCaptions(), QStringList{"Gamma"});
    ASSERT_EQ(form_->Servers.size(), 1u);
    EXPECT_EQ(form_->Servers[0].Server, "gamma.example.net");
}

// The stored servers are always in the order the header shows: a new or renamed one takes
// its place at once, so nothing moves when a session ends (which reads the list again) or
// at the next start, where one would double-click the wrong server.
TEST_F(MainWindow, TheServerListKeepsItsOrderAcrossSessionsAndRestarts) {
    for (const char* name : {"Zeta", "alpha", "Beta"})
        AddServer(name, "host.example.net");
    EXPECT_EQ(ServerCaptions(), (QStringList{"alpha", "Beta", "Zeta"}));

    form_->RemoteViewStyleItems[3]->trigger(); // details, to click the header
    QHeaderView* header = form_->FTPView->findChild<QTreeView*>("DetailsView")->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, 5));
    const QStringList descending{"Zeta", "Beta", "alpha"};
    EXPECT_EQ(ServerCaptions(), descending);
    form_->ShowServerList(); // as at the end of every session
    EXPECT_EQ(ServerCaptions(), descending);
    Restart();
    EXPECT_EQ(ServerCaptions(), descending);

    form_->FTPView->SetSelected(ServerCaptions().indexOf("Beta"), true);
    WhenModal([](QWidget* dialog) {
        TypeInto(dialog, "NameEdt", "Omega");
        QTest::keyClick(dialog->findChild<QLineEdit*>("NameEdt"), Qt::Key_Return);
    });
    QTest::mouseClick(form_->Button17, Qt::LeftButton);
    EXPECT_EQ(ServerCaptions(), (QStringList{"Zeta", "Omega", "alpha"}));
}

// Two copies of the program each change the list it read at its start: every save reads
// the file again and applies only its own changes, so none of them is lost.
TEST_F(MainWindow, TwoCopiesEditingTheListKeepEachOthersChanges) {
    AddServer("Old", "old.example.net");
    AddServer("Kept", "kept.example.net");
    TForm1 other(appDir_.path().toStdString());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    AddServer("Mine", "mine.example.net");
    AddServer("Theirs", "theirs.example.net", {}, &other);
    // Its own save has brought this copy's bookmark into its list.
    EXPECT_EQ(ServerCaptions(&other), (QStringList{"Kept", "Mine", "Old", "Theirs"}));
    other.FTPView->SetSelected(static_cast<int>(ServerCaptions(&other).indexOf("Old")), true);
    WhenModal([](QWidget* dialog) {
        TypeInto(dialog, "NameEdt", "Renamed");
        QTest::keyClick(dialog->findChild<QLineEdit*>("NameEdt"), Qt::Key_Return);
    });
    QTest::mouseClick(other.Button17, Qt::LeftButton);
    const QStringList all{"Kept", "Mine", "Renamed", "Theirs"};
    EXPECT_EQ(ServerCaptions(&other), all);

    Restart();
    EXPECT_EQ(ServerCaptions(), all);
    EXPECT_EQ(form_->Servers[static_cast<std::size_t>(form_->FindServer("Renamed"))].Server,
              "old.example.net");
}

TEST_F(MainWindow, CancelledNewServerChangesNothing) {
    WhenModal([](QWidget* dialog) {
        TypeInto(dialog, "NameEdt", "Never");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    EXPECT_EQ(form_->FTPView->Count(), 0);
    // Neither starting with an empty list nor cancelling the dialog may create the file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(form_->ServerFilePath)));
}

TEST_F(MainWindow, AFailedSaveIsToldOnceAndTheChangeStays) {
    // The directory where the list should go is a file: nothing can be written there.
    QFile blocker(appDir_.path() + "/blocked");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path that runs through a regular file cannot be created, whatever the permissions, so the
    // save fails even for an administrator.
    form_->ServerFilePath = (appDir_.path() + "/blocked/ftplist.TXT").toStdString();
    int boxes = 0;
    WhenModal(
        [&boxes](QWidget* box) {
            ++boxes;
            QTest::keyClick(box, Qt::Key_Return);
        },
        "QMessageBox", true);
    // Both additions fail to save. The repeating answerer would count a second box too, so a count
    // of 1 means that the second failure was silent.
    AddServer("Kept 1", "kept.example.net");
    AddServer("Kept 2", "kept.example.net");
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(form_->FTPView->Count(), 2);
    EXPECT_TRUE(form_->Log->toPlainText().contains("Could not save the server list"));
}

TEST_F(MainWindow, EnablingFollowsTheServerSelectionAndTheFocus) {
    AddServer("One", "one.example.net");
    // Starts from a known state, whatever adding the server left selected.
    form_->FTPView->ClearSelection();
    EXPECT_FALSE(form_->Button13->isEnabled());
    form_->FTPView->SetSelected(0, true);
    EXPECT_TRUE(form_->Button13->isEnabled());
    EXPECT_TRUE(form_->Button17->isEnabled());
    EXPECT_FALSE(form_->MkDirFTPBtn->isEnabled());
    EXPECT_FALSE(form_->RmDirFTPBtn->isEnabled());
    EXPECT_FALSE(form_->Button12->isEnabled());
    EXPECT_FALSE(form_->DownloadSelectedFiles1->isEnabled());
    EXPECT_FALSE(form_->ChandDirect1->isEnabled());

    // Called directly, so the check does not depend on real focus events. Downloading turns from
    // off to on although the window is still not connected: the focus and the number of items
    // decide.
    form_->FTPViewEnter();
    EXPECT_TRUE(form_->DownloadSelectedFiles1->isEnabled()); // the list has items
    EXPECT_TRUE(form_->DownloadSelectedFiles2->isEnabled());
    // Leaving one list comes before entering the other, the order a real change of focus gives.
    form_->FTPViewExit();
    form_->lvLocEnter();
    EXPECT_FALSE(form_->DownloadSelectedFiles1->isEnabled());
    // What the local list holds depends on the directory it shows, so the expected state is taken
    // from its count.
    EXPECT_EQ(form_->UploadSelectedFiles1->isEnabled(), form_->lvLoc->Count() > 0);
}

TEST_F(MainWindow, ViewStylesAndFontsGoToTheirOwnList) {
    using platform::ui::ViewStyle;
    // The initial local style is remembered rather than assumed; what matters is that the remote
    // commands leave it alone.
    ViewStyle localBefore = form_->lvLoc->CurrentViewStyle();
    // One array holds the entries of both the menu and the pop-up, so each is tried once on the
    // same list.
    form_->RemoteViewStyleItems[3]->trigger(); // "&Details" of the "FTP - Server" menu
    EXPECT_EQ(form_->FTPView->CurrentViewStyle(), ViewStyle::Details);
    EXPECT_EQ(form_->lvLoc->CurrentViewStyle(), localBefore);
    form_->RemoteViewStyleItems[6]->trigger(); // "&List" of the pop-up menu
    EXPECT_EQ(form_->FTPView->CurrentViewStyle(), ViewStyle::List);
    form_->LocalViewStyleItems[0]->trigger();
    EXPECT_EQ(form_->lvLoc->CurrentViewStyle(), ViewStyle::LargeIcons);
    EXPECT_EQ(form_->FTPView->CurrentViewStyle(), ViewStyle::List);

    QFont remoteBefore = form_->FTPView->font();
    QAction* localFont = form_->pupLoc->findChild<QAction*>("Font4");
    ASSERT_NE(localFont, nullptr);
    // The chosen font starts from the current one and differs in size alone. 23 points is an
    // unlikely default, so the check cannot pass by chance.
    WhenModal([](QWidget* dialog) {
        auto* fonts = qobject_cast<QFontDialog*>(dialog);
        ASSERT_NE(fonts, nullptr);
        QFont chosen = fonts->currentFont();
        chosen.setPointSize(23);
        fonts->setCurrentFont(chosen);
        fonts->accept();
    });
    localFont->trigger();
    EXPECT_EQ(form_->lvLoc->font().pointSize(), 23);
    EXPECT_EQ(form_->FTPView->font(), remoteBefore);
}

TEST_F(MainWindow, BusyStateAndClosingWhileNotConnected) {
    // An unmatched call must leave no trace. If it counted down to -1, the BeginBusy after it
    // would reach just 0 and the window would not become busy.
    form_->EndBusy(); // without BeginBusy: harmless
    form_->BeginBusy();
    EXPECT_TRUE(form_->WindowBusy);
    EXPECT_FALSE(form_->FTPPath->isEnabled());
    EXPECT_EQ(form_->FTPView->cursor().shape(), Qt::WaitCursor);
    form_->EndBusy();
    EXPECT_TRUE(form_->FTPPath->isEnabled());
    EXPECT_EQ(form_->FTPView->cursor().shape(), Qt::ArrowCursor);
    // close() returns true when the window accepts. Without a connection nothing has to be put
    // off, so the quit flag stays unset.
    EXPECT_TRUE(form_->close());
    EXPECT_FALSE(form_->QuitAfterDisconnect);
}

TEST_F(MainWindow, ClosingWhileConnectedLogsOffFirst) {
    using tern::test::ScriptStep;
    // The entry with the empty command is the greeting. Reply 230 to USER logs in without a
    // password, FEAT is refused, which must not stop the login, and the connection closes after
    // the reply to QUIT.
    tern::test::ScriptedFtpServer server({{"", {"220 Ready\r\n"}},
                                          {"USER anonymous", {"230 In\r\n"}},
                                          {"SYST", {"215 UNIX\r\n"}},
                                          {"FEAT", {"500 Unknown command\r\n"}},
                                          {"QUIT", {"221 Bye\r\n"}, ScriptStep::Then::Close}});
    form_->Ftp1.SetFtpServer("127.0.0.1");
    form_->Ftp1.FtpPort = server.Port();
    form_->Ftp1.UserName = "anonymous";
    bool loggedIn = false;
    form_->Ftp1.OnLoggedIn = [&](TOrcaSocket*) { loggedIn = true; };
    // Success here is not yet a login. That is reported later through OnLoggedIn, while WaitFor
    // lets events run.
    ASSERT_TRUE(form_->Ftp1.Connect());
    ASSERT_TRUE(tern::test::WaitFor([&] { return loggedIn; }, 5000));

    EXPECT_FALSE(form_->close()); // refused until the server has been logged off
    // The flag remembers the wish to close while the log-off is still under way.
    EXPECT_TRUE(form_->QuitAfterDisconnect);
    EXPECT_TRUE(form_->isVisible());
    ASSERT_TRUE(tern::test::WaitFor([&] { return !form_->Ftp1.Connected; }, 5000));
    // QUIT as the last command shows an orderly log-off instead of a dropped connection.
    EXPECT_EQ(server.Received().back(), "QUIT");
}

} // namespace
