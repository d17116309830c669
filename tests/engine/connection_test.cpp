// Reaching the server and the ways a session ends early: names and addresses,
// refused and timed-out connections, broken sockets libraries, servers that stop
// answering or answer too much.

#include "platform/sockets/wsa_errors.h"
#include "tests/engine/engine_session.h"
#include "tests/support/wrapped_sockets_library.h"

#include <cstring>
#include <functional>

namespace tern::test {
namespace {

using namespace platform::sockets;
using Then = ScriptStep::Then;

// The three lines compared are the first of the session, so their order shows that the look-up was
// finished before the connection was made. Afterwards NumericAddress holds the address that was
// found.
TEST(Connection, HostNameIsLookedUpBeforeConnecting) {
    EngineSession session(LoginScript());
    session.Ftp.SetFtpServer("localhost");
    session.LogIn();
    EXPECT_EQ(
        Lines(session.Log.Lines.begin(), session.Log.Lines.begin() + 3),
        (Lines{"info Resolving localhost", "info Resolved 127.0.0.1", "info Connected 127.0.0.1"}));
    EXPECT_EQ(session.Ftp.NumericAddress, "127.0.0.1");
}

// Connect still returns true, because the refusal only arrives later as an event. Settling before
// the exact comparison would bring a second error or a second quit to light.
TEST(Connection, RefusedConnectionEndsTheSessionOnce) {
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetFtpServer("127.0.0.1");
    ftp.FtpPort = UnusedLoopbackPort();
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs));
    EngineSession::Settle();
    EXPECT_EQ(log.Lines, (Lines{"error 12 Connection Refused", "quit"}));
    EXPECT_FALSE(ftp.Connected);
    EXPECT_FALSE(ftp.Busy);
}

// With no handler to ask for a name, Connect fails within the call. No session was begun, so
// unlike the unusable names further down there is no quit event.
TEST(Connection, WithoutAnyServerNameNothingStarts) {
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.OnFtpNeedInfo = nullptr;
    EXPECT_FALSE(ftp.Connect());
    EngineSession::Settle();
    EXPECT_EQ(log.Lines, Lines{"error 19 Error"});
    EXPECT_EQ(ftp.SocketHandle, INVALID_SOCKET);
    EXPECT_FALSE(ftp.Busy);
}

TEST(Connection, ServerNameAskedWhenEmpty) {
    EngineSession session(LoginScript());
    session.Ftp.SetFtpServer("");
    // The numeric address is emptied as well, so that the answer to the question is the only place
    // the server's address can come from.
    session.Ftp.NumericAddress.clear();
    session.Log.Answers[ftpnHostname] = "127.0.0.1";
    session.LogIn();
    EXPECT_EQ(session.Log.Lines.front(), "need Hostname");
    EXPECT_EQ(session.Ftp.FtpServer(), "127.0.0.1");
}

// Server is a std::string because one of the rows has a zero byte inside the name, which a plain
// character pointer would cut short.
struct UnusableName {
    const char* Name;
    std::string Server;
    Lines Expected;
};

// GoogleTest finds this overload by argument type and prints the row's name in messages, instead
// of the raw bytes of the structure.
void PrintTo(const UnusableName& row, std::ostream* os) {
    *os << row.Name;
}

class UnusableServerName : public ::testing::TestWithParam<UnusableName> {};

// Connect returns false here, yet quit still follows, and the test runs the event loop until it
// comes. A caller therefore has to expect events even after a refused call.
TEST_P(UnusableServerName, IsRefusedWithTheAddressResolutionError) {
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetFtpServer(GetParam().Server);
    EXPECT_FALSE(ftp.Connect());
    ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs));
    EXPECT_EQ(log.Lines, GetParam().Expected);
}

