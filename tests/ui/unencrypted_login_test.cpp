// A server that refuses TLS under "Explicit TLS if available", against the scripted
// server: the question, in front and answered through its real buttons and keys; nothing
// of the login before a yes; the yes remembered for its host and port across a restart of
// the window; and for a host whose certificate is trusted, no question but one error.

#include "app/main_form.h"
#include "app/trusted_certificates.h"
#include "app/unencrypted_servers.h"
#include "dialogs/progress_window.h"
#include "dialogs/unencrypted_question.h"
#include "platform/ui/screen_cursor.h"
#include "tests/support/event_wait.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/connected_window.h"
#include "tests/ui/modal_answers.h"
#include "tests/ui/window_scripts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using tern::test::Join;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::Script;
using tern::test::ScriptedFtpServer;
using tern::test::UnixLine;
using tern::test::WaitFor;

const QString kQuestion = "Not encrypted";
const QString kRefusedLine = "The server refused AUTH TLS: the connection is not encrypted";

// The greeting, a refused AUTH TLS, then (when the login goes on) the rest of a login.
Script RefusingTls(bool loginGoesOn) {
    Script steps = Login("pw");
    steps.insert(steps.begin() + 1, {"AUTH TLS", {"500 Not understood\r\n"}});
    if (!loginGoesOn) steps.resize(2);
    return steps;
}

// What the question looked like while it was up.
struct Asked {
    QString Text;
    bool InFront = false;       // the active window, kept above windows that stay on top
    bool CancelFocused = false; // the focus, and the default, on Cancel
    bool NormalCursor = false;  // not the connection's hourglass
};

class UnencryptedLogin : public tern::test::ConnectedWindow {
protected:
    void SetUp() override {
        ConnectedWindow::SetUp();
        dialogs_.WhileAsked = [this](QMessageBox* box) {
            Asked seen;
            seen.Text = box->text();
            seen.InFront = QApplication::activeWindow() == box &&
                           box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            auto* cancel = box->findChild<QPushButton*>("CancelButton");
            seen.CancelFocused = cancel && cancel->hasFocus() && box->defaultButton() == cancel;
            seen.NormalCursor = platform::ui::ScreenCursor() == platform::ui::CursorShape::Default;
            asked_.push_back(seen);
        };
    }

    // The bookmark "S" that tries TLS, with its password saved.
    void StartWith(std::uint16_t port) {
        Start({Bookmark("S", port, "User=tern;Password=pw;Anonymous=0;SavePassword=1;") +
               "Encryption=1;"});
    }

    static bool LoginWentOut(const ScriptedFtpServer& server) {
        const std::vector<std::string> received = server.Received();
        return std::any_of(received.begin(), received.end(), [](const std::string& command) {
            return command.starts_with("USER") || command.starts_with("PASS");
        });
    }

    std::vector<Asked> asked_;
};

