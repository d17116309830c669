/*
 * Exercises the scripted FTP server through real loopback sockets, with plain blocking clients
 * standing in for the FTP client under test. A test builds a script, connects a control client to
 * the server's port, exchanges lines in script order and then compares what the fixture logged:
 * commands, mismatches and data events. Data connections run either way: the client dials the port
 * read from a 227 reply, or listens itself and announces its port with PORT. The fixture runs on
 * its own thread, so its logs are compared only after a reply, or a wait on its state, shows that
 * the steps concerned are over.
 */
#include "tests/support/event_wait.h"
#include "tests/support/scripted_ftp_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;
using testing::ElementsAre;
using testing::StartsWith;

// Blocking sockets with a receive (and accept) timeout, so a broken fixture fails the test
// instead of hanging it.
int TimedSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Five seconds; a recv or accept that runs out returns -1, which the callers turn into a
    // failed expectation.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Splits the port into its high and low byte, the last two numbers of a PORT argument: 50000
// becomes "195,80", as 195 * 256 + 80 = 50000.
std::string PortArgument(std::uint16_t port) {
    return "127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
}

// The port of a reply such as "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2).".
std::uint16_t PassivePort(const std::string& reply) {
    unsigned p1 = 0, p2 = 0;
    // Skips the text up to the parenthesis and the four host numbers, so a reply may name any
    // host. A reply that does not match leaves both values 0, which gives port 0.
    std::sscanf(reply.c_str(), "%*[^(](%*u,%*u,%*u,%*u,%u,%u)", &p1, &p2);
    return static_cast<std::uint16_t>(p1 << 8 | p2);
}

