// The login as the events show it, one row per way a server can answer.

#include "tests/engine/engine_session.h"

#include <functional>
#include <optional>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;

// Script is what the scripted server plays and Expected is compared as a whole list, so an extra,
// lost or reordered event fails the row. The last two members have defaults, so a row may stop
// after Expected.
struct LoginCase {
    const char* Name;
    std::vector<ScriptStep> Script;
    Lines Expected; // every event, in order, until the login ended
    // Runs after the session is built and before Connect, so it can overwrite the "tern" and
    // "secret" that EngineSession sets and prepare the log's answers.
    std::function<void(TOrcaFtp&, FtpEventLog&)> Setup = nullptr;
    // Without a value the check is skipped. An empty Lines{} is a real expectation: the server
    // must have received no command at all.
    std::optional<Lines> ServerReceived = std::nullopt; // when given: what the server got
};

// Shared by the rows whose scripts differ only in how the replies are laid out. The LoggedIn text
// does not come from the server: "230 In" gives the same line as "230 Logged in".
const Lines kPlainLogin = {"info Connected 127.0.0.1",
                           "sent USER tern",
                           "sent PASS ********",
                           "sent SYST",
                           "info LoggedIn Logged in",
                           "ready",
                           "LoggedIn"};

std::vector<LoginCase> LoginCases() {
    // Each string in a reply list is a piece sent on its own. A reply opened by "220-" ends only
    // at a line that begins with "220 ": in the second row "331 not the end" has another code and
    // " 220 nor this" begins with a space, so only "220 Ready" ends it.
    return {
        {"Plain", LoginScript(), kPlainLogin},
        {"MultiLineGreetingSkipsOtherCodes",
         {{"",
           {"220-Welcome\r\n220-to the\r\n", "331 not the end\r\n 220 nor this\r\n220 Ready\r\n"}},
          {"USER tern", {"331 Password\r\n"}},
          {"PASS secret", {"230 In\r\n"}},
          {"SYST", {"215 UNIX\r\n"}}},
         kPlainLogin},
        {"BareLineFeedsAndLinesSplitOverReads",
         {{"", {"22", "0 Rea", "dy\n"}},
          {"USER tern", {"331-Say\n331 Password\n"}},
          {"PASS secret", {"230 In\r", "\n"}},
          {"SYST", {"215 UNIX\n"}}},
         kPlainLogin},
        {"MixedLineEndsInOneReply",
         {{"", {"220-first\n220 last\r\n"}},
          {"USER tern", {"331 Password\r\n"}},
          {"PASS secret", {"230 In\r\n"}},
          {"SYST", {"215 UNIX\r\n"}}},
         kPlainLogin},
        {"UserWithoutPassword",
         {{"", {"220 Ready\r\n"}},
          {"USER tern", {"230 No password needed\r\n"}},
          {"SYST", {"215 UNIX\r\n"}}},
         {"info Connected 127.0.0.1", "sent USER tern", "sent SYST", "info LoggedIn Logged in",
          "ready", "LoggedIn"}},
        {"AsksForMissingValuesAndSendsEmptyAnswers",
         {{"", {"220 Ready\r\n"}},
          {"USER anonymous", {"331 Password\r\n"}},
          {"PASS ", {"332 Account\r\n"}},
          {"ACCT acct-7", {"230 In\r\n"}},
          {"SYST", {"215 UNIX\r\n"}}},
         {"info Connected 127.0.0.1", "need UserId", "sent USER anonymous", "need Password",
          "sent PASS ********", "need Account", "sent ACCT ********", "sent SYST",
          "info LoggedIn Logged in", "ready", "LoggedIn"},
         [](TOrcaFtp& ftp, FtpEventLog& log) {
             // Both must be empty, or the client would use the session's stored values and the
             // "need" events would not come.
             ftp.UserName.clear();
             ftp.UserPassword.clear();
             // Password gets no answer on purpose: the script then expects "PASS " with nothing
             // behind the space, which shows that an empty answer is still sent.
             log.Answers[ftpnUserId] = "anonymous";
             log.Answers[ftpnAccount] = "acct-7";
         }},
        {"InitialDirectory",
         LoginScript({{"CWD /pub/linux", {"250 OK\r\n"}}}),
         {"info Connected 127.0.0.1", "sent USER tern", "sent PASS ********", "sent SYST",
          "sent CWD /pub/linux", "info LoggedIn Logged in", "ready", "LoggedIn"},
         [](TOrcaFtp& ftp, FtpEventLog&) { ftp.InitialDirectory = "/pub/linux"; }},
        {"RefusedInitialDirectoryStillLogsIn",
         LoginScript({{"CWD /gone", {"550 No such directory\r\n"}}}),
         {"info Connected 127.0.0.1", "sent USER tern", "sent PASS ********", "sent SYST",
          "sent CWD /gone", "info CommandFailed", "info LoggedIn Logged in", "ready", "LoggedIn"},
         [](TOrcaFtp& ftp, FtpEventLog&) { ftp.InitialDirectory = "/gone"; }},
        {"PassiveThenInitialDirectory",
         LoginScript({{"Pasv", {"227 Entering Passive Mode (127,0,0,1,4,1).\r\n"}},
                      {"CWD /pub", {"250 OK\r\n"}}}),
         {"info Connected 127.0.0.1", "sent USER tern", "sent PASS ********", "sent SYST",
          "sent Pasv", "sent CWD /pub", "info LoggedIn Logged in", "ready", "LoggedIn"},
         [](TOrcaFtp& ftp, FtpEventLog&) {
             // The login sends Pasv after SYST and before the CWD, so the script lists them in
             // that order.
             ftp.Passive = true;
             ftp.InitialDirectory = "/pub";
         }},
        {"PassiveReplyWithoutAllNumbersEndsTheSession",
         LoginScript({{"Pasv", {"227 Entering Passive Mode (127,0,0,1,4).\r\n"}}}),
         {"info Connected 127.0.0.1", "sent USER tern", "sent PASS ********", "sent SYST",
          "sent Pasv", "error 13 Error", "quit"},
         [](TOrcaFtp& ftp, FtpEventLog&) { ftp.Passive = true; }},
        {"GreetingOfClassFourEndsTheSession",
         {{"", {"421 Too many users\r\n"}, Then::Hang}},
         {"info Connected 127.0.0.1", "error 26 Error", "quit"},
         nullptr,
         Lines{}},
        {"RefusedPasswordQuits",
         {{"", {"220 Ready\r\n"}},
          {"USER tern", {"331 Password\r\n"}},
          {"PASS secret", {"530 Login incorrect\r\n"}},
          {"QUIT", {"221 Bye\r\n"}, Then::Close}},
         {"info Connected 127.0.0.1", "sent USER tern", "sent PASS ********", "error 27 Error",
          "sent QUIT", "info Disconnected Disconnected", "ready", "quit"}},
        {"RefusedQuitAfterDenial",
         {{"", {"220 Ready\r\n"}},
          {"USER tern", {"430 Go away\r\n"}},
          {"QUIT", {"500 What?\r\n"}, Then::Hang}},
         {"info Connected 127.0.0.1", "sent USER tern", "error 27 Error", "sent QUIT",
          "error 0 Error", "quit"}},
        {"UserNameWithLineBreakIsNeverSent",
         {{"", {"220 Ready\r\n"}}, {"QUIT", {"221 Bye\r\n"}, Then::Close}},
         {"info Connected 127.0.0.1", "error 27 Error", "sent QUIT",
          "info Disconnected Disconnected", "ready", "quit"},
         [](TOrcaFtp& ftp, FtpEventLog&) { ftp.UserName = "tern\r\nDELE precious"; },
         Lines{"QUIT"}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LoginCase. A failure then shows the row's name and not a dump of its bytes.
void PrintTo(const LoginCase& row, std::ostream* os) {
    *os << row.Name;
}

// Holds no state: each row builds its own EngineSession in the test body, so nothing carries over
// to the next.
class Login : public ::testing::TestWithParam<LoginCase> {};

TEST_P(Login, EventsInOrder) {
    const LoginCase& row = GetParam();
    EngineSession session(row.Script);
    if (row.Setup) row.Setup(session.Ftp, session.Log);

    ASSERT_TRUE(session.Ftp.Connect());
    // Waits for "quit" too, so that a row whose login is meant to fail ends at once and does not
    // use up the whole wait.
    ASSERT_TRUE(
        WaitFor([&] { return session.Log.Has("LoggedIn") || session.Log.Has("quit"); }, kWaitMs))
        << ::testing::PrintToString(session.Log.Lines);
    // The comparison below is exact, so events that trail the end of the login need time to be
    // recorded first.
    EngineSession::Settle();

    EXPECT_EQ(session.Log.Lines, row.Expected);
    // Holds for both outcomes: a failed login must release the client just as a successful one
    // does.
    EXPECT_FALSE(session.Ftp.Busy);
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
    if (row.ServerReceived) {
        EXPECT_EQ(session.Server.Received(), *row.ServerReceived);
    }
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Engine, Login, ::testing::ValuesIn(LoginCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LoginDetails, ReceivedChunkKeepsEveryByteAfterAZeroByte) {
    // The length is given because a plain literal would end at the zero byte: 9 characters, the
    // zero, 5 more and the line end make 17.
    std::string greeting("220 Hello\0world\r\n", 17);
    EngineSession session(
        {{"", {greeting}}, {"USER tern", {"230 In\r\n"}}, {"SYST", {"215 UNIX\r\n"}}});
    session.LogIn();
    EXPECT_NE(session.Log.Received.find(greeting), std::string::npos);
}

TEST(LoginDetails, PassiveReplyNumbersAreKeptAndSystSetsTheServerType) {
    EngineSession session(
        LoginScript({{"Pasv", {"227 Entering Passive Mode (10,1,2,3,4,1)\r\n"}}}));
    session.Ftp.Passive = true;
    // Starts from a type other than UNIX, so the value checked at the end can only come from the
    // SYST reply.
    session.Ftp.ServerType = ftpstVMVPS;
    session.LogIn();
    ASSERT_TRUE(session.Ftp.PassiveReplyEndpoint.has_value());
    // The last two numbers of the 227 are the high and low byte of the port: 4,1 gives 1025.
    EXPECT_EQ(session.Ftp.PassiveReplyEndpoint->Port, 4 * 256 + 1);
    EXPECT_EQ(session.Ftp.ServerType, ftpstUNIX);
}

TEST(LoginDetails, LoginWithoutCompletionHandlerStillEndsNotBusy) {
    EngineSession session(LoginScript());
    // This takes away the log's own handler, so "LoggedIn" is never recorded and LogIn() cannot be
    // used; the test waits for "ready" instead.
    session.Ftp.OnLoggedIn = nullptr;
    ASSERT_TRUE(session.Ftp.Connect());
    EXPECT_TRUE(session.Ftp.Busy);
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("ready"); }, kWaitMs));
    EXPECT_FALSE(session.Ftp.Busy);
    EXPECT_TRUE(session.Ftp.Connected);
}

TEST(LoginDetails, ConnectWhileLoggingInIsRefusedAsBusy) {
    EngineSession session(LoginScript());
    ASSERT_TRUE(session.Ftp.Connect());
    EXPECT_FALSE(session.Ftp.Connect());
    // The list is exact because the event loop has not run between the two calls: nothing of the
    // first login has been recorded yet.
    EXPECT_EQ(session.Log.Lines, Lines{"info Busy"});
    // The refused call must not disturb the login already under way.
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("LoggedIn"); }, kWaitMs));
}

} // namespace
} // namespace tern::test