// A DNS name has at most 253 characters, so 254 is one too many. The numeric text has 18
// characters where a dotted address has at most 15, and 300 exceeds the 255 a part can hold. The
// explicit length 15 keeps the zero byte and the text behind it; without it the row would hold
// plain "localhost", a usable name.
INSTANTIATE_TEST_SUITE_P(
    Connection, UnusableServerName,
    ::testing::Values(UnusableName{"HostNameOverTheDnsLimit",
                                   std::string(254, 'a'),
                                   {"error 16 Address resolution error", "quit"}},
                      UnusableName{"NumericTextLongerThanAnAddress",
                                   "1234567890.1234567",
                                   {"error 16 Address resolution error", "quit"}},
                      UnusableName{"DigitsAndDotsThatAreNoAddress",
                                   "300.1.1.1",
                                   {"error 16 Address resolution error", "quit"}},
                      UnusableName{"NameWithZeroByte",
                                   std::string("localhost\0.evil", 15),
                                   {"error 16 Address resolution error", "quit"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// A look-up that answers every name with 127.0.0.1 at once, or never answers.
bool gLookupAnswers = true;
// Stands in for the asynchronous look-up. The answer is posted, not sent, so it arrives after the
// caller has received the handle, and the message carries that same handle for matching the two.
AsyncHandle FakeLookup(Window window, unsigned message, const char*, char* buffer, int) {
    static AsyncHandle nextHandle = 500;
    AsyncHandle handle = ++nextHandle;
    // The caller gets a valid handle but no message will ever follow, so only a time-out or a
    // cancellation can end the wait.
    if (!gLookupAnswers) return handle;
    // The caller's buffer holds everything: the HostEnt, then a list of two pointers, then the
    // four address bytes. The entry must point into this buffer because the caller reads it after
    // this function has returned.
    auto* entry = reinterpret_cast<HostEnt*>(buffer);
    auto* list = reinterpret_cast<char**>(buffer + sizeof(HostEnt));
    char* address = buffer + sizeof(HostEnt) + 2 * sizeof(char*);
    const unsigned char loopback[4] = {127, 0, 0, 1};
    std::memcpy(address, loopback, 4);
    list[0] = address;
    // The address list ends with a null pointer, which is why two slots are reserved for a single
    // address.
    list[1] = nullptr;
    *entry = HostEnt{nullptr, nullptr, AF_INET_FAMILY, 4, list};
    // The zero last argument means success; FailingLookup puts its error number there.
    platform::messages::PostMessage(window, message, handle, 0);
    return handle;
}
// The handles are invented, so the real library would not know them; cancelling just reports
// success.
int FakeCancel(AsyncHandle) {
    return 0;
}

// A leading digit makes the component classify the name as numeric, but Connect must still look it
// up when it does not parse as an address. The fake look-up answers with the loopback address, so
// the login reaches the scripted server.
TEST(Connection, NameBeginningWithADigitIsLookedUpNotTakenAsAnAddress) {
    gLookupAnswers = true;
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Replace(ordWSAAsyncGetHostByName, &FakeLookup)
        .Replace(ordWSACancelAsyncRequest, &FakeCancel);
    // Installed before the session is created and, being declared earlier, removed after it is
    // destroyed, so the component works with the same library throughout.
    ScopedSocketsLibrary scoped(library);
    EngineSession session(LoginScript());
    session.Ftp.SetFtpServer("1example.net");
    EXPECT_EQ(session.Ftp.NumericAddress, "1example.net"); // still classified as numeric
    session.LogIn();
    EXPECT_EQ(Lines(session.Log.Lines.begin(), session.Log.Lines.begin() + 3),
              (Lines{"info Resolving 1example.net", "info Resolved 127.0.0.1",
                     "info Connected 127.0.0.1"}));
}

// The look-up has a time-out of its own, TimeOutArp. Once it expires the handle must be back to
// zero, or the component would still count a request as outstanding.
TEST(Connection, LookupThatNeverAnswersTimesOut) {
    gLookupAnswers = false;
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Replace(ordWSAAsyncGetHostByName, &FakeLookup)
        .Replace(ordWSACancelAsyncRequest, &FakeCancel);
    ScopedSocketsLibrary scoped(library);
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetFtpServer("ftp.example.net");
    ftp.TimeOutArp = 1;
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs));
    EngineSession::Settle();
    EXPECT_EQ(log.Lines, (Lines{"info Resolving ftp.example.net", "error 8 Error", "quit"}));
    EXPECT_EQ(ftp.LookupHandle, 0u);
}

// The answer the sockets library gives for a name it cannot resolve, one error number for
// each way the resolver fails; no name server is asked.
int gLookupError = WSAHOST_NOT_FOUND;
// The error travels in the upper half of the last message argument and the lower half stays zero.
// WSAHOST_NOT_FOUND is 11001, or 0x2AF9, so the argument becomes 0x2AF90000.
AsyncHandle FailingLookup(Window window, unsigned message, const char*, char*, int) {
    static AsyncHandle nextHandle = 800;
    platform::messages::PostMessage(
        window, message, ++nextHandle,
        platform::messages::MakeLong(0, static_cast<std::uint16_t>(gLookupError)));
    return nextHandle;
}

// Two look-up functions and four errors give eight runs. All must end the same way: one error, one
// quit, and neither a look-up handle nor a socket left behind.
TEST(Connection, ANameTheLookUpCannotResolveEndsTheSessionWithTheResolutionError) {
    const std::pair<const char*, int> lookups[] = {{"host look-up", ordWSAAsyncGetHostByName},
                                                   {"address look-up", ordAsyncGetAddresses}};
    for (const auto& [lookup, ordinal] : lookups) {
        for (const int error : {WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA}) {
            SCOPED_TRACE(lookup + std::string(" answers ") + std::to_string(error));
            // The fake look-up reads this global when it is called, so it has to be set before
            // Connect.
            gLookupError = error;
            auto library = std::make_shared<WrappedSocketsLibrary>();
            library->Replace(ordinal, &FailingLookup);
            ScopedSocketsLibrary scoped(library);
            TOrcaFtp ftp;
            FtpEventLog log(ftp);
            ftp.SetFtpServer("no-such-host.invalid");
            ASSERT_TRUE(ftp.Connect());
            ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs));
            EngineSession::Settle();
            EXPECT_EQ(log.Lines, (Lines{"info Resolving no-such-host.invalid",
                                        "error 16 Address resolution error", "quit"}));
            EXPECT_FALSE(ftp.Connected);
            EXPECT_EQ(ftp.LookupHandle, 0u);
            EXPECT_EQ(ftp.SocketHandle, INVALID_SOCKET);
        }
    }
}

