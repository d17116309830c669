// The simple commands after a login: what goes out, what comes back as events.

#include "tests/engine/engine_session.h"

#include <algorithm>
#include <functional>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;

// One row of the table below. Start runs on a session that is already logged in, the scripted
// server plays Steps, and the log must then equal Expected line for line.
struct CommandCase {
    const char* Name;
    std::function<void(TOrcaFtp&)> Start;
    // A step pairs the line awaited from the client with the replies to it; an empty line means
    // that the server speaks unasked.
    std::vector<ScriptStep> Steps; // after the login
    Lines Expected;                // every event after the login, until "Until"
    bool Success;
    // The wait ends at this event, so it has to be the last one of the row.
    const char* Until;
};

// In each row "ready" comes directly before the closing event, whether the command worked or not.
// Replies of 4xx and 5xx add "info CommandFailed", and 350 to RNFR lets RNTO follow. An argument
// with a line break or a zero byte has no step for its command, so sending it would upset the
// count of received lines. A rename checks its target late: RNFR a.txt has gone out by then. The
// zero-byte row gives the length 3 because the literal alone would end after "a".
std::vector<CommandCase> CommandCases() {
    return {
        {"ChangeDirectory",
         [](TOrcaFtp& f) { f.ChangeDirectory("/pub"); },
         {{"CWD /pub", {"250 Directory changed\r\n"}}},
         {"sent CWD /pub", "ready", "DirectoryChanged"},
         true,
         "DirectoryChanged"},
        {"ChangeDirectoryRefused",
         [](TOrcaFtp& f) { f.ChangeDirectory("/nope"); },
         {{"CWD /nope", {"550 No such directory\r\n"}}},
         {"sent CWD /nope", "info CommandFailed", "ready", "DirectoryChanged"},
         false,
         "DirectoryChanged"},
        {"MakeDirectoryWithMultiLineReply",
         [](TOrcaFtp& f) { f.MakeDirectory("new dir"); },
         {{"MKD new dir", {"257-Created\r\n257 \"/new dir\" created\r\n"}}},
         {"sent MKD new dir", "ready", "DirectoryCreated"},
         true,
         "DirectoryCreated"},
        {"RemoveDirectory",
         [](TOrcaFtp& f) { f.RemoveDirectory("old"); },
         {{"RMD old", {"250 Removed\r\n"}}},
         {"sent RMD old", "ready", "DirectoryDeleted"},
         true,
         "DirectoryDeleted"},
        {"DeleteFileRefused",
         [](TOrcaFtp& f) { f.DeleteFile("keep.txt"); },
         {{"DELE keep.txt", {"450 Busy\r\n"}}},
         {"sent DELE keep.txt", "info CommandFailed", "ready", "FileDeleted"},
         false,
         "FileDeleted"},
        {"Rename",
         [](TOrcaFtp& f) { f.Rename("a.txt", "b.txt"); },
         {{"RNFR a.txt", {"350 Ready for RNTO\r\n"}}, {"RNTO b.txt", {"250 Renamed\r\n"}}},
         {"sent RNFR a.txt", "sent RNTO b.txt", "ready", "FileRenamed"},
         true,
         "FileRenamed"},
        {"RenameOfMissingFile",
         [](TOrcaFtp& f) { f.Rename("gone", "b.txt"); },
         {{"RNFR gone", {"550 No such file\r\n"}}},
         {"sent RNFR gone", "info CommandFailed", "ready", "FileRenamed"},
         false,
         "FileRenamed"},
        {"RenameTargetRefused",
         [](TOrcaFtp& f) { f.Rename("a.txt", "/etc/x"); },
         {{"RNFR a.txt", {"350 Ready\r\n"}}, {"RNTO /etc/x", {"553 Not allowed\r\n"}}},
         {"sent RNFR a.txt", "sent RNTO /etc/x", "info CommandFailed", "ready", "FileRenamed"},
         false,
         "FileRenamed"},
        {"ArgumentWithLineBreakIsNeverSent",
         [](TOrcaFtp& f) { f.MakeDirectory("x\r\nDELE precious"); },
         {},
         {"info CommandFailed", "ready", "DirectoryCreated"},
         false,
         "DirectoryCreated"},
        {"RenameTargetWithLineBreakIsNeverSent",
         [](TOrcaFtp& f) { f.Rename("a.txt", "b\nDELE c"); },
         {{"RNFR a.txt", {"350 Ready\r\n"}}},
         {"sent RNFR a.txt", "info CommandFailed", "ready", "FileRenamed"},
         false,
         "FileRenamed"},
        {"ArgumentWithZeroByteIsNeverSent",
         [](TOrcaFtp& f) { f.DeleteFile(std::string("a\0b", 3)); },
         {},
         {"info CommandFailed", "ready", "FileDeleted"},
         false,
         "FileDeleted"},
        // A raw command's reply is its own, before or after a command's.
        {"RawCommandThenCommand",
         [](TOrcaFtp& f) {
             // Started without a wait between them. The row can end in failure only if the 550 is
             // matched to CWD and the 200 to NOOP.
             f.SendCommand("NOOP");
             f.ChangeDirectory("/x");
         },
         {{"NOOP", {"200 NOOP ok\r\n"}}, {"CWD /x", {"550 No such directory\r\n"}}},
         {"sent NOOP", "sent CWD /x", "info CommandFailed", "ready", "DirectoryChanged"},
         false,
         "DirectoryChanged"},
        {"CommandThenRefusedRawCommand",
         [](TOrcaFtp& f) {
             // The other way round: the 500 belongs to XYZZY, so it adds no CommandFailed and
             // leaves Success true.
             f.ChangeDirectory("/x");
             f.SendCommand("XYZZY");
         },
         {{"CWD /x", {"250 Directory changed\r\n"}}, {"XYZZY", {"500 Unknown command\r\n"}}},
         {"sent CWD /x", "sent XYZZY", "ready", "DirectoryChanged"},
         true,
         "DirectoryChanged"},
        {"Quit",
         [](TOrcaFtp& f) { f.Quit(); },
         {{"QUIT", {"221 Goodbye\r\n"}, Then::Close}},
         {"sent QUIT", "info Disconnected Disconnected", "ready", "quit"},
         true,
         "quit"},
        {"ServerClosesWhileIdle",
         [](TOrcaFtp&) {},
         {{"", {"421 Timeout\r\n"}, Then::Close}},
         {"info Disconnected Disconnected", "ready", "quit"},
         true,
         "quit"},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then print the row's name instead of its raw bytes.
void PrintTo(const CommandCase& row, std::ostream* os) {
    *os << row.Name;
}

class Command : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Command, EventsAfterLogin) {
    const CommandCase& row = GetParam();
    // The row's steps are played after those of the login.
    EngineSession session(LoginScript(row.Steps));
    session.LogIn();
    row.Start(session.Ftp);
    // Without the closing event the comparisons below would say little, so the test stops here and
    // prints the log.
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has(row.Until); }, kWaitMs))
        << ::testing::PrintToString(session.Log.Lines);
    // Gives surplus events time to arrive; otherwise one that came after Until would go unnoticed.
    EngineSession::Settle();

    // Compares the whole list, so a wrong order, a repeated event and an extra one all fail.
    EXPECT_EQ(session.SinceLogin(), row.Expected);
    EXPECT_EQ(session.Ftp.Success(), row.Success);
    EXPECT_FALSE(session.Ftp.Busy);
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
    // Nothing beyond the script reached the server: the login's three commands and the steps'.
    auto scripted = std::count_if(row.Steps.begin(), row.Steps.end(),
                                  [](const ScriptStep& step) { return !step.expect.empty(); });
    // Rename has two steps with a command, so 5 lines are due; ServerClosesWhileIdle has none, so
    // 3.
    EXPECT_EQ(session.Server.Received().size(), 3u + static_cast<std::size_t>(scripted))
        << ::testing::PrintToString(session.Server.Received());
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, Command, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// The name is stored by the call itself, and the 550 that follows does not bring the former one
// back.
TEST(CommandDetails, ChangeDirectoryKeepsTheNameBeforeTheServerAnswers) {
    EngineSession session(LoginScript({{"CWD /refused", {"550 No\r\n"}}}));
    session.LogIn();
    session.Ftp.ChangeDirectory("/refused");
    EXPECT_EQ(session.Ftp.InitialDirectory, "/refused");
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("DirectoryChanged"); }, kWaitMs));
    EXPECT_EQ(session.Ftp.InitialDirectory, "/refused");
}

