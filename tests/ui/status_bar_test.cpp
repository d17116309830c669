// The status bar of the real window, offscreen, against the scripted server: where it
// is connected and how, what the focused pane holds and has selected, and what the
// connection is moving.

#include "app/main_form.h"
#include "platform/ui/list_view.h"
#include "tests/support/event_wait.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/connected_window.h"
#include "tests/ui/window_scripts.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using tern::test::Join;
using tern::test::kScriptedWaitMs;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::Script;
using tern::test::ScriptedFtpServer;
using tern::test::ScriptStep;
using tern::test::UnixLine;
using tern::test::WaitFor;
using Then = ScriptStep::Then;

using tern::test::kTern;

// The window in a local directory of the test's own, so the local pane's entries and a
// download's target are known.
class StatusBar : public tern::test::ConnectedWindow {
protected:
    // The base fixture is set up first, and the working directory changes before any test calls
    // Start, so the local pane opens on the temporary directory. Files a test wants counted there
    // are written before Start too.
    void SetUp() override {
        ConnectedWindow::SetUp();
        // The expected texts hold figures such as "3.0 KiB"; the C locale keeps their decimal
        // point whatever the machine's own locale is.
        QLocale::setDefault(QLocale::c());
        ASSERT_TRUE(local_.isValid());
        // The working directory belongs to the whole process, so the old one is kept for TearDown
        // to restore.
        startDir_ = std::filesystem::current_path();
        std::filesystem::current_path(QFile::encodeName(local_.path()).toStdString());
    }
    // The base fixture finishes first, still in the test's directory. The process then leaves that
    // directory before local_ is destroyed and removes it.
    void TearDown() override {
        ConnectedWindow::TearDown();
        std::filesystem::current_path(startDir_);
    }

    // A label that cannot be found yields its name in brackets instead of a null dereference, so a
    // failed comparison shows which one is absent.
    QString Text(const char* label) const {
        auto* found = form_->findChild<QLabel*>(label);
        return found ? found->text() : "(no " + QString(label) + ")";
    }

    bool WaitForText(const char* label, const QString& text) {
        return WaitFor([&] { return Text(label) == text; }, kScriptedWaitMs);
    }

    // Activation and focus can arrive late through the event loop, so both are requested again on
    // each poll. Focus on a child counts as well, since a pane may hand it to an inner widget. A
    // failed assertion here returns from this helper only, not from the calling test.
    void Focus(QWidget* widget) {
        ASSERT_TRUE(WaitFor(
            [widget] {
                widget->window()->activateWindow();
                widget->setFocus(Qt::OtherFocusReason);
                return widget->hasFocus() || widget->isAncestorOf(QApplication::focusWidget());
            },
            5000));
    }

    QTemporaryDir local_;
    std::filesystem::path startDir_;
};

// One login variant: Pasv goes into the bookmark, AfterLogin is played between the login and PWD
// (empty for active mode), and Mode is the word expected at the end of the connection text.
struct ModeCase {
    const char* Label;
    const char* Pasv;
    Script AfterLogin; // a passive login ends with the engine's PASV probe
    const char* Mode;
};

class StatusBarModes : public StatusBar, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(StatusBarModes, NamesHostPortUserAndModeOnceLoggedIn) {
    // The listing never gets its answer: the texts are the login's.
    ScriptedFtpServer server(Join({Login(), GetParam().AfterLogin, {{"PWD", {}, Then::Hang}}}));
    Start({Bookmark("S", server.Port(), kTern + "Pasv=" + GetParam().Pasv + ";")});
    EXPECT_EQ(Text("ConnectionStatus"), "Not connected");
    EXPECT_EQ(Text("TransferStatus"), "Idle");
    DoubleClick("S");
    EXPECT_TRUE(WaitForText(
        "ConnectionStatus",
        QString("Connected to 127.0.0.1:%1 as tern, %2").arg(server.Port()).arg(GetParam().Mode)))
        << Said();
    EXPECT_EQ(Text("SecurityStatus"), "Not encrypted");
    // The unanswered PWD holds the window in this state, so the text can be read without a race
    // against the listing's end.
    EXPECT_EQ(Text("TransferStatus"), "Listing");
}

