// TOrcaSocket on its own: server names, time-outs, closing, and the order of its
// events on a real loopback connection.

#include "platform/sockets/wsa_errors.h"
#include "tests/support/event_wait.h"
#include "tests/support/wrapped_sockets_library.h"
#include "transport/orcasock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace platform::sockets;
using tern::test::WaitFor;

TEST(OrcaSocket, ServerNameIsClassifiedByItsFirstCharacter) {
    TOrcaSocket socket;
    // A leading digit sends the value to NumericAddress and any earlier HostName is cleared; a
    // leading letter does the reverse. At most one of the two fields is filled after each call
    // here.
    socket.SetFtpServer("192.0.2.7");
    EXPECT_EQ(socket.NumericAddress, "192.0.2.7");
    EXPECT_EQ(socket.HostName, "");
    socket.SetFtpServer("ftp.example.net");
    EXPECT_EQ(socket.HostName, "ftp.example.net");
    EXPECT_EQ(socket.NumericAddress, "");
    socket.SetFtpServer("");
    EXPECT_EQ(socket.HostName, "ftp.example.net"); // an empty value keeps the last one
    // Only the first character counts: this value is no dotted address, yet its leading 3 files it
    // under NumericAddress. FtpServer() then gives back the field that is filled.
    socket.SetFtpServer("3com.example");
    EXPECT_EQ(socket.NumericAddress, "3com.example");
    EXPECT_EQ(socket.FtpServer(), "3com.example");
}

TEST(OrcaSocket, ClosingWithoutASocketChangesNothing) {
    TOrcaSocket socket;
    ASSERT_TRUE(socket.InitWinsock());
    // 77 is a marker. Closing with no socket returns -1 but must leave the last error as it was,
    // so an earlier error can still be read afterwards.
    socket.LastError = 77;
    EXPECT_EQ(socket.CloseSocket(), -1);
    EXPECT_EQ(socket.LastError, 77);
    socket.CreateSocket();
    char buffer[16];
    // On a socket that was never connected Receive returns 0, not -1, so the caller learns of the
    // failure from LastError alone.
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(socket.LastError, WSAENOTCONN);
    EXPECT_EQ(socket.CloseSocket(), 0);
    EXPECT_EQ(socket.SocketHandle, INVALID_SOCKET);
}

TEST(OrcaSocket, NoTimeOutMeansNoTimer) {
    TOrcaSocket socket;
    // Zero means no limit, so no timer may start. CloseSocket must later clear a running timer
    // even though this test never creates a socket.
    socket.BeginTimeOut(0);
    EXPECT_EQ(socket.TimerId, 0u);
    socket.BeginTimeOut(5);
    EXPECT_NE(socket.TimerId, 0u);
    socket.CloseSocket();
    EXPECT_EQ(socket.TimerId, 0u);
}

// Hands out a new non-zero handle (901 first) and posts no answer, so a look-up made through it
// can end only by its time-out. The counter is static, so two look-ups never share a handle.
AsyncHandle SilentLookup(Window, unsigned, const char*, char*, int) {
    static AsyncHandle next = 900;
    return ++next;
}

TEST(OrcaSocket, LookupTimeOutFiresOnceAndTheNextLookupStartsAfresh) {
    auto library = std::make_shared<tern::test::WrappedSocketsLibrary>();
    library->Replace(ordWSAAsyncGetHostByName, &SilentLookup);
    // Declared before the socket, so it is destroyed after it and the replaced library outlasts
    // the object that uses it.
    tern::test::ScopedSocketsLibrary scoped(library);
    TOrcaSocket socket;
    ASSERT_TRUE(socket.InitWinsock());
    int timeOuts = 0;
    socket.OnTimeOut = [&](TOrcaSocket*) { ++timeOuts; };
    socket.TimeOutArp = 1;
    socket.CreateSocket();
    socket.LookupHost("ftp.example.net");
    AsyncHandle first = socket.LookupHandle;
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(WaitFor([&] { return timeOuts > 0; }, 3000));
    // A condition that never holds makes this a plain wait of 1200 ms. A timer that went on
    // running after the first time-out could raise the count to 2 here.
    WaitFor([] { return false; }, 1200);
    EXPECT_EQ(timeOuts, 1);
    // The time-out forgets the look-up and closes the socket as well, so the next look-up starts
    // with neither.
    EXPECT_EQ(socket.LookupHandle, 0u);
    EXPECT_EQ(socket.SocketHandle, INVALID_SOCKET);
    socket.LookupHost("ftp.example.net");
    EXPECT_NE(socket.LookupHandle, 0u);
    EXPECT_NE(socket.LookupHandle, first);
}