TEST_F(UnencryptedLogin, TheQuestionIsAnsweredByItsButtonsAndNothingGoesOutBeforeAYes) {
    struct Row {
        const char* Label;
        std::optional<QString> Answer; // a button's caption; none presses Escape
        bool LoggedIn;
    };
    const Row rows[] = {{"cancel", "Cancel", false},
                        {"escape", std::nullopt, false},
                        {"connect", "Connect unencrypted", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        ScriptedFtpServer server(
            row.LoggedIn ? Join({RefusingTls(true), Listing("/", UnixLine('-', "1", "f")), Quit()})
                         : Join({RefusingTls(false), Quit()}));
        StartWith(server.Port());
        dialogs_.Answers = {{kQuestion, row.Answer}};
        asked_.clear();
        DoubleClick("S");
        if (row.LoggedIn) {
            ASSERT_TRUE(WaitForListing()) << Said();
            EXPECT_EQ(form_->SecurityStatus->text(), "Not encrypted");
            EXPECT_TRUE(LogLines().contains(kRefusedLine)) << Said();
            QTest::mouseClick(form_->Button11, Qt::LeftButton);
        }
        ASSERT_TRUE(WaitForServerList()) << Said();
        ExpectServerListState();

        ASSERT_EQ(asked_.size(), 1u) << Said();
        const Asked& seen = asked_.front();
        EXPECT_TRUE(seen.Text.startsWith(
            "The server does not support encryption. Send the password in the clear?"))
            << seen.Text.toStdString();
        EXPECT_TRUE(seen.Text.contains(QString("Server: 127.0.0.1:%1").arg(server.Port())))
            << seen.Text.toStdString();
        EXPECT_TRUE(seen.Text.contains("500 Not understood")) << seen.Text.toStdString();
        EXPECT_TRUE(seen.InFront);
        EXPECT_TRUE(seen.CancelFocused);
        EXPECT_TRUE(seen.NormalCursor);
        EXPECT_EQ(LoginWentOut(server), row.LoggedIn);
        EXPECT_EQ(server.Received().back(), "QUIT");
        // The user said no a moment ago: the log says so, no box says it again.
        EXPECT_TRUE(dialogs_.Messages.isEmpty()) << Said();
        EXPECT_EQ(LogLines().contains("Error: The server does not support encryption: 500 Not "
                                      "understood"),
                  !row.LoggedIn)
            << Said();
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        form_.reset();
    }
}

// Asked once per host and port (each row above had a port of its own): after a restart the
// same server logs in unasked, and the log says why.
TEST_F(UnencryptedLogin, TheYesIsRememberedForItsHostAndPortAcrossARestart) {
    ScriptedFtpServer server(
        Join({RefusingTls(true), Listing("/", UnixLine('-', "1", "f")), Quit()}),
        tern::test::Loopback::V4, 2);
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "first");
        StartWith(server.Port());
        dialogs_.Answers = {{kQuestion, "Connect unencrypted"}};
        asked_.clear();
        DoubleClick("S");
        ASSERT_TRUE(WaitForListing()) << Said();
        EXPECT_EQ(asked_.size(), restarted ? 0u : 1u);
        EXPECT_EQ(
            LogLines().contains(QString("Unencrypted logins to 127.0.0.1:%1 were allowed before")
                                    .arg(server.Port())),
            restarted)
            << Said();
        EXPECT_TRUE(LogLines().contains(kRefusedLine)) << Said();
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        ASSERT_TRUE(WaitForServerList()) << Said();
        form_.reset();
    }
    EXPECT_NE(tern::test::ReadFile(UnencryptedServersFile())
                  .find("\n127.0.0.1 " + std::to_string(server.Port()) + "\n"),
              std::string::npos);
    EXPECT_TRUE(dialogs_.Messages.isEmpty());
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// A server that spoke TLS before and refuses it now may be someone in between: no
// question, even where a yes was given before the certificate was trusted; one error box.
TEST_F(UnencryptedLogin, AServerWithATrustedCertificateIsNeverLoggedInUnencrypted) {
    const std::string fingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:"
                                    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    for (const bool allowedBefore : {false, true}) {
        SCOPED_TRACE(allowedBefore ? "allowed before" : "never allowed");
        ScriptedFtpServer server(Join({RefusingTls(false), Quit()}));
        std::string problem;
        TrustedCertificates trusted(TrustedCertificatesFile());
        ASSERT_TRUE(trusted.Trust("127.0.0.1", server.Port(), fingerprint, problem)) << problem;
        UnencryptedServers allowed(UnencryptedServersFile());
        if (allowedBefore) {
            ASSERT_TRUE(allowed.Allow("127.0.0.1", server.Port(), problem)) << problem;
        }
        StartWith(server.Port());
        dialogs_.Answers = {{kQuestion, "Connect unencrypted"}};
        dialogs_.Messages.clear();
        asked_.clear();
        DoubleClick("S");
        ASSERT_TRUE(WaitForServerList()) << Said();
        ExpectServerListState();
        EXPECT_TRUE(asked_.empty());
        ASSERT_EQ(dialogs_.Messages.size(), 1) << Said();
        EXPECT_TRUE(dialogs_.Messages.front().startsWith(
            "The server does not support encryption: 500 Not understood\n\nThis server's "
            "certificate is trusted, so it is never logged in to unencrypted"))
            << Said();
        EXPECT_TRUE(LogLines().contains(
            QString("127.0.0.1:%1 has a trusted certificate, so the login does not go on "
                    "unencrypted")
                .arg(server.Port())))
            << Said();
        EXPECT_FALSE(LogLines().contains(kRefusedLine)) << Said();
        EXPECT_FALSE(LoginWentOut(server));
        EXPECT_EQ(server.Received().back(), "QUIT");
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        form_.reset();
    }
}

// The question alone, while a transfer's progress window (always on top) is up.
TEST(UnencryptedQuestion, EachWayOfClosingGivesItsAnswerAndOnlyTheButtonSaysYes) {
    enum class Act { ClickConnect, ClickCancel, Return, Escape, CloseWindow };
    struct Row {
        const char* Label;
        Act Way;
        bool Expected;
    };
    const Row rows[] = {{"connect", Act::ClickConnect, true},
                        {"cancel", Act::ClickCancel, false},
                        {"return_as_opened", Act::Return, false},
                        {"escape", Act::Escape, false},
                        {"window_closed", Act::CloseWindow, false}};
    TProgress progress;
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        const bool answer = tern::test::RunModal<QMessageBox>(
            [] { return AskToConnectUnencrypted("ftp.example.com:21", "500 AUTH\\x0D", nullptr); },
            [&](QMessageBox* box) {
                EXPECT_EQ(box->objectName(), "UnencryptedQuestion");
                EXPECT_EQ(box->textFormat(), Qt::PlainText);
                EXPECT_EQ(QApplication::activeWindow(), box);
                EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                QWidget* focus = QApplication::focusWidget();
                ASSERT_NE(focus, nullptr);
                EXPECT_EQ(focus->objectName(), "CancelButton");
                switch (row.Way) {
                case Act::ClickConnect:
                    QTest::mouseClick(
                        tern::test::Find<QPushButton>(box, "ConnectUnencryptedButton"),
                        Qt::LeftButton);
                    break;
                case Act::ClickCancel:
                    QTest::mouseClick(tern::test::Find<QPushButton>(box, "CancelButton"),
                                      Qt::LeftButton);
                    break;
                case Act::Return:
                    QTest::keyClick(focus, Qt::Key_Return);
                    break;
                case Act::Escape:
                    QTest::keyClick(focus, Qt::Key_Escape);
                    break;
                case Act::CloseWindow:
                    box->close();
                    break;
                }
            });
        EXPECT_EQ(answer, row.Expected);
    }
}

} // namespace
