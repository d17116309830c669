// The real main window, offscreen, connected: to a stored server and by prompting,
// through the real prompts; the log; the remote listing and the path combo; moving
// between directories; the ways back to the server list. Against pyftpdlib and vsftpd
// where a real server shows it, against the scripted server where it must misbehave.

#include "app/host_and_port.h"
#include "app/main_form.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/screen_cursor.h"
#include "tests/integration/real_server.h"
#include "tests/support/event_wait.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/connected_window.h"
#include "tests/ui/window_scripts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tern::test::Dialogs;
using tern::test::Env; // for REQUIRE_SERVER
using tern::test::kScriptedWaitMs;
using tern::test::RealServerTurn;
using tern::test::ScriptedFtpServer;
using tern::test::ScriptStep;
using tern::test::WaitFor;
using Then = ScriptStep::Then;
using Data = ScriptStep::Data;
using tern::test::Join;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::Script;
using tern::test::UnixLine;

// Drives the main window through whole FTP sessions with real clicks and keys, and checks what the
// user would see: the captions, the path combo, the log, the buttons and the recorded dialogs. A
// test usually builds a scripted server first, because the bookmark needs its port, then calls
// Start, sets the answers and connects. A timer of the fixture answers modal dialogs while the
// test waits, so answers have to be in place before the action that opens a dialog. After an
// action the test waits for a settled state before it reads the window, and at the end it asks the
// server whether the commands matched its script. The parameterized suites reuse the fixture for
// path combo items, for connections that fail, and for real servers.
class Connection : public tern::test::ConnectedWindow {};

// Follows one typed-in connection from the first prompt to the disconnect and compares the log
// almost line by line, so a change in the order of commands, or in the wording of a status line,
// shows up here.
TEST_F(Connection, ByPromptingAsksInOrderAndLogsTheConversationWithoutThePassword) {
    // A single directory is enough: its caption proves that the listing was parsed, and the size
    // of this text is the byte count expected in the log.
    const std::string body = UnixLine('d', "512", "pub");
    // A connection typed in asks for TLS first, and goes on in the clear where refused and
    // the user says so.
    ScriptedFtpServer server(Join({{{"", {"220 Scripted\r\n"}},
                                    {"AUTH TLS", {"500 Not understood\r\n"}},
                                    {"USER tern", {"331 Password required\r\n"}},
                                    {"PASS pw-4711", {"332 Need account\r\n"}},
                                    {"ACCT acct-7", {"230 Logged in\r\n"}},
                                    {"SYST", {"215 UNIX Type: L8\r\n"}},
                                    {"FEAT", {"500 Unknown command\r\n"}}},
                                   Listing("/", body),
                                   Quit()}));
    // With no bookmarks there is nothing to select, and Connect without a selected server asks for
    // a hostname.
    Start();
    // The keys are dialog captions. For "Not encrypted", a question box, the value is the caption
    // of the button to click, and for the others it is the text to type.
    dialogs_.Answers = {{"Hostname", QString("localhost:%1").arg(server.Port())},
                        {"Not encrypted", "Connect unencrypted"},
                        {"User ID", "tern"},
                        {"Password", "pw-4711"},
                        {"Account", "acct-7"}};
    QTest::mouseClick(form_->ConnectBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitForListing()) << Said();

    using Prompt = Dialogs::Prompt;
    // The comparison covers the order, the masking and also the text a prompt came up with, which
    // has to be empty since none is given here. The question box has no label because the fixture
    // records none for it. The account is typed in the open, although the log masks it.
    EXPECT_EQ(dialogs_.Prompts, (std::vector<Prompt>{{"Hostname", "Enter the hostname.", false},
                                                     {"Not encrypted", {}, false},
                                                     {"User ID", "Enter the user id.", false},
                                                     {"Password", "Enter the password.", true},
                                                     {"Account", "Enter the account.", false}}));
    EXPECT_EQ(platform::ui::ScreenCursor(), platform::ui::CursorShape::Default);
    EXPECT_EQ(form_->Panel9->text(), "localhost");
    EXPECT_EQ(Captions(), QStringList{"pub"});
    EXPECT_EQ(form_->FTPView->CurrentViewStyle(), platform::ui::ViewStyle::Details);
    EXPECT_TRUE(form_->Button11->isEnabled());
    EXPECT_FALSE(form_->ConnectBtn->isEnabled());

    QStringList log = LogLines();
    // The argument of PORT names the client's own data socket, which differs from run to run, so
    // just the command is compared.
    for (QString& line : log)
        if (line.startsWith("PORT ")) line = "PORT *";
    // The order up to "150 Here it comes" is fixed, since each command waits for the reply to the
    // one before. The port is the one typed after the colon in the hostname, which shows that the
    // text was split before connecting.
    const QStringList start{QString("Connecting to localhost, port %1").arg(server.Port()),
                            " Resolving localhost",
                            " Connected to 127.0.0.1",
                            "  Connected to 127.0.0.1",
                            "220 Scripted",
                            "AUTH TLS",
                            "500 Not understood",
                            "The server refused AUTH TLS: the connection is not encrypted",
                            "USER tern",
                            "331 Password required",
                            "PASS ********",
                            "332 Need account",
                            "ACCT ********",
                            "230 Logged in",
                            "SYST",
                            "215 UNIX Type: L8",
                            "FEAT",
                            "500 Unknown command",
                            "Logged in",
                            "Waiting for directory listing",
                            "PWD",
                            "257 \"/\" is current",
                            "TYPE A",
                            "200 Type set",
                            "PORT *",
                            "200 Port ok",
                            "LIST",
                            "150 Here it comes"};
    // The check is fatal because the lines after this prefix are judged next, and they would mean
    // nothing if the prefix were wrong. A log that is too short yields a shorter list here and
    // fails as a plain mismatch.
    ASSERT_EQ(log.mid(0, start.size()), start);
    // The data connection and the control connection race to the end.
    QStringList end = log.mid(start.size());
    // Sorting makes the two possible arrival orders equal: the line that starts with spaces comes
    // before "226 Done", as a space sorts before a digit.
    end.sort();
    EXPECT_EQ(end, (QStringList{"  Receiving listing: " + QString::number(body.size()) + " bytes",
                                "226 Done"}));

    // Remembers how long the log is, so that the part after it holds just what the disconnect
    // adds.
    const qsizetype before = LogLines().size();
    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList()) << Said();
    ExpectServerListState();
    EXPECT_EQ(LogLines().mid(before), (QStringList{"QUIT", "221 Bye", "  Disconnected"}));
    // Searches the whole text rather than single lines, so that a secret is found even in the
    // middle of some other message.
    EXPECT_FALSE(form_->Log->toPlainText().contains("pw-4711"));
    EXPECT_FALSE(form_->Log->toPlainText().contains("acct-7"));
    EXPECT_TRUE(dialogs_.Messages.isEmpty());
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty list when all went as scripted. The same form is used throughout these tests.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// One directory the server reports, the path combo items it must give, and one pick from them with
// the command that must follow.
struct PathCase {
    const char* Label;
    const char* Directory;  // the PWD reply
    QStringList Components; // the items after the host
    // An index into the whole combo: 0 is the way back to the server list, 1 is the host and the
    // components start at 2. For "/pub/linux/" item 2 is therefore "pub".
    int Chosen;             // the item the user picks
    // The path is built from the components up to the chosen one. With "/a//b" the items are "a",
    // an empty one and "b", so item 4 has to send "/a//b" with both slashes kept.
    const char* ChangeTo;   // the CWD it sends
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter of
// a failed case; without it the parameter could appear as raw bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.Directory;
}