// A connect that never finishes: no notification is ever registered or sent.
int PendingConnect(Socket, const SockAddr*, int) {
    // Set through the real library so that the caller's own query for the last error finds it.
    // WSAEWOULDBLOCK tells a caller that the connect is under way, not that it failed.
    WrappedSocketsLibrary::Real<WSASetLastErrorFn>(ordWSASetLastError)(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
}
// Claims success without registering anything, so the event that would report the finished connect
// never comes.
int SilentSelect(Socket, Window, unsigned, long) {
    return 0;
}

// Neither success nor failure of the connect is ever reported, which leaves the connect time-out
// as the only way out. The log has no "info Connected" line, and the socket must be closed.
TEST(Connection, ConnectThatNeverFinishesTimesOut) {
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Replace(ordConnect, &PendingConnect).Replace(ordWSAAsyncSelect, &SilentSelect);
    ScopedSocketsLibrary scoped(library);
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetFtpServer("127.0.0.1");
    ftp.TimeOutConnect = 1;
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs));
    EXPECT_EQ(log.Lines, (Lines{"error 8 Error", "quit"}));
    EXPECT_EQ(ftp.SocketHandle, INVALID_SOCKET);
}

// What Disconnect does to an attempt still under way: it ends at once, and nothing is
// reported afterwards, however long the time-outs would have taken.
TEST(Connection, AbandonedAttemptEndsWithoutAWordAtEveryWait) {
    struct Row {
        const char* Name;
        std::function<void(WrappedSocketsLibrary&)> Wrap;
        bool Greets; // whether a scripted server that never greets is the target
    };
    // One row for each stage at which an attempt can be waiting: for the name, for the connection
    // and for the greeting. The first two are held up by replaced library functions, the third by
    // a server that stays silent.
    const Row rows[] = {
        {"look-up",
         [](WrappedSocketsLibrary& library) {
             library.Replace(ordWSAAsyncGetHostByName, &FakeLookup)
                 .Replace(ordWSACancelAsyncRequest, &FakeCancel);
         },
         false},
        {"connect",
         [](WrappedSocketsLibrary& library) {
             library.Replace(ordConnect, &PendingConnect).Replace(ordWSAAsyncSelect, &SilentSelect);
         },
         false},
        {"greeting", [](WrappedSocketsLibrary&) {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // The flag is shared with other tests that set it to true, so it is set here again for the
        // row that relies on an unanswered look-up.
        gLookupAnswers = false;
        auto library = std::make_shared<WrappedSocketsLibrary>();
        row.Wrap(*library);
        ScopedSocketsLibrary scoped(library);
        ScriptedFtpServer silent(std::vector<ScriptStep>{{"", {}, ScriptStep::Then::Hang}});
        TOrcaFtp ftp;
        FtpEventLog log(ftp);
        // Only the look-up row gets a name; the numeric address takes the other rows straight to
        // the connect.
        ftp.SetFtpServer(std::string(row.Name) == "look-up" ? "ftp.example.net" : "127.0.0.1");
        ftp.FtpPort = silent.Port();
        // All the time-outs are equally short, so whichever one belongs to the current wait would
        // expire within the settling time below and betray a timer that was left running.
        ftp.TimeOutArp = ftp.TimeOutConnect = ftp.ReplyTimeOut = 1;
        ASSERT_TRUE(ftp.Connect());
        // The greeting wait starts only once the connection stands; abandoning earlier would
        // repeat the connect row.
        if (row.Greets) {
            ASSERT_TRUE(WaitFor([&] { return ftp.Connected; }, kWaitMs));
        }
        // The greeting row has already logged its connection, so the count is compared with this
        // value and not with zero.
        const std::size_t before = log.Lines.size();
        ftp.AbandonSession();
        // Checked before any further event is processed: the component must be idle when
        // AbandonSession returns, not at some later time.
        EXPECT_FALSE(ftp.Busy);
        EXPECT_FALSE(ftp.Connected);
        EXPECT_EQ(ftp.SocketHandle, INVALID_SOCKET);
        EXPECT_EQ(ftp.LookupHandle, 0u);
        EngineSession::Settle(1500);
        EXPECT_EQ(log.Lines.size(), before) << ::testing::PrintToString(log.Lines);
        if (row.Greets) {
            // The server sees its peer close, which shows that the socket was really released and
            // not merely forgotten.
            EXPECT_TRUE(WaitFor([&] { return silent.ClientClosed(); }, kWaitMs));
        }
    }
    // A new session starts at once on the same component.
    EngineSession session(LoginScript());
    // Abandoning before any Connect must do no harm either: the login that follows has to work as
    // usual.
    session.Ftp.AbandonSession();
    session.LogIn();
}

// A library lacking one function is refused as a whole, even though the server is given by
// address. The failure comes within the call, so there is an error but no quit, and neither flag
// may stay set.
TEST(Connection, LibraryWithoutOneEntryPointCannotStart) {
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Remove(ordGetHostName);
    ScopedSocketsLibrary scoped(library);
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.SetFtpServer("127.0.0.1");
    EXPECT_FALSE(ftp.Connect());
    EXPECT_FALSE(ftp.LibraryLoaded);
    EXPECT_FALSE(ftp.WinsockStarted);
    EngineSession::Settle();
    EXPECT_EQ(log.Lines, Lines{"error 1 Error"});
}

// The control connection's receive fails with the error under test.
int gReceiveError = 0;
// Fails every receive with the number chosen by the test. The number goes through the real
// WSASetLastError, where the component's error query will find it.
int FailingReceive(Socket, char*, int, int) {
    WrappedSocketsLibrary::Real<WSASetLastErrorFn>(ordWSASetLastError)(gReceiveError);
    return SOCKET_ERROR;
}

struct ReceiveFailure {
    int SocketError;
    std::string Expected;
};

void PrintTo(const ReceiveFailure& row, std::ostream* os) {
    *os << row.SocketError;
}

class ReceiveFailureEndsTheSession : public ::testing::TestWithParam<ReceiveFailure> {};

// The connection itself succeeds, so "info Connected" comes first, and the first attempt to read
// the greeting then fails. The error number must be set before Connect because events may deliver
// the failure at any time afterwards.
TEST_P(ReceiveFailureEndsTheSession, WithTheMappedErrorAndText) {
    gReceiveError = GetParam().SocketError;
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Replace(ordRecv, &FailingReceive);
    ScopedSocketsLibrary scoped(library);
    EngineSession session(LoginScript());
    ASSERT_TRUE(session.Ftp.Connect());
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, kWaitMs));
    EngineSession::Settle();
    EXPECT_EQ(session.Log.Lines, (Lines{"info Connected 127.0.0.1", GetParam().Expected, "quit"}));
}