// The second call adds "info Busy" and nothing else: no MKD goes out, and the first operation
// still finishes with its own event.
TEST(CommandDetails, SecondOperationWhileOneRunsIsRefusedAndChangesNothing) {
    EngineSession session(LoginScript({{"CWD /slow", {"250 OK\r\n"}}}));
    session.LogIn();
    session.Ftp.ChangeDirectory("/slow");
    session.Ftp.MakeDirectory("other");
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("ready"); }, kWaitMs));
    // "ready" comes before DirectoryChanged, so the last event may still be on its way.
    EngineSession::Settle();
    EXPECT_EQ(session.SinceLogin(),
              (Lines{"sent CWD /slow", "info Busy", "ready", "DirectoryChanged"}));
}

// A raw command has no closing event of its own, so the test waits for the text of the reply.
// Neither "ready" nor a completion may appear in the log.
TEST(CommandDetails, RawCommandWhileIdleReportsOnlyTheTraffic) {
    EngineSession session(LoginScript({{"NOOP", {"200 NOOP ok\r\n"}}}));
    session.LogIn();
    session.Ftp.SendCommand("NOOP");
    ASSERT_TRUE(WaitFor(
        [&] { return session.Log.Received.find("200 NOOP ok") != std::string::npos; }, kWaitMs));
    EngineSession::Settle();
    EXPECT_EQ(session.SinceLogin(), Lines{"sent NOOP"});
    EXPECT_TRUE(session.Ftp.Connected);
}

TEST(CommandDetails, RawCommandAfterTheSessionEndedFailsWithInternalError) {
    EngineSession session(LoginScript({{"QUIT", {"221 Bye\r\n"}, Then::Close}}));
    session.LogIn();
    session.Ftp.Quit();
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, kWaitMs));
    // The first "quit" would otherwise satisfy the next wait at once.
    session.Log.Lines.clear();
    session.Ftp.SendCommand("NOOP");
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, kWaitMs));
    // The command is logged as sent before the failure shows, and the session reports its end a
    // second time.
    EXPECT_EQ(session.Log.Lines,
              (Lines{"sent NOOP", "error 4 Unexpected internal error in component", "quit"}));
}

TEST(CommandDetails, OperationsWhileNotConnectedReportDisconnectedOnly) {
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.DeleteFile("x");
    ftp.ChangeDirectory("/");
    ftp.Quit();
    ftp.Abort(); // nothing to stop: not a word
    EngineSession::Settle();
    EXPECT_EQ(log.Lines, (Lines{"info Disconnected", "info Disconnected", "info Disconnected"}));
    EXPECT_FALSE(ftp.Success()); // a refusal changes nothing, and nothing has run
}

// Setting the version has no effect on what is read back.
TEST(CommandDetails, VersionAlwaysReadsTheSame) {
    TOrcaFtp ftp;
    ftp.SetVersion("something else");
    EXPECT_EQ(ftp.Version(), "TFtp 1.4.2");
}

} // namespace
} // namespace tern::test