// The 227 reply encodes port 4 * 256 + 1 = 1025, but the script stops at PWD, before any listing
// is requested. The labels become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Modes, StatusBarModes,
                         ::testing::Values(ModeCase{"active", "0", {}, "active"},
                                           ModeCase{"passive",
                                                    "1",
                                                    {{"Pasv",
                                                      {"227 Entering Passive Mode "
                                                       "(127,0,0,1,4,1).\r\n"}}},
                                                    "passive"}),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(StatusBar, CountsTheFocusedPaneAndAddsUpItsSelection) {
    tern::test::WriteFile(local_.path().toStdString() + "/ten.txt", std::string(10, 't'));
    tern::test::WriteFile(local_.path().toStdString() + "/twenty.txt", std::string(20, 'w'));
    // The two files add up to 1000 + 2048 = 3048 bytes, which is 2.98 KiB and shows as 3.0 KiB.
    // The 512 listed for the directory must not enter a sum.
    const std::string body = UnixLine('d', "512", "pub") + UnixLine('-', "1000", "a.bin") +
                             UnixLine('-', "2048", "b.bin");
    ScriptedFtpServer server(Join({Login(), Listing("/", body), Quit()}));
    Start({Bookmark("S", server.Port(), kTern)});
    EXPECT_EQ(Text("PaneStatus"), "Local: 2 entries");

    Focus(form_->FTPView);
    // Before a connection the same view holds the bookmarks, so its one entry is counted under
    // another prefix and in the singular.
    EXPECT_EQ(Text("PaneStatus"), "Servers: 1 entry");
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_EQ(Text("TransferStatus"), "Idle");
    EXPECT_EQ(Text("PaneStatus"), "Remote: 3 entries");
    SelectIn(form_->FTPView, {"a.bin", "b.bin"});
    EXPECT_EQ(Text("PaneStatus"), "Remote: 3 entries, 2 selected (3.0 KiB)");
    SelectIn(form_->FTPView, {"pub", "a.bin"}); // a directory has no size to add
    EXPECT_EQ(Text("PaneStatus"), "Remote: 3 entries, 2 selected (1000 bytes)");

    Focus(form_->lvLoc);
    EXPECT_EQ(Text("PaneStatus"), "Local: 2 entries");
    SelectIn(form_->lvLoc, {"ten.txt", "twenty.txt"});
    EXPECT_EQ(Text("PaneStatus"), "Local: 2 entries, 2 selected (30 bytes)");
    // The other pane's changes leave the bar alone.
    form_->FTPView->ClearSelection();
    EXPECT_EQ(Text("PaneStatus"), "Local: 2 entries, 2 selected (30 bytes)");

    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList()) << Said();
    EXPECT_EQ(Text("ConnectionStatus"), "Not connected");
    EXPECT_EQ(Text("TransferStatus"), "Idle");
    // The local pane had the focus until now, so the bar has to be brought back to this view
    // before its server list is counted.
    Focus(form_->FTPView);
    EXPECT_EQ(Text("PaneStatus"), "Servers: 1 entry");
}

// The server announces the file with 150 and then hangs, so the download stays under way while the
// text is read.
TEST_F(StatusBar, NamesTheFileADownloadIsMoving) {
    const std::string body = UnixLine('-', "2048", "b.bin");
    ScriptedFtpServer server(
        Join({Login(),
              Listing("/", body),
              {{"TYPE I", {"200 Ok\r\n"}},
               {"PORT *", {"200 Ok\r\n"}},
               {"RETR /b.bin", {"150 Opening (2048 bytes)\r\n"}, Then::Hang}}}));
    Start({Bookmark("S", server.Port(), kTern)});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    SelectIn(form_->FTPView, {"b.bin"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    EXPECT_TRUE(WaitForText("TransferStatus", "Downloading b.bin"))
        << Text("TransferStatus").toStdString();
}

// The queue's figures while it has work, the latest ones, and gone once it has none. The queue pane
// holds the log as its first tab.
TEST_F(StatusBar, SumsUpTheQueueWhileItHasWork) {
    // No server is needed: the figures are handed straight to ShowQueueStatus.
    Start();
    auto* tabs = form_->findChild<QTabWidget*>("queueTabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->widget(0), form_->Log);
    EXPECT_EQ(tabs->tabText(1), "Queue (0)");

    // Seven finished items go into every row; the first still reads 3 items, from 2 queued and 1
    // running, not 10.
    auto counts = [](int queued, int running, std::int64_t done, std::int64_t total) {
        QueueCounts c;
        c.ByState[static_cast<int>(ItemState::Queued)] = queued;
        c.ByState[static_cast<int>(ItemState::Running)] = running;
        c.ByState[static_cast<int>(ItemState::Done)] = 7; // finished ones are not told
        c.BytesDone = done;
        c.BytesTotal = total;
        return c;
    };
    constexpr std::int64_t kMiB = 1024 * 1024;
    struct Row {
        QueueCounts Counts;
        double Speed;
        QString Text; // empty: hidden
    };
    // In the first row 3 MiB remain at 1 MiB/s, hence 3 seconds left. A zero total drops the byte
    // figures, and a zero speed drops both rate and time. The last row has a speed but nothing
    // queued or running, which is enough to hide the label.
    const Row rows[] = {
        {counts(2, 1, kMiB, 4 * kMiB), kMiB,
         "Queue: 3 items, 1.0 MiB of 4.0 MiB, 1.0 MiB/s, 0:00:03 left"},
        {counts(0, 1, 0, 0), 0, "Queue: 1 item"},
        {counts(1, 0, 0, 3 * kMiB), 0, "Queue: 1 item, 0 bytes of 3.0 MiB"},
        {counts(0, 0, 0, 0), kMiB, ""},
    };
    auto* label = form_->findChild<QLabel*>("QueueStatus");
    ASSERT_NE(label, nullptr);
    // isHidden reads the label's own flag, so the result does not depend on whether its parents
    // are on screen.
    EXPECT_TRUE(label->isHidden());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text.toStdString());
        // All rows go through the same label in turn, so each must replace the text left by the
        // one before.
        form_->ShowQueueStatus(row.Counts, row.Speed);
        // The first figures show at once; later ones within kQueuePaintMs.
        if (&row == rows) {
            EXPECT_EQ(label->text(), row.Text);
        }
        ASSERT_TRUE(WaitFor([&] { return label->text() == row.Text; }, 1000));
        EXPECT_EQ(label->isHidden(), row.Text.isEmpty());
    }
}

} // namespace