// The last row uses a number without a mapping of its own, which must end in the general "Unknown
// Error" and not be dropped.
INSTANTIATE_TEST_SUITE_P(
    Connection, ReceiveFailureEndsTheSession,
    ::testing::Values(ReceiveFailure{WSAECONNRESET, "error 7 Connection reset by remote side"},
                      ReceiveFailure{WSAETIMEDOUT, "error 8 timeout"},
                      ReceiveFailure{WSAENOTSOCK, "error 4 Unexpected internal error in component"},
                      ReceiveFailure{12345, "error 15 Unknown Error"}));

struct Misbehaviour {
    const char* Name;
    std::vector<ScriptStep> Script;
    Lines Expected;
};

void PrintTo(const Misbehaviour& row, std::ostream* os) {
    *os << row.Name;
}

class MisbehavingServer : public ::testing::TestWithParam<Misbehaviour> {};

// Connect's result is not checked, since the wait for quit and the exact log already decide the
// test. The short reply time-out keeps the silent servers from using up that wait.
TEST_P(MisbehavingServer, EndsTheSessionInsteadOfHanging) {
    EngineSession session(GetParam().Script);
    session.Ftp.ReplyTimeOut = 1;
    session.Ftp.Connect();
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, kWaitMs))
        << ::testing::PrintToString(session.Log.Lines);
    EngineSession::Settle();
    EXPECT_EQ(session.Log.Lines, GetParam().Expected);
}