class ConnectionPathCombo : public Connection, public ::testing::WithParamInterface<PathCase> {};

// Covers a round trip: directory to items, item to CWD, and then the first item back to the server
// list.
TEST_P(ConnectionPathCombo, ShowsTheDirectoryAndChangesToTheChosenItem) {
    const PathCase& c = GetParam();
    // After the CWD the server reports "/x", which is none of the directories asked for. The combo
    // must therefore follow the server's PWD reply and not the item that was picked.
    ScriptedFtpServer server(Join({Login(),
                                   Listing(c.Directory, UnixLine('-', "1", "f")),
                                   {{std::string("CWD ") + c.ChangeTo, {"250 Ok\r\n"}}},
                                   Listing("/x", UnixLine('-', "1", "g")),
                                   Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_EQ(PathItems(), QStringList({"SERVER LIST ...", "127.0.0.1"}) + c.Components);
    // The last item is the current directory, so it has to be the selected one, even when that is
    // just the host.
    EXPECT_EQ(form_->FTPPath->currentIndex(), form_->FTPPath->count() - 1);
    // Each level is indented five more than its parent: the two items for "/" get 18 and 23, and
    // the five items for "/a//b" go up to 38.
    for (int i = 0; i < form_->FTPPath->count(); ++i)
        EXPECT_EQ(form_->FTPPath->ItemIndent(i), 18 + 5 * i);

    // Goes through the helper because setCurrentIndex alone does not emit activated, the signal a
    // user's pick gives.
    ChoosePath(c.Chosen);
    // Checked as soon as the pick returns, with no wait: the combo must already be disabled, so
    // that a second pick cannot start another change while this one runs.
    EXPECT_TRUE(form_->WindowBusy);
    EXPECT_FALSE(form_->FTPPath->isEnabled());
    // Three items are the two fixed ones and "x". The cases start with two, four and five items,
    // so the old path cannot satisfy this wait.
    ASSERT_TRUE(
        WaitFor([&] { return !form_->WindowBusy && PathItems().size() == 3; }, kScriptedWaitMs));
    EXPECT_EQ(PathItems().back(), "x");
    EXPECT_EQ(Captions(), QStringList{"g"});
    EXPECT_TRUE(LogLines().contains("  Changing directory"));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();

    ChoosePath(0); // "SERVER LIST ..."
    ASSERT_TRUE(WaitForServerList()) << Said();
    ExpectServerListState();
    EXPECT_EQ(Captions(), QStringList{"S"});
}

// The generator takes Label as the test name suffix, so a label must be unique and may hold only
// letters, digits and underscores. The directory itself would not do because of its slashes.
INSTANTIATE_TEST_SUITE_P(
    Directories, ConnectionPathCombo,
    ::testing::Values(PathCase{"root", "/", {}, 1, "/"},
                      PathCase{"trailing_slash", "/pub/linux/", {"pub", "linux"}, 2, "/pub"},
                      PathCase{"double_slash", "/a//b", {"a", "", "b"}, 4, "/a//b"}),
    [](const auto& info) { return std::string(info.param.Label); });

// Sorts by clicking the real header, so the click handling, the comparison and the redrawn order
// are tested together.
TEST_F(Connection, HeaderClicksSortTheRemoteSizesAsNumbersWithDirectoriesAndLinksFirst) {
    // The sizes separate numeric from text order: as text they run 10, 2684354560, 9. The largest
    // is also above 2147483647, so a comparison in signed 32-bit numbers would misplace it.
    const std::string root = UnixLine('-', "10", "ten") + UnixLine('d', "512", "dir") +
                             UnixLine('-', "2684354560", "big") + UnixLine('l', "4", "lnk -> /") +
                             UnixLine('-', "9", "nine");
    ScriptedFtpServer server(Join({Login(), Listing("/", root), Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    QHeaderView* header = form_->FTPView->findChild<QTreeView*>("DetailsView")->header();
    // Clicks the size column five pixels inside its left edge. The position is read at each click,
    // so the column is hit even if its place has changed since the last one.
    auto clickSize = [header] {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, 5));
    };
    // The first click sorts upward, 9 before 10 before 2684354560.
    clickSize();
    EXPECT_EQ(Captions(), (QStringList{"dir", "lnk -> /", "nine", "ten", "big"}));
    // The second click reverses the files alone; the directory and the link stay on top in the
    // same order.
    clickSize();
    EXPECT_EQ(Captions(), (QStringList{"dir", "lnk -> /", "big", "ten", "nine"}));
    // Wide enough for the whole figure.
    EXPECT_GE(form_->FTPView->ColumnWidth(1),
              form_->FTPView->fontMetrics().horizontalAdvance("2684354560"));
}

// Walks through one session in which names of different encodings are shown, sorted and sent back.
// The script matches raw bytes, so a name that was decoded and encoded again wrongly fails as a
// mismatch.
TEST_F(Connection, ListingSortsDirectoriesFirstAndNamesGoBackAsTheServerWroteThem) {
    const std::string root = "total 12\r\n" + UnixLine('-', "10", "b.txt") +
                             UnixLine('d', "512", "Zeta") + UnixLine('d', "512", "caf\xE9") +
                             UnixLine('-', "2048", "A.txt") + UnixLine('d', "512", "alpha") +
                             UnixLine('l', "4", "lnk -> /pub") +
                             UnixLine('d', "512", "Gr\u00fc\u00dfe") +
                             UnixLine('d', "512", "Beta") + UnixLine('-', "1", "\xE9t\xE9.txt");
    // The order of the steps is the order of the clicks below. The refused CWD is followed by
    // another listing of "/pub", because the window reads the directory again after the refusal.
    ScriptedFtpServer server(Join({Login(),
                                   Listing("/", root),
                                   {{"CWD caf\xE9", {"250 Ok\r\n"}}},
                                   Listing("/caf\xE9", UnixLine('-', "7", "inner")),
                                   tern::test::Download("/caf\xE9/inner", "7 bytes"),
                                   {{"CWD ..", {"250 Ok\r\n"}}},
                                   Listing("/", root),
                                   {{"CWD lnk", {"250 Ok\r\n"}}},
                                   Listing("/pub", UnixLine('d', "512", "closed")),
                                   {{"CWD closed", {"550 Permission denied\r\n"}}},
                                   Listing("/pub", UnixLine('d', "512", "closed")),
                                   Quit()}));
    QTemporaryDir local;
    // LocalDir makes the download land in the temporary directory, where the test can read it
    // back.
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;") +
           "LocalDir=" + local.path().toStdString() + ";"});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();

    // The expected captions are built from the same bytes, each with the decoding that suits it.
    const QString cafe = QString::fromLatin1("caf\xE9");
    const QString gruesse = QString::fromUtf8("Gr\u00fc\u00dfe");
    // Directories and the link come first, then the files, each group without regard to case:
    // "alpha" before "Beta", and "A.txt" before "b.txt".
    EXPECT_EQ(Captions(), (QStringList{"alpha", "Beta", cafe, gruesse, "lnk -> /pub", "Zeta",
                                       "A.txt", "b.txt", QString::fromLatin1("\xE9t\xE9.txt")}));
    // The link keeps its place among the directories, with a picture of its own.
    for (int i = 0; i < form_->FTPView->Count(); ++i) {
        // Five directories and one link fill rows 0 to 5, and the three files follow.
        const bool directory = i < 6;
        // The link at row 4 has picture 3, the directories have picture 0 and the files picture 1.
        EXPECT_EQ(form_->FTPView->ImageIndex(i), i == 4 ? 3 : directory ? 0 : 1) << i;
        // The listing gives sizes of 512 and 4 for directories and the link, yet their size column
        // stays empty.
        EXPECT_EQ(form_->FTPView->SubItems(i).value(0).isEmpty(), directory) << i;
        EXPECT_EQ(form_->FTPView->SubItems(i).value(1), "Jan 5 10:00") << i;
    }
    EXPECT_EQ(form_->FTPView->SubItems(6).value(0), "2048");
    // The order the listing arrived in is compared with the order the view's own sort gives. If
    // the two disagreed, entries would jump the first time something sorted the view.
    const QStringList sorted = Captions();
    form_->FTPView->Sort(); // by FTPViewCompare, the view's own order
    EXPECT_EQ(Captions(), sorted);

    // The caption is the decoded name, while the script expects "CWD caf" followed by the single
    // byte E9.
    DoubleClick(cafe);
    ASSERT_TRUE(WaitFor([&] { return Captions() == QStringList{"inner"} && !form_->WindowBusy; },
                        kScriptedWaitMs));
    EXPECT_EQ(PathItems().back(), cafe);
    DoubleClick("inner"); // a file: fetched
    const std::filesystem::path fetched =
        std::filesystem::path(local.path().toStdString()) / "inner";
    // The file can exist before its last byte is written, so the wait also asks for the window to
    // be idle before the contents are read.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(fetched) && !form_->WindowBusy; },
                        kScriptedWaitMs))
        << Said();
    EXPECT_EQ(tern::test::ReadFile(fetched), "7 bytes");

    QTest::mouseClick(form_->FTPOneLevelUp, Qt::LeftButton);
    ASSERT_TRUE(
        WaitFor([&] { return Captions().size() == 9 && !form_->WindowBusy; }, kScriptedWaitMs));
    // The script expects "CWD lnk": the arrow and the target are part of the caption but not of
    // the name that is sent.
    DoubleClick("lnk -> /pub");
    ASSERT_TRUE(WaitFor([&] { return Captions() == QStringList{"closed"} && !form_->WindowBusy; },
                        kScriptedWaitMs));

    // A refused directory change is no error: the listing comes again, still connected.
    const qsizetype before = LogLines().size();
    // The listing that comes back is the same as the one on show, so the captions cannot tell when
    // it has arrived. A longer log and an idle window can.
    DoubleClick("closed");
    ASSERT_TRUE(
        WaitFor([&] { return LogLines().size() > before && !form_->WindowBusy; }, kScriptedWaitMs));
    EXPECT_TRUE(LogLines().mid(before).contains("550 Permission denied"));
    EXPECT_TRUE(form_->Ftp1.Connected);
    EXPECT_TRUE(form_->Button11->isEnabled());
    EXPECT_TRUE(dialogs_.Messages.isEmpty());

    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList()) << Said();
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Off while the box is up, since the box is no wait; the session goes on, so they come back
// as they were: Disconnect on, Connect off, the status bar still right.
TEST_F(Connection, AnErrorThatLeavesTheConnectionUpSwitchesTheCommandsOffOnlyWhileItsBoxShows) {
    // There is no step for a download. The failure has to come from the local file alone, and a
    // command sent to fetch "f" would show as a mismatch at the end.
    ScriptedFtpServer server(
        Join({Login(), Listing("/", UnixLine('-', "1", "f")), {{"NOOP", {"200 Ok\r\n"}}}, Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    ASSERT_TRUE(form_->Button11->isEnabled());
    // Runs inside the handling of the message box, before its button is clicked. The result is
    // "on" if either button is enabled, so "off" means that both are disabled.
    dialogs_.WhileMessageShown = [this] {
        return form_->Button11->isEnabled() || form_->MkDirFTPBtn->isEnabled() ? "on" : "off";
    };

    // The directory "missing" does not exist, so opening the file for writing fails whatever the
    // rights of the user who runs the test.
    const std::string local = appDir_.path().toStdString() + "/missing/f";
    form_->Ftp1.LocalFile = local;
    form_->Ftp1.RemoteFile = "f";
    form_->Ftp1.Retrieve(false);
    // The message is recorded while its box is still up, so the wait asks for an idle connection
    // as well.
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Messages.isEmpty() && !form_->Ftp1.Busy; },
                        kScriptedWaitMs));
    EXPECT_EQ(dialogs_.Messages, QStringList{QString::fromStdString("Error opening " + local)});
    EXPECT_EQ(dialogs_.SeenWithMessages, QStringList{"off"});
    // Of the two menu actions just Disconnect may be enabled, the opposite of the state at the
    // server list.
    for (QAction* action : {form_->Connect1, form_->Disconnect1})
        EXPECT_EQ(action->isEnabled(), action == form_->Disconnect1)
            << action->objectName().toStdString();
    EXPECT_FALSE(form_->ConnectBtn->isEnabled());
    EXPECT_TRUE(form_->Button11->isEnabled());
    EXPECT_TRUE(form_->MkDirFTPBtn->isEnabled());
    EXPECT_TRUE(form_->findChild<QLabel*>("ConnectionStatus")->text().startsWith("Connected to"));
    // Still connected, and the session still answers.
    form_->Ftp1.SendCommand("NOOP");
    ASSERT_TRUE(WaitFor([&] { return LogLines().contains("200 Ok"); }, kScriptedWaitMs));

    // Leaves through the path combo instead of the button, which shows that this way still works
    // after the error.
    ChoosePath(0);
    ASSERT_TRUE(WaitForServerList()) << Said();
    ExpectServerListState();
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Each remote list keeps the order its header was clicked to: a server's files by size at
// the next login and after a restart, the stored servers by name all the while.
TEST_F(Connection, EachRemoteListKeepsItsOwnOrderAcrossSessionsAndRestarts) {
    // The three orders differ: by name a, b, c; by size b, a, c; and by size read as text b, c, a.
    // A result can therefore not be right by accident.
    const std::string body =
        UnixLine('-', "300", "a") + UnixLine('-', "10", "b") + UnixLine('-', "2000", "c");
    // The test logs in three times, once before the loop and once in each of its two rounds, so
    // the server has to serve three connections.
    ScriptedFtpServer server(Join({Login(), Listing("/", body), Quit()}), tern::test::Loopback::V4,
                             3);
    // "R" is never connected to. It stands second in the file but sorts first by name, so the
    // server list shows whether it is really sorted.
    const std::vector<std::string> bookmarks = {
        Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;"),
        Bookmark("R", 1, "Anonymous=1;")};
    Start(bookmarks);
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_EQ(Captions(), (QStringList{"a", "b", "c"}));
    QHeaderView* header = form_->FTPView->findChild<QTreeView*>("DetailsView")->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, 5));
    const QStringList bySize{"b", "a", "c"};
    EXPECT_EQ(Captions(), bySize);

    // Round 0 connects again in the same window; round 1 does so in a new window, where the order
    // can only come from what was stored.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        ASSERT_TRUE(WaitForServerList()) << Said();
        // The size order chosen for the files must not carry over to the stored servers.
        EXPECT_EQ(Captions(), (QStringList{"R", "S"}));
        if (session == 1) {
            // The old window is destroyed first. Start alone would build the new one while the old
            // one still lived, since the assignment to form_ comes after the construction.
            form_.reset();
            Start(bookmarks);
        }
        DoubleClick("S");
        ASSERT_TRUE(WaitForListing()) << Said();
        EXPECT_EQ(Captions(), bySize);
    }
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Disconnect while the connection is still being made ends it at once: the socket
// closes, no message comes later, and the next connection works right away.
TEST_F(Connection, DisconnectEndsAConnectionAttemptAtOnce) {
    // One point at which the server falls silent, and the log line which shows that the window has
    // got there.
    struct Row {
        const char* Label;
        Script Steps;
        QString PressedAfter; // the log line after which Disconnect is pressed
    };
    // The first row stops after the TCP connection and before the login, the second in the middle
    // of the login, when a password is already out and its reply is pending.
    const Row rows[] = {
        {"no greeting", {{"", {}, Then::Hang}}, "  Connected to 127.0.0.1"},
        {"no reply to PASS",
         {{"", {"220 Scripted\r\n"}},
          {"USER tern", {"331 Password\r\n"}},
          {"PASS *", {}, Then::Hang}},
         "PASS ********"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        ScriptedFtpServer silent(row.Steps);
        // Has no step for QUIT, because the window is destroyed at the end of the round while
        // still connected to this server.
        ScriptedFtpServer next(Join({Login(), Listing("/", UnixLine('-', "1", "f"))}));
        Start({Bookmark("S", silent.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;"),
               Bookmark("T", next.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
        // Made short so that the wait of 1500 ms further down outlasts it; with a longer time-out
        // a late message could come after the test has looked.
        form_->Ftp1.ReplyTimeOut = 1;
        DoubleClick("S");
        ASSERT_TRUE(WaitFor([&] { return LogLines().contains(row.PressedAfter); }, kScriptedWaitMs))
            << Said();
        // Meanwhile the stored servers stay as they are, whatever is selected.
        SelectIn(form_->FTPView, {"T"});
        // Adding or editing a stored server stays off during the attempt, even though the server
        // list is still on show and a server is selected in it.
        for (QWidget* off :
             {static_cast<QWidget*>(form_->Button1), static_cast<QWidget*>(form_->Button17),
              static_cast<QWidget*>(form_->Button13)})
            EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
        for (QAction* off : {form_->New1, form_->Properties1, form_->NewServer1,
                             form_->ServerProperties1, form_->Delete1})
            EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
        // The checks that follow do not wait: the attempt has to be over by the time the click
        // returns.
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        EXPECT_FALSE(form_->Ftp1.Connected);
        EXPECT_FALSE(form_->Ftp1.Busy);
        ExpectServerListState();
        EXPECT_TRUE(LogLines().contains("Connection cancelled"));
        // The silent server sees the close from its side, so the socket is really gone and not
        // just forgotten by the window.
        EXPECT_TRUE(WaitFor([&] { return silent.ClientClosed(); }, kScriptedWaitMs));
        // Long past the reply time-out: nothing more is said of the cancelled attempt.
        WaitFor([] { return false; }, 1500);
        // A time-out that outlived the cancel would have opened a box by now, and the fixture's
        // timer would have recorded it.
        EXPECT_TRUE(dialogs_.Messages.isEmpty()) << Said();

        // Uses the same window as the cancelled attempt, so anything left over from that attempt
        // would disturb this login.
        DoubleClick("T");
        ASSERT_TRUE(WaitForListing()) << Said();
        EXPECT_EQ(Captions(), QStringList{"f"});
        EXPECT_TRUE(next.Mismatches().empty()) << next.Mismatches().front();
        // The window lives in the fixture, but the two servers end with this round, so it is
        // destroyed before they are.
        form_.reset();
    }
}

// A bookmark whose password is in a desktop keyring, where none answers: the password is
// asked for and sent as typed, never an empty one, and the list keeps the keyring's marker.
TEST_F(Connection, AKeyringPasswordThatCannotBeReadIsAskedForAndKept) {
    // The scripted login expects the typed password, so sending the marker or an empty password
    // would be a mismatch.
    ScriptedFtpServer server(
        Join({Login("typed-pw"), Listing("/", UnixLine('-', "1", "f")), Quit()}));
    const std::string line = Bookmark("S", server.Port(),
                                      "User=tern;Password=" + std::string(kKeyringPasswordMarker) +
                                          ";Anonymous=0;SavePassword=1;");
    Start({line});
    // "Enter password" is the prompt for a bookmark that lacks a usable password. A prompt with
    // the caption "Password" would find no answer here and be cancelled.
    dialogs_.Answers = {{"Enter password", "typed-pw"}};
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    // Named after the bookmark and its destination, as a prompt among several windows must be.
    EXPECT_EQ(dialogs_.Prompts,
              (std::vector<Dialogs::Prompt>{
                  {"Enter password", QString("S (tern@127.0.0.1:%1)\nPassword:").arg(server.Port()),
                   true}}));
    EXPECT_TRUE(LogLines().contains("Passwords are kept encrypted in the server list")) << Said();
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    // The window is destroyed before the file is read, so that a save made on closing is seen too.
    // The line must be unchanged byte for byte: the typed password replaces neither the marker nor
    // any other field.
    form_.reset();
    std::ifstream file((appDir_.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), line + "\r\n");
}

// A sealed password opens only for the encryption it was saved with: on a line edited to
// plain it is asked for, and kept. One of an older form opens for its own line, and the
// list is saved in today's form at once, before anything connects.
TEST_F(Connection, ASealedPasswordOpensOnlyAsSavedAndAnOlderOneIsSealedAnewAtOnce) {
    // The test needs a known key because it brings a value that was sealed earlier and seals
    // another one itself.
    PasswordKey key; // what the older value below was sealed under
    for (std::size_t i = 0; i < PasswordKey::kSize; ++i)
        key.Bytes[i] = static_cast<unsigned char>(11 + i);
    // SetUp pointed XDG_CONFIG_HOME at this temporary directory. The key file has to be there
    // before Start, since the window deals with stored passwords as it loads the list.
    const std::string keyDir = configDir_.path().toStdString() + "/ftptern";
    std::filesystem::create_directories(keyDir);
    tern::test::WriteFile(
        keyDir + "/password.key",
        std::string(reinterpret_cast<const char*>(key.Bytes), PasswordKey::kSize));
    const std::string older =
        "sbx1:V7l+M0S36JS5fg9O0owcXB+jFpqvBJkFGEcBTPsd7WG6YZEitaHcnyVGHdS3gU3gBOzd";
    // It contains both "=" and ";", the characters that divide a bookmark line into fields, so it
    // also shows that a sealed value brings such a password back whole.
    const std::string saved = "0ld=s3cret;"; // the password in both values
    struct Row {
        const char* Label;
        bool Older;       // the older value, or today's sealed for RequireExplicit
        const char* Sent; // the password that goes out
        bool SealedAnew;  // the list holds today's form right after the start
    };
    const Row rows[] = {{"older form", true, "0ld=s3cret;", true},
                        {"encryption edited to plain", false, "typed-pw", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        ScriptedFtpServer server(
            Join({Login(row.Sent), Listing("/", UnixLine('-', "1", "f")), Quit()}));
        // Sealed for the same host, port and user as the bookmark below, but with RequireExplicit,
        // which the bookmark does not mention. The encryption is thus the one thing that differs,
        // and it alone must keep the value from opening.
        const std::string value = row.Older ? older
                                            : ProtectPassword(saved,
                                                              {"127.0.0.1", server.Port(), "tern",
                                                               EncryptionChoice::RequireExplicit},
                                                              key);
        Start({Bookmark("S", server.Port(),
                        "User=tern;Password=" + value + ";Anonymous=0;SavePassword=1;")});
        // Read before the double click, so a list that is rewritten only when a connection is made
        // would fail here.
        const std::string list =
            tern::test::ReadFile(appDir_.path().toStdString() + "/ftplist.TXT");
        // Compares two truth values: the original value must be gone in the first row and still be
        // there in the second. The next check then asks for today's form in both.
        EXPECT_EQ(list.find(value) == std::string::npos, row.SealedAnew) << list;
        EXPECT_NE(list.find(";Password=sbx3:"), std::string::npos) << list;
        EXPECT_EQ(LogLines().contains("Saved passwords of an older form are sealed anew, bound to "
                                      "their encryption setting too"),
                  row.SealedAnew)
            << Said();
        // Drops all that was recorded and answered so far, so that the prompts counted below
        // belong to this row alone.
        dialogs_ = {};
        dialogs_.Answers = {{"Password", "typed-pw"}};
        DoubleClick("S");
        ASSERT_TRUE(WaitForListing()) << Said();
        // The older value opens and nothing is asked; the one sealed for another encryption does
        // not, and the password is asked for once.
        EXPECT_EQ(dialogs_.Prompts.size(), row.Older ? 0u : 1u) << Said();
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        form_.reset();
    }
}

// Cancel at a login prompt ends the login: nothing of it goes out, QUIT does, and
// the window is back at the server list without an error box.
TEST_F(Connection, CancelAtALoginPromptEndsTheLogin) {
    // Prompt serves twice, as the label in a failure and as the caption whose answer is taken
    // away. NeverSent is the command that would carry what was typed there.
    struct Row {
        const char* Prompt;
        Script Steps; // after the greeting
        const char* NeverSent;
    };
    // Each row lets the login get one step further than the one before, so that the next prompt is
    // the one that is cancelled.
    const Row rows[] = {
        {"User ID", {}, "USER"},
        {"Password", {{"USER tern", {"331 Password\r\n"}}}, "PASS"},
        {"Account",
         {{"USER tern", {"331 Password\r\n"}}, {"PASS pw", {"332 Account\r\n"}}},
         "ACCT"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Prompt);
        ScriptedFtpServer server(
            Join({{{"", {"220 Scripted\r\n"}}, {"AUTH TLS", {"500 Not understood\r\n"}}},
                  row.Steps,
                  Quit()}));
        Start();
        dialogs_ = {};
        dialogs_.Answers = {{"Hostname", QString("127.0.0.1:%1").arg(server.Port())},
                            {"Not encrypted", "Connect unencrypted"},
                            {"User ID", "tern"},
                            {"Password", "pw"}};
        // An answer of nullopt makes the fixture cancel. In an input form it types some text
        // first, so a window that used the field in spite of Cancel would send it and be caught
        // below.
        dialogs_.Answers[row.Prompt] = std::nullopt;
        QTest::mouseClick(form_->ConnectBtn, Qt::LeftButton);
        ASSERT_TRUE(WaitForServerList()) << Said();
        ExpectServerListState();
        EXPECT_TRUE(dialogs_.Messages.isEmpty()) << Said();
        EXPECT_EQ(server.Received().back(), "QUIT");
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // command begins with the forbidden word, as "USER tern" does with "USER".
        for (const std::string& command : server.Received())
            EXPECT_NE(command.rfind(row.NeverSent, 0), 0u) << command;
        EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
        form_.reset();
    }
}

// Tests the parser alone, without a window. A refused text gives nullopt, which callers can tell
// apart from a host without a port, as that gets port 21.
TEST(HostAndPort, TypedServersGiveTheirHostAndPort) {
    struct Row {
        const char* Typed;
        std::optional<HostAndPort> Expected;
    };
    // Spaces around the text are dropped and 65535 is the highest port taken, while 0, 65536 and
    // "21x" are refused. In brackets the port follows the closing one; a bare "::1" has more than
    // one colon and counts as host only, and a missing bracket or other text after it is refused.
    const Row rows[] = {
        {"ftp.example.com", HostAndPort{"ftp.example.com", 21}},
        {" ftp.example.com:2121 ", HostAndPort{"ftp.example.com", 2121}},
        {"127.0.0.1:65535", HostAndPort{"127.0.0.1", 65535}},
        {"[::1]:2121", HostAndPort{"::1", 2121}},
        {"[::1]", HostAndPort{"::1", 21}},
        {"::1", HostAndPort{"::1", 21}},
        {"", HostAndPort{"", 21}},
        {"ftp.example.com:0", std::nullopt},
        {"ftp.example.com:65536", std::nullopt},
        {"ftp.example.com:21x", std::nullopt},
        {"ftp.example.com:", std::nullopt},
        {":21", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]x", std::nullopt},
    };
    for (const Row& row : rows) {
        std::optional<HostAndPort> got = ParseHostAndPort(row.Typed);
        // Fatal, so that further down Expected has a value whenever the parser returned one.
        ASSERT_EQ(got.has_value(), row.Expected.has_value()) << row.Typed;
        if (got) {
            EXPECT_EQ(got->Host, row.Expected->Host) << row.Typed;
            EXPECT_EQ(got->Port, row.Expected->Port) << row.Typed;
        }
    }
}

// A typed host goes to 21, whatever port the last bookmark used; a port out of
// range, typed or stored, connects nowhere and says why.
TEST_F(Connection, PromptedServersUseTheirOwnPortAndBadPortsAreRefused) {
    // Serves only the first of the four attempts; the others have to go elsewhere or nowhere.
    ScriptedFtpServer server(Join({Login(), Listing("/", UnixLine('-', "1", "f")), Quit()}));
    // 70000 does not fit in 16 bits. Cut to that size it would become 4464, a valid port, so the
    // range has to be checked on the full number.
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;"),
           Bookmark("Huge", 70000, "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    // This connection leaves the bookmark's port as the last one used, which is what the typed
    // host must not inherit.
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList()) << Said();

    dialogs_.Answers = {{"Hostname", "127.0.0.1"}};
    // With a bookmark selected, Connect would go there instead of asking for a hostname.
    form_->FTPView->ClearSelection();
    QTest::mouseClick(form_->ConnectBtn, Qt::LeftButton);
    ASSERT_TRUE(
        WaitFor([&] { return !dialogs_.Messages.isEmpty() && !form_->Ftp1.Busy; }, kScriptedWaitMs))
        << Said();
    EXPECT_TRUE(LogLines().contains("Connecting to 127.0.0.1, port 21")) << Said();

    // Clears the messages of the attempt before, otherwise the next wait would be over at once.
    dialogs_ = {};
    dialogs_.Answers = {{"Hostname", "127.0.0.1:99999"}};
    form_->FTPView->ClearSelection();
    QTest::mouseClick(form_->ConnectBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Messages.isEmpty(); }, kScriptedWaitMs));
    // Gives the window a moment after the first box, so that a second one would be recorded too
    // and break the exact comparison that follows.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(dialogs_.Messages, QStringList{"\"127.0.0.1:99999\" names no server: a port must "
                                             "be a number from 1 to 65535."});
    ExpectServerListState();

    // The stored port takes another way than the typed one and has its own message, which names
    // the number.
    dialogs_ = {};
    DoubleClick("Huge");
    ASSERT_TRUE(WaitFor([&] { return !dialogs_.Messages.isEmpty(); }, kScriptedWaitMs));
    EXPECT_EQ(dialogs_.Messages,
              QStringList{"The port 70000 of this server is not a port from 1 to 65535."});
    ExpectServerListState();
    EXPECT_FALSE(form_->Ftp1.Busy);
}

// Leaves the view scrolled, with a selected and a current row, and then loads a listing of the
// same length, in which those old positions would still be valid.
TEST_F(Connection, ANewListingStartsAtTheTopWithNothingSelected) {
    std::string many;
    // Counting from 1000 gives all the names the same length, so sorting by name keeps them in
    // this order. There are 300 of them so that the list is taller than the view.
    for (int i = 0; i < 300; ++i)
        many += UnixLine('-', "1", "file" + std::to_string(1000 + i));
    // InitialDir in the bookmark makes the window send "CWD /pub" right after the login, before
    // the first listing.
    ScriptedFtpServer server(Join({Login(),
                                   {{"CWD /pub", {"250 Ok\r\n"}}},
                                   Listing("/pub", many),
                                   {{"CWD ..", {"250 Ok\r\n"}}},
                                   Listing("/", many),
                                   Quit()}));
    Start({Bookmark("S", server.Port(),
                    "User=tern;Password=pw;Anonymous=0;SavePassword=1;InitialDir=/pub;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    platform::ui::ListView* view = form_->FTPView;
    QAbstractItemView* shown = view->ActiveView();
    const QModelIndex last = shown->model()->index(view->Count() - 1, 0);
    // Qt keeps the current item apart from the selection, so both are set here and both are
    // checked at the end.
    shown->setCurrentIndex(last);
    view->SetSelected(view->Count() - 1, true);
    shown->scrollToBottom();
    // Without this the test could pass on a view that had never scrolled.
    ASSERT_GT(shown->verticalScrollBar()->value(), 0);

    form_->FTPOneLevelUpClick();
    // The path of "/pub" has three items and that of "/" has two, which tells the new listing from
    // the old one although both hold the same names.
    ASSERT_TRUE(WaitFor([&] { return form_->FTPPath->count() == 2 && !form_->WindowBusy; },
                        kScriptedWaitMs))
        << Said();
    EXPECT_EQ(shown->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view->SelectedCount(), 0);
    EXPECT_FALSE(shown->currentIndex().isValid());
}

// No name can forge a log line or reorder what is shown: control characters and
// direction overrides appear escaped, and the bytes go back to the server unchanged.
TEST_F(Connection, ControlCharactersInNamesAreShownEscapedAndSentAsTheServerWroteThem) {
    // Contains the escape character, so shown raw it could act as a terminal sequence wherever the
    // log is displayed.
    const std::string evil = "d\x1b[2Jir";
    // The second name holds U+202E, which would make the end of the name read backwards, and the
    // third a lone carriage return, which must not split the line into two entries.
    const std::string body = UnixLine('d', "512", evil) +
                             UnixLine('-', "1",
                                      "a\xE2\x80\xAE"
                                      "txt.exe") +
                             UnixLine('-', "1", "cr\rhere");
    ScriptedFtpServer server(Join({Login(),
                                   Listing("/", body),
                                   {{"CWD " + evil, {"250 Ok \x1b[31mred\r\n"}}},
                                   Listing("/" + evil, ""),
                                   Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_EQ(Captions(), (QStringList{"d\\x1B[2Jir", "a\\u202Etxt.exe", "cr\\x0Dhere"}));
    // The entry is found by its escaped caption, while the script expects CWD with the original
    // bytes.
    DoubleClick("d\\x1B[2Jir");
    // Login and first listing take eight commands: USER, PASS, SYST, FEAT, PWD, TYPE, PORT and
    // LIST. A ninth means that the directory change has reached the server, which WaitForListing
    // alone could not tell from the listing already on show.
    ASSERT_TRUE(WaitFor([&] { return server.Received().size() > 8; }, kScriptedWaitMs));
    ASSERT_TRUE(WaitForListing()) << Said();
    // Text in a reply is escaped in the log just as names are in the list.
    EXPECT_TRUE(LogLines().contains("250 Ok \\x1B[31mred")) << Said();
    EXPECT_FALSE(form_->Log->toPlainText().contains(QChar(0x1B)));
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

// Sends more replies than the log may hold, then checks that the oldest are gone, the newest is
// there and the connection has survived.
TEST_F(Connection, TheLogKeepsABoundedNumberOfLines) {
    std::string flood;
    // 5000 lines over the limit, so the first ones must have been dropped by the time the last
    // arrives.
    for (int i = 0; i < TForm1::kMaxLogLines + 5000; ++i)
        flood += "200 flood " + std::to_string(i) + "\r\n";
    ScriptedFtpServer server(
        Join({Login(), Listing("/", ""), {{"", {flood}}, {"", {"200 the last\r\n"}}}, Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;")});
    DoubleClick("S");
    // The wait is three times as long as usual because of the number of lines.
    ASSERT_TRUE(WaitFor([&] { return LogLines().contains("200 the last"); }, 3 * kScriptedWaitMs))
        << form_->Log->document()->blockCount();
    // A block is one line of the log, so this counts the lines without splitting the text.
    EXPECT_LE(form_->Log->document()->blockCount(), TForm1::kMaxLogLines);
    EXPECT_FALSE(LogLines().contains("200 flood 0"));
    EXPECT_TRUE(form_->Ftp1.Connected);
}

// Connections that never reach a listing leave the window at the server list.
struct EndCase {
    const char* Label;
    std::string Port; // a TERN_* variable, or "" for a closed loopback port
    // The part after the port. Without one no server is stored, and Connect asks for a hostname.
    std::string Bookmark;
    std::map<QString, std::optional<QString>> Answers;
    QStringList Messages;
    // The two titles differ: "FTP - servers" stays when no session was started, "FTP Servers"
    // follows one that was started and has ended.
    QString Title; // of the remote pane afterwards: did a session end?
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.Label;
}

class ConnectionEnds : public Connection, public ::testing::WithParamInterface<EndCase> {};

// Starts each case from the Connect button and expects the same end state, whether the user
// cancelled, the port was closed or the login was refused.
TEST_P(ConnectionEnds, AtTheServerList) {
    const EndCase& c = GetParam();
    // Only a case with a real server takes the lock. It is declared out here so that it is held
    // until the test ends, not just inside the branch.
    std::optional<RealServerTurn> turn;
    int port = tern::test::UnusedLoopbackPort();
    if (!c.Port.empty()) {
        const tern::test::ServerAccount account{c.Label, c.Port, {}, {}, {}, {}, {}};
        // Has to come before the port is read, as the value of that variable is used below without
        // a check that it is set.
        REQUIRE_SERVER(account);
        turn.emplace();
        port = std::stoi(*Env(c.Port));
    }
    Start(c.Bookmark.empty() ? std::vector<std::string>{}
                             : std::vector<std::string>{Bookmark("S", port, c.Bookmark)});
    dialogs_.Answers = c.Answers;
    dialogs_.WhileMessageShown = [this] {
        return form_->Button11->isEnabled() || form_->MkDirFTPBtn->isEnabled()
                   ? "connected commands on"
                   : "connected commands off";
    };
    // Selecting the one bookmark makes Connect use it; with none stored the click leads to the
    // hostname prompt.
    if (!c.Bookmark.empty()) form_->FTPView->SetSelected(0, true);
    QTest::mouseClick(form_->ConnectBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] {
            // The title is part of the condition because the box can be answered before the pane
            // has gone back to the server list.
            return dialogs_.Messages.size() == c.Messages.size() && !form_->Ftp1.Busy &&
                   form_->Panel9->text() == c.Title;
        },
        tern::test::kRealServerWaitMs))
        << Said();
    EXPECT_EQ(dialogs_.Messages, c.Messages);
    // Expects one entry for each message, so with no messages the list has to be empty.
    EXPECT_EQ(dialogs_.SeenWithMessages, QStringList(c.Messages.size(), "connected commands off"));
    ExpectServerListState();
    EXPECT_FALSE(form_->Ftp1.Connected);
    EXPECT_EQ(Captions(), c.Bookmark.empty() ? QStringList{} : QStringList{"S"});
    // Nothing went out where no session started; a failure is in the log.
    if (c.Title == "FTP - servers") {
        // Compares the whole log: nothing at all after a cancelled password, and the single error
        // line when no host was given.
        EXPECT_EQ(form_->Log->toPlainText(),
                  c.Messages.isEmpty() ? QString() : "Error: " + c.Messages.front());
    } else {
        // A case with the other title needs at least one message, because the first one is looked
        // up in the log here.
        EXPECT_TRUE(LogLines().contains("Error: " + c.Messages.front())) << Said();
        EXPECT_TRUE(LogLines().contains(QString("Connecting to 127.0.0.1, port %1").arg(port)))
            << Said();
    }
}

// The first two cases end before a connection is tried, the third meets a closed port, and the
// fourth gets as far as a real server that rejects the password.
INSTANTIATE_TEST_SUITE_P(
    Ways, ConnectionEnds,
    ::testing::Values(
        EndCase{"cancelled_password",
                "",
                "User=tern;Anonymous=0;SavePassword=0;",
                {{"Enter password", std::nullopt}},
                {},
                "FTP - servers"},
        EndCase{"cancelled_host_name",
                "",
                "",
                {{"Hostname", std::nullopt}},
                {"No server specified"},
                "FTP - servers"},
        EndCase{"refused_connection",
                "",
                "User=tern;Password=pw;Anonymous=0;SavePassword=1;",
                {},
                {"The FTP server refused the connection. Make sure that you have entered the "
                 "correct value in setup for your FTP server."},
                "FTP Servers"},
        EndCase{"refused_login",
                "TERN_PYFTPD_PORT",
                "User=tern;Password=not-the-password;Anonymous=0;SavePassword=1;",
                {},
                {"Access denied. Check your user ID and password."},
                "FTP Servers"}),
    [](const auto& info) { return std::string(info.param.Label); });

// The real servers, named and anonymous, active and passive.
struct RealCase {
    tern::test::ServerAccount Account;
    bool Passive;
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.Account.Label << (c.Passive ? " passive" : " active");
}

class ConnectionRealServer : public Connection, public ::testing::WithParamInterface<RealCase> {};

// Repeats the basic session against real servers, whose listings and replies are not written by
// the test: log in, enter a directory, go back up and disconnect.
TEST_P(ConnectionRealServer, BrowsesAStoredServerAndDisconnects) {
    namespace fs = std::filesystem;
    using tern::test::Env;
    using tern::test::Resolve;
    const RealCase& c = GetParam();
    REQUIRE_SERVER(c.Account);
    // Taken after the check for the server, so a case without one does not wait for the lock, and
    // held until the test ends.
    RealServerTurn turn;
    const fs::path home = *Env(c.Account.Home);
    // The process id keeps test runs that share a server's home apart.
    const std::string name = "conn-" + c.Account.Label + "-" + std::to_string(getpid());
    const fs::path top = home / name;
    // An earlier process with the same id may have left its directory behind, and extra files
    // would spoil the exact captions below.
    fs::remove_all(top);
    fs::create_directories(top / "alpha");
    fs::create_directories(top / "Beta");
    // Three bytes each, which is the size expected for "zeta.txt" further down.
    for (const fs::path& file : {top / "zeta.txt", top / "Gamma.bin", top / "alpha" / "inner.txt"})
        std::ofstream(file) << "abc";
    // A destructor does the removal because a failed ASSERT returns from the middle of the test.
    // Declared after the lock, it runs before the lock is released.
    struct Cleanup {
        fs::path Path;
        ~Cleanup() { fs::remove_all(Path); }
    } cleanup{top};

    // vsftpd shows a named user the real file system; the others show the home as "/".
    const bool realPaths = c.Account.Label.rfind("vsftpd", 0) == 0 && c.Account.User != "anonymous";
    // The same directory as the server names it: the full path on disk, or the path below the home
    // where the home is shown as "/".
    const std::string initial = realPaths ? top.string() : "/" + name;
    const bool anonymous = c.Account.User == "anonymous";
    const std::string password = Resolve(c.Account.Password);
    Start({RealBookmark(c.Account, c.Passive, initial)});
    // Used for named accounts only: an anonymous bookmark carries its password itself, so no
    // prompt comes.
    dialogs_.Answers = {{"Enter password", QString::fromStdString(password)}};

    DoubleClick("Real");
    ASSERT_TRUE(WaitForListing(tern::test::kRealServerWaitMs)) << Said();
    EXPECT_EQ(Captions(), (QStringList{"alpha", "Beta", "Gamma.bin", "zeta.txt"}));
    EXPECT_EQ(form_->FTPView->SubItems(0).value(0), "");
    EXPECT_EQ(form_->FTPView->SubItems(3).value(0), "3");
    // Just the last component is compared, as the ones before it depend on whether the server
    // shows real paths.
    EXPECT_EQ(PathItems().back(), QString::fromStdString(name));
    EXPECT_EQ(form_->Panel9->text(), QString::fromStdString(c.Account.Host));
    EXPECT_EQ(dialogs_.Prompts.size(), anonymous ? 0u : 1u);

    DoubleClick("alpha");
    ASSERT_TRUE(
        WaitFor([&] { return Captions() == QStringList{"inner.txt"} && !form_->WindowBusy; },
                tern::test::kRealServerWaitMs))
        << Said();
    EXPECT_EQ(PathItems().back(), "alpha");
    QTest::mouseClick(form_->FTPOneLevelUp, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Captions().size() == 4 && !form_->WindowBusy; },
                        tern::test::kRealServerWaitMs))
        << Said();
    EXPECT_EQ(PathItems().back(), QString::fromStdString(name));

    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList(tern::test::kRealServerWaitMs)) << Said();
    ExpectServerListState();
    EXPECT_EQ(Captions(), QStringList{"Real"});
    const QStringList log = LogLines();
    EXPECT_TRUE(log.contains("PASS ********"));
    EXPECT_FALSE(form_->Log->toPlainText().contains(QString::fromStdString(password)));
    // Over IPv6 the extended commands take their place.
    const bool v6 = c.Account.Ipv6();
    const bool sawPasv = log.contains(v6 ? "EPSV" : "PASV");
    // PORT and EPRT carry an address, so they are looked for by their start, while PASV and EPSV
    // are whole lines of the log.
    const bool sawPort = !log.filter(QRegularExpression(v6 ? "^EPRT " : "^PORT ")).isEmpty();
    // Both are checked, so a session that tried one mode and then fell back to the other would
    // fail.
    EXPECT_EQ(sawPasv, c.Passive);
    EXPECT_EQ(sawPort, !c.Passive);
    EXPECT_TRUE(dialogs_.Messages.isEmpty()) << dialogs_.Messages.join('\n').toStdString();
}

// Gives each account one case and alternates between active and passive, so both modes are covered
// without running every account twice.
std::vector<RealCase> RealCases() {
    std::vector<RealCase> cases;
    bool passive = false;
    // The flag is not reset between the two lists: if the first ends with a passive case, the
    // second starts with an active one.
    for (const auto& accounts : {tern::test::AllAccounts(), tern::test::Ipv6Accounts()})
        for (const tern::test::ServerAccount& account : accounts) {
            cases.push_back({account, passive});
            passive = !passive;
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Accounts, ConnectionRealServer, ::testing::ValuesIn(RealCases()),
                         [](const auto& info) {
                             // The mode is added to the label to make up the test name, so labels
                             // have to be unique and fit for a GoogleTest name.
                             return info.param.Account.Label +
                                    (info.param.Passive ? "_passive" : "_active");
                         });

} // namespace