// A plain POSIX listener on loopback for the socket under test to connect to.
struct Peer {
    // Binding with port 0 lets the kernel choose a free port, and getsockname reads the choice
    // back, so tests running side by side do not collide.
    Peer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 1);
        socklen_t length = sizeof(address);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~Peer() {
        if (connection >= 0) ::close(connection);
        ::close(listener);
    }
    int listener = -1;
    // -1 means that no connection was accepted, and the destructor then skips it.
    int connection = -1;
    std::uint16_t port = 0;
};

TEST(OrcaSocket, CloseComesOnlyAfterEveryByteWasRead) {
    Peer peer;
    TOrcaSocket socket;
    ASSERT_TRUE(socket.InitWinsock());
    std::string events;
    std::string readInClose;
    // The handlers append to one string, so a single comparison checks both which events came and
    // their order.
    socket.OnConnect = [&](TOrcaSocket* s) {
        events += "connect(" + std::to_string(s->LastError) + ")";
    };
    socket.OnClose = [&](TOrcaSocket* s) {
        events += "close";
        EXPECT_NE(s->SocketHandle, INVALID_SOCKET); // still open: the handler may read
        char buffer[64];
        // The ten bytes were read before the close came through, so this read finds the end of the
        // stream, returns 0 and leaves readInClose empty.
        int n = s->Receive(buffer, sizeof(buffer));
        readInClose.assign(buffer, static_cast<std::size_t>(n));
    };
    socket.OnRead = [&](TOrcaSocket*) { events += "read"; }; // reads nothing on purpose

    socket.CreateSocket();
    socket.SetAddress("127.0.0.1");
    socket.SetPort(peer.port);
    socket.BeginConnect();
    ASSERT_EQ(socket.LastError, 0);
    // Once the connect has succeeded the connection waits in the listener's queue, so the blocking
    // accept below returns at once.
    ASSERT_TRUE(WaitFor([&] { return socket.Established; }, 3000));
    peer.connection = ::accept(peer.listener, nullptr, nullptr);
    ASSERT_GE(peer.connection, 0);
    ASSERT_EQ(::send(peer.connection, "last words", 10, 0), 10);
    ASSERT_TRUE(WaitFor([&] { return events.find("read") != std::string::npos; }, 3000));
    // The unread data holds the close back; reading it lets the close through.
    ::shutdown(peer.connection, SHUT_WR);
    // Gives a close that came too early 100 ms to show itself in events.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(events, "connect(0)read");
    char buffer[64];
    EXPECT_EQ(socket.Receive(buffer, sizeof(buffer)), 10);
    ASSERT_TRUE(WaitFor([&] { return events.find("close") != std::string::npos; }, 3000));
    EXPECT_EQ(readInClose, "");
    // The handler still saw an open socket; these two change once it has returned.
    EXPECT_FALSE(socket.Established);
    EXPECT_EQ(socket.SocketHandle, INVALID_SOCKET);
}

TEST(OrcaSocket, RefusedConnectStillReachesOnConnectWithTheError) {
    Peer peer;
    // A port that was just bound and then closed has no listener, so a connect to it is refused.
    std::uint16_t closedPort = peer.port;
    ::close(peer.listener);
    // A fresh descriptor takes the place of the closed one, so the destructor does not close the
    // same number twice.
    peer.listener = ::socket(AF_INET, SOCK_STREAM, 0);
    TOrcaSocket socket;
    ASSERT_TRUE(socket.InitWinsock());
    // -1 is neither success nor an error code, so the wait ends on either outcome and the check
    // below tells them apart.
    int connectError = -1;
    socket.OnConnect = [&](TOrcaSocket* s) { connectError = s->LastError; };
    socket.CreateSocket();
    socket.SetAddress("127.0.0.1");
    socket.SetPort(closedPort);
    socket.BeginConnect();
    ASSERT_TRUE(WaitFor([&] { return connectError >= 0; }, 3000));
    EXPECT_EQ(connectError, WSAECONNREFUSED);
    EXPECT_TRUE(socket.Established); // the event sets it even on failure; the handler decides
}

} // namespace