// The loop includes the limit itself, so it produces kMaxReplyLines + 1 lines, one more than
// allowed. Each has the hyphen that announces further lines, so the reply never reaches its end.
std::string ManyContinuationLines() {
    std::string lines;
    for (int i = 0; i <= TOrcaFtp::kMaxReplyLines; ++i)
        lines += "220-banner line\r\n";
    return lines;
}

// One line per chunk, so that every read brings more: about 20 ms each, far longer than
// the reply time-out of the test and the wait for its end.
std::vector<std::string> EndlessLines(const std::string& line) {
    return std::vector<std::string>(400, line);
}

// Two kinds of ending are expected: error 8 where the server lets the time run out, and error 13
// where a single line or the number of lines exceeds its limit. The endless line has ten
// characters too many and no line break. In the login rows the commands already sent stay in the
// log before the error.
INSTANTIATE_TEST_SUITE_P(
    Connection, MisbehavingServer,
    ::testing::Values(
        // More lines of one reply give no more time: the reply is owed from the command.
        Misbehaviour{"GreetingThatNeverEnds",
                     {{"", EndlessLines("220-still greeting\r\n"), Then::Hang}},
                     {"info Connected 127.0.0.1", "error 8 Error", "quit"}},
        Misbehaviour{"LoginReplyThatNeverEnds",
                     {{"", {"220 Ready\r\n"}},
                      {"USER tern", {"331 Password\r\n"}},
                      {"PASS secret", EndlessLines("230-welcome, still\r\n"), Then::Hang}},
                     {"info Connected 127.0.0.1", "sent USER tern", "sent PASS ********",
                      "error 8 Error", "quit"}},
        Misbehaviour{"NoGreeting",
                     {{"", {}, Then::Hang}},
                     {"info Connected 127.0.0.1", "error 8 Error", "quit"}},
        Misbehaviour{"NoReplyToACommand",
                     {{"", {"220 Ready\r\n"}}, {"USER tern", {}, Then::Hang}},
                     {"info Connected 127.0.0.1", "sent USER tern", "error 8 Error", "quit"}},
        Misbehaviour{"EndlessLine",
                     {{"", {std::string(TOrcaFtp::kMaxReplyLineLength + 10, 'x')}, Then::Hang}},
                     {"info Connected 127.0.0.1", "error 13 Error", "quit"}},
        Misbehaviour{"EndlessMultiLineReply",
                     {{"", {ManyContinuationLines()}, Then::Hang}},
                     {"info Connected 127.0.0.1", "error 13 Error", "quit"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// 32 MiB of replies nobody asked for would all be handed on; past 1 MiB the session ends.
TEST(Connection, AServerTalkingUnaskedIsEndedPastOneMebibyte) {
    // Each chunk is 65534 characters plus the line break, exactly 64 KiB. Forty of them make 2.5
    // MiB, and the limit of 1 MiB is reached after 16.
    const std::vector<std::string> flood(40, std::string(64 * 1024 - 2, 'x') + "\r\n");
    EngineSession session(LoginScript({{"", flood, Then::Hang}}));
    session.LogIn();
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, kWaitMs));
    EXPECT_EQ(
        session.SinceLogin(),
        (Lines{"error 13 The server sent more than 1 MiB of replies that no command asked for",
               "quit"}));
    // The limit may be noticed only after a further chunk has been handed on, so one more 64 KiB
    // is allowed, and 200 bytes for the replies of the login.
    EXPECT_LE(session.Log.Received.size(), 1024u * 1024u + 64u * 1024u + 200u);
}

// A Connect on a session still open used to open nothing and time out on the old
// socket; it closes the old session and logs in anew.
TEST(Connection, ConnectOnAnOpenSessionClosesItFirst) {
    // The first server hangs after the login and so keeps its side open; the old connection can
    // only end by the client's doing.
    EngineSession session(LoginScript({{"", {}, Then::Hang}}));
    session.LogIn();
    ScriptedFtpServer next(LoginScript());
    session.Ftp.FtpPort = next.Port();
    // Emptied so that the first line seen afterwards belongs to the second login.
    session.Log.Lines.clear();
    session.LogIn();
    EXPECT_TRUE(WaitFor([&] { return session.Server.ClientClosed(); }, kWaitMs));
    EXPECT_EQ(session.Log.Lines.front(), "info Connected 127.0.0.1");
    // Replacing a session is not reported as its end: the application gets no quit for the old
    // one.
    EXPECT_FALSE(session.Log.Has("quit"));
    EXPECT_TRUE(next.Mismatches().empty()) << ::testing::PrintToString(next.Mismatches());
}

// OnFtpError comes once the component is closed: a handler may connect again at once.
TEST(Connection, AHandlerOfTheErrorMayConnectAgainAtOnce) {
    EngineSession session(LoginScript({{"CWD x", {}, Then::Hang}}));
    session.LogIn();
    ScriptedFtpServer next(LoginScript());
    bool closedWhenTold = false;
    // This replaces the log's own error handler, so no error line is recorded. The state is taken
    // before Connect is called, because Connect changes the very values being checked.
    session.Ftp.OnFtpError = [&](TOrcaSocket*, FtpError, const std::string&) {
        closedWhenTold =
            !session.Ftp.Connected && session.Ftp.SocketHandle == platform::sockets::INVALID_SOCKET;
        session.Ftp.FtpPort = next.Port();
        session.Ftp.Connect();
    };
    session.Ftp.ReplyTimeOut = 1;
    session.Ftp.ChangeDirectory("x");
    // The second "LoggedIn" can only come from the session opened inside the handler. Settling
    // then shows that the rest of the old session's shutdown does not close the new one.
    ASSERT_TRUE(WaitFor([&] { return session.Log.Count("LoggedIn") == 2; }, kWaitMs))
        << ::testing::PrintToString(session.Log.Lines);
    EngineSession::Settle();
    EXPECT_TRUE(closedWhenTold);
    EXPECT_TRUE(session.Ftp.Connected);
    EXPECT_FALSE(session.Ftp.Busy);
}

// The reply time-out counts only while a reply is owed. After the login nothing is outstanding, so
// a pause longer than the time-out must leave the session connected and the log empty.
TEST(Connection, IdleSessionIsNotTimedOut) {
    EngineSession session(LoginScript({{"", {}, Then::Hang}}));
    session.Ftp.ReplyTimeOut = 1;
    session.LogIn();
    EngineSession::Settle(1500);
    EXPECT_TRUE(session.Ftp.Connected);
    EXPECT_EQ(session.SinceLogin(), Lines{});
}

} // namespace
} // namespace tern::test