// One end of a TCP connection, used for control and data alike. It owns its descriptor and closes
// it on destruction, so leaving a scope is how some tests hang up.
class RawClient {
public:
    // Chosen for a std::uint16_t, such as Port() or PassivePort(); the int overload takes a
    // descriptor instead, so the argument's type decides between dialling and adopting. A failed
    // connect is only noted, which lets a test expect refusal.
    explicit RawClient(std::uint16_t port) : fd_(TimedSocket()) {
        sockaddr_in addr = LoopbackAddress(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    // Takes over a descriptor from RawListener::Accept. The -1 of a timed-out accept is allowed
    // and shows as Connected() being false.
    explicit RawClient(int acceptedFd) : fd_(acceptedFd), connected_(fd_ >= 0) {
        timeval timeout{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawClient() { Close(); }
    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the whole test process.
    void Send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second Close, such as the destructor's after an explicit one, do nothing. The
        // fixture's thread shares this process's descriptors, so closing the old number again
        // could hit a socket it has just opened.
        fd_ = -1;
    }
    std::string ReadToEnd() {
        std::string all;
        char chunk[65536];
        ssize_t n;
        while ((n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0)
            all.append(chunk, static_cast<std::size_t>(n));
        // Zero is the peer's orderly close; a timeout or a reset gives -1, and the marker then
        // makes a comparison with the expected text fail.
        return n == 0 ? all : all + "<no end of data>";
    }
    std::string ReadLine() {
        std::string line;
        char c;
        // The size test comes first because size() - 2 would wrap around on a shorter line.
        while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
            // Reads a single byte at a time so that nothing after the CR LF is consumed: replies
            // that arrive together stay in the socket for the next call.
            if (::recv(fd_, &c, 1, 0) != 1) return line + "<no more data>";
            line += c;
        }
        return line;
    }

private:
    int fd_;
    bool connected_ = false;
};

// The client's side of active mode: listens on 127.0.0.1 and tells the fixture by PORT.
class RawListener {
public:
    RawListener() : fd_(TimedSocket()) {
        // Port 0 lets the system choose a free port, which getsockname then reports. Once listen
        // has run, the fixture's connect can complete before the test calls Accept.
        sockaddr_in addr = LoopbackAddress(0);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~RawListener() { ::close(fd_); }
    std::string PortCommand() const { return "PORT " + PortArgument(port_) + "\r\n"; }
    // -1 when nobody connects within the timeout; peer gets the remote address.
    int Accept(std::string& peer) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int fd = ::accept(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
        peer = text;
        return fd;
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

TEST(ScriptedFtpServer, PlaysScriptAndReportsDeviations) {
    ScriptedFtpServer server({{"", {"220 Hi\r\n"}},
                              {"USER tern", {"331 Password\r\n"}},
                              {"PASS secret", {"230 In\r\n"}}});
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
    client.Send("USER tern\r\n");
    EXPECT_EQ(client.ReadLine(), "331 Password\r\n");
    // The wrong password is logged as a mismatch, yet the step's 230 still follows, so the
    // conversation does not stall.
    client.Send("PASS wrong\r\n");
    EXPECT_EQ(client.ReadLine(), "230 In\r\n");
    // Arrives after the last step and with a bare LF: it is answered 502 as unscripted, and the
    // only mismatch it causes is the one about its line end.
    client.Send("NOOP\n");
    EXPECT_EQ(client.ReadLine(), "502 Command not scripted\r\n");
    EXPECT_TRUE(server.ScriptDone());
    EXPECT_THAT(server.Received(), ElementsAre("USER tern", "PASS wrong", "NOOP"));
    EXPECT_THAT(server.Mismatches(), ElementsAre("expected PASS secret, got PASS wrong",
                                                 "command not ended by CR LF: NOOP"));
}

// A client that comes back finds the same port and the script from its start, as many
// times as asked for and no more.
TEST(ScriptedFtpServer, SessionsAreServedOneAfterAnotherOnOnePort) {
    ScriptedFtpServer server({{"", {"220 Hi\r\n"}}, {"QUIT", {"221 Bye\r\n"}, Then::Close}},
                             Loopback::V4, 2);
    // The lower-case command shows that the comparison is case-sensitive, and that a deviation
    // does not keep the step from replying and closing.
    for (const char* command : {"QUIT\r\n", "quit\r\n"}) {
        RawClient client(server.Port());
        ASSERT_TRUE(client.Connected()) << command;
        EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
        client.Send(command);
        EXPECT_EQ(client.ReadToEnd(), "221 Bye\r\n");
        EXPECT_TRUE(WaitFor([&] { return server.ScriptDone(); }, 5000)) << command;
    }
    // Commands and mismatches add up over both sessions; only the script starts again.
    EXPECT_THAT(server.Received(), ElementsAre("QUIT", "quit"));
    EXPECT_THAT(server.Mismatches(), ElementsAre("expected QUIT, got quit"));
    EXPECT_FALSE(RawClient(server.Port()).Connected()) << "a third session";
}

TEST(ScriptedFtpServer, DestructorDoesNotWaitForSilentOrAbsentClient) {
    // The bound of 2 s checked at the end lies below the fixture's 5 s limit on data waits, so a
    // destructor that sat out such a wait would fail the test.
    auto start = std::chrono::steady_clock::now();
    { ScriptedFtpServer nobodyConnects(std::vector<ScriptStep>{{"USER *", {"331 Password\r\n"}}}); }
    // Each fixture goes before its clients, so that no close of theirs ends the wait.
    {
        auto hanging =
            std::make_unique<ScriptedFtpServer>(std::vector<ScriptStep>{{"", {}, Then::Hang}});
        RawClient client(hanging->Port());
        ASSERT_TRUE(client.Connected());
        client.Send("USER tern\r\n");
        EXPECT_TRUE(WaitFor([&] { return !hanging->Received().empty(); }, 5000));
        hanging.reset();
    }
    {
        // Both commands are sent at once and nobody dials the passive port. Once NOOP is recorded,
        // the fixture has only the accept left to wait in.
        auto accepting = std::make_unique<ScriptedFtpServer>(std::vector<ScriptStep>{
            {"PASV", {"227 ({PASV})\r\n"}}, {"NOOP", {}, Then::Continue, Data::Open}});
        RawClient client(accepting->Port());
        client.Send("PASV\r\nNOOP\r\n");
        EXPECT_TRUE(WaitFor([&] { return accepting->Received().size() == 2; }, 5000));
        accepting.reset();
    }
    {
        auto receiving = std::make_unique<ScriptedFtpServer>(
            std::vector<ScriptStep>{{"PASV", {"227 ({PASV})\r\n"}, Then::Continue, Data::Open},
                                    {"", {}, Then::Continue, Data::ReceiveAll}});
        RawClient client(receiving->Port());
        client.Send("PASV\r\n");
        RawClient data(PassivePort(client.ReadLine()));
        // The first event is the accepted connection, so the fixture is then on its way into
        // ReceiveAll, with a client that sends nothing.
        EXPECT_TRUE(WaitFor([&] { return !receiving->DataEvents().empty(); }, 5000));
        receiving.reset();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ScriptedFtpServer, ActiveDownloadConnectsToThePortAddress) {
    // Larger than one 64 KiB write and not periodic in it, so a lost or repeated write shows.
    std::string file;
    // 65536 leaves remainder 25 when divided by 251, so each full write starts at another point of
    // the pattern; 200000 bytes make three full writes and one of 3392.
    for (int i = 0; i < 200000; ++i)
        file += static_cast<char>(i % 251);
    ScriptedFtpServer server({{"", {"220 Hi\r\n"}},
                              {"PORT *", {"200 Ok\r\n"}},
                              {"RETR f", {"150 Opening\r\n"}, Then::Continue, Data::Open},
                              {"", {}, Then::Continue, Data::Send, file},
                              {"", {"226 Done\r\n"}},
                              {"", {}, Then::Continue, Data::Close}});
    RawListener listener;
    RawClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
    client.Send(listener.PortCommand());
    EXPECT_EQ(client.ReadLine(), "200 Ok\r\n");
    client.Send("RETR f\r\n");
    EXPECT_EQ(client.ReadLine(), "150 Opening\r\n");
    std::string peer;
    RawClient data(listener.Accept(peer));
    ASSERT_TRUE(data.Connected());
    EXPECT_EQ(peer, "127.0.0.1");
    // Returns only when the Close step has run, which is after the 226 was sent; that reply waits
    // in the control socket meanwhile. EXPECT_TRUE keeps 200000 bytes out of a failure message.
    EXPECT_TRUE(data.ReadToEnd() == file);
    EXPECT_EQ(client.ReadLine(), "226 Done\r\n");
    EXPECT_TRUE(WaitFor([&] { return server.ScriptDone(); }, 5000));
    EXPECT_THAT(server.DataEvents(), ElementsAre("connected", "sent 200000", "closed"));
    EXPECT_TRUE(server.Mismatches().empty()) << testing::PrintToString(server.Mismatches());
}

TEST(ScriptedFtpServer, PassiveUploadAcceptsOnThePlaceholderPort) {
    // The host 10,9,8,7 is plain script text and only the port is filled in; the last step uses
    // the placeholder that supplies the loopback host as well.
    ScriptedFtpServer server({{"", {"220 Hi\r\n"}},
                              {"PASV", {"227 Entering Passive Mode (10,9,8,7,{PASV_PORT}).\r\n"}},
                              {"STOR f", {"150 Ok to send data.\r\n"}, Then::Continue, Data::Open},
                              {"", {}, Then::Continue, Data::ReceiveAll},
                              {"", {"226 Transfer complete.\r\n"}},
                              {"NOOP", {"200 Still here\r\n"}},
                              {"PASV", {"227 Entering Passive Mode ({PASV}).\r\n"}}});
    RawClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
    client.Send("PASV\r\n");
    std::string reply = client.ReadLine();
    EXPECT_THAT(reply, StartsWith("227 Entering Passive Mode (10,9,8,7,"));
    client.Send("STOR f\r\n");
    EXPECT_EQ(client.ReadLine(), "150 Ok to send data.\r\n");
    RawClient data(PassivePort(reply));
    ASSERT_TRUE(data.Connected());
    data.Send("first part, ");
    // A command sent while the fixture reads the data connection waits for its own step.
    client.Send("NOOP\r\n");
    data.Send("second part");
    // Ends ReceiveAll; until this close the fixture sends neither the 226 nor the answer to the
    // waiting NOOP.
    data.Close();
    EXPECT_EQ(client.ReadLine(), "226 Transfer complete.\r\n");
    EXPECT_EQ(client.ReadLine(), "200 Still here\r\n");
    client.Send("PASV\r\n");
    reply = client.ReadLine();
    EXPECT_THAT(reply, StartsWith("227 Entering Passive Mode (127,0,0,1,"));
    // Shows that the second passive port is really listening. No step opens data on it, so it adds
    // nothing to the events below.
    EXPECT_TRUE(RawClient(PassivePort(reply)).Connected());
    EXPECT_EQ(server.ReceivedData(), "first part, second part");
    // 12 and 11 bytes, counted as one total for the step although they were sent in two writes.
    EXPECT_THAT(server.DataEvents(), ElementsAre("accepted", "received 23"));
    EXPECT_TRUE(server.Mismatches().empty()) << testing::PrintToString(server.Mismatches());
}

TEST(ScriptedFtpServer, OpenFromConnectsFromTheGivenAddress) {
    ScriptedFtpServer server(
        {{"", {"220 Hi\r\n"}},
         {"PORT *", {"200 Ok\r\n"}},
         {"RETR f", {"150 Opening\r\n"}, Then::Continue, Data::OpenFrom, "127.0.0.2"},
         {"", {}, Then::Continue, Data::Open},
         {"", {}, Then::Continue, Data::Send, "real"},
         {"", {}, Then::Continue, Data::Close},
         {"", {"226 Done\r\n"}}});
    RawListener listener;
    RawClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
    client.Send(listener.PortCommand());
    EXPECT_EQ(client.ReadLine(), "200 Ok\r\n");
    client.Send("RETR f\r\n");
    EXPECT_EQ(client.ReadLine(), "150 Opening\r\n");
    std::string peer;
    {
        // Closed unread at the end of this scope, which is what the fixture counts as a refusal.
        // Kept open, it would hold up the script for 5 s and end as a mismatch.
        RawClient foreign(listener.Accept(peer));
        ASSERT_TRUE(foreign.Connected());
        EXPECT_EQ(peer, "127.0.0.2");
    }
    RawClient data(listener.Accept(peer));
    ASSERT_TRUE(data.Connected());
    EXPECT_EQ(peer, "127.0.0.1");
    EXPECT_EQ(data.ReadToEnd(), "real");
    EXPECT_EQ(client.ReadLine(), "226 Done\r\n");
    // No wait is needed: the 226 belongs to the last step, so the data steps before it are over.
    EXPECT_THAT(server.DataEvents(), ElementsAre("connected from 127.0.0.2", "refused by client",
                                                 "connected", "sent 4", "closed"));
    EXPECT_TRUE(server.Mismatches().empty()) << testing::PrintToString(server.Mismatches());
}

TEST(ScriptedFtpServer, DataStepThatCannotRunIsAMismatch) {
    std::uint16_t unused = UnusedLoopbackPort();
    // Three data steps fail for different reasons: no address known yet, an address that refuses,
    // and no connection to send on. Replies go out before a step's data action, so the client
    // still reads all of them.
    ScriptedFtpServer server({{"", {"220 Hi\r\n"}, Then::Continue, Data::Open},
                              {"PORT *", {"200 Ok\r\n"}, Then::Continue, Data::Open},
                              {"", {}, Then::Continue, Data::Send, "x"},
                              {"", {"226 Done\r\n"}}});
    RawClient client(server.Port());
    EXPECT_EQ(client.ReadLine(), "220 Hi\r\n");
    client.Send("PORT " + PortArgument(unused) + "\r\n");
    EXPECT_EQ(client.ReadLine(), "200 Ok\r\n");
    EXPECT_EQ(client.ReadLine(), "226 Done\r\n");
    // The failed Send comes before the 226 step, so having read that reply means all three entries
    // are in place.
    EXPECT_THAT(server.Mismatches(),
                ElementsAre("data: no PORT received and no passive listener open",
                            "data: connect to 127.0.0.1:" + std::to_string(unused) +
                                " failed: Connection refused",
                            "data: Send without a data connection"));
}

} // namespace
} // namespace tern::test
