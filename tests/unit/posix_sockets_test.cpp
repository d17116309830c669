/*
 * Drives the POSIX-backed sockets library through its Winsock-style entry points, with real
 * loopback connections and a message window in place of blocking calls. A test binds the functions
 * by ordinal, starts the library, registers sockets for events, and then runs the message loop
 * until the expected events have been recorded. The fixture keeps those events in order of
 * arrival, so tests can check what came, in what order, and that nothing followed. Peers are
 * either sockets of the same library or plain POSIX descriptors, which the fixture closes itself.
 * Start-up must come before any socket call, and registration before the connect or listen whose
 * events are wanted.
 */
#include "platform/messages/window_messages.h"
#include "platform/sockets/library_registry.h"
#include "platform/sockets/wsa_errors.h"
#include "tests/support/event_wait.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace platform::sockets;
using namespace platform::messages;
using tern::test::WaitFor;

// An upper bound for one wait, not a delay: a wait ends as soon as its condition holds, so only a
// failing test takes this long.
constexpr int kWaitMs = 5000;
// Differs from WM_USER, which Drain posts as its marker, so socket events and markers cannot be
// confused.
constexpr unsigned kSocketMessage = WM_USER + 1;
constexpr long kConnectMask = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
// An accepted socket is already connected, so FD_CONNECT is left out.
constexpr long kAcceptedMask = FD_READ | FD_WRITE | FD_CLOSE;

// The template argument must match the ordinal, since the cast hides a mismatch from the compiler.
template <typename Fn> Fn Bind(int ordinal) {
    return reinterpret_cast<Fn>(PosixSocketsLibrary()->ProcByOrdinal(ordinal));
}

// The entry points, bound by ordinal as the transport binds them.
struct Api {
    AcceptFn accept = Bind<AcceptFn>(ordAccept);
    BindFn bind = Bind<BindFn>(ordBind);
    CloseSocketFn closesocket = Bind<CloseSocketFn>(ordCloseSocket);
    ConnectFn connect = Bind<ConnectFn>(ordConnect);
    GetPeerNameFn getpeername = Bind<GetPeerNameFn>(ordGetPeerName);
    GetSockNameFn getsockname = Bind<GetSockNameFn>(ordGetSockName);
    GetSockOptFn getsockopt = Bind<GetSockOptFn>(ordGetSockOpt);
    // The C library may define htons and ntohs as function-like macros, which would rewrite a call
    // such as ws.htons(port). The longer member names avoid that.
    HtonsFn hostToNetworkShort = Bind<HtonsFn>(ordHtons);
    NtohsFn networkToHostShort = Bind<NtohsFn>(ordNtohs);
    InetAddrFn inet_addr = Bind<InetAddrFn>(ordInetAddr);
    InetNtoaFn inet_ntoa = Bind<InetNtoaFn>(ordInetNtoa);
    IoctlSocketFn ioctlsocket = Bind<IoctlSocketFn>(ordIoctlSocket);
    ListenFn listen = Bind<ListenFn>(ordListen);
    RecvFn recv = Bind<RecvFn>(ordRecv);
    SelectFn select = Bind<SelectFn>(ordSelect);
    SendFn send = Bind<SendFn>(ordSend);
    ShutdownFn shutdown = Bind<ShutdownFn>(ordShutdown);
    SocketFn socket = Bind<SocketFn>(ordSocket);
    GetHostByAddrFn gethostbyaddr = Bind<GetHostByAddrFn>(ordGetHostByAddr);
    GetHostByNameFn gethostbyname = Bind<GetHostByNameFn>(ordGetHostByName);
    GetProtoByNameFn getprotobyname = Bind<GetProtoByNameFn>(ordGetProtoByName);
    GetProtoByNumberFn getprotobynumber = Bind<GetProtoByNumberFn>(ordGetProtoByNumber);
    GetServByNameFn getservbyname = Bind<GetServByNameFn>(ordGetServByName);
    GetServByPortFn getservbyport = Bind<GetServByPortFn>(ordGetServByPort);
    GetHostNameFn gethostname = Bind<GetHostNameFn>(ordGetHostName);
    WSAAsyncSelectFn WSAAsyncSelect = Bind<WSAAsyncSelectFn>(ordWSAAsyncSelect);
    WSAAsyncGetHostByAddrFn WSAAsyncGetHostByAddr =
        Bind<WSAAsyncGetHostByAddrFn>(ordWSAAsyncGetHostByAddr);
    WSAAsyncGetHostByNameFn WSAAsyncGetHostByName =
        Bind<WSAAsyncGetHostByNameFn>(ordWSAAsyncGetHostByName);
    WSAAsyncGetProtoByNumberFn WSAAsyncGetProtoByNumber =
        Bind<WSAAsyncGetProtoByNumberFn>(ordWSAAsyncGetProtoByNumber);
    WSAAsyncGetProtoByNameFn WSAAsyncGetProtoByName =
        Bind<WSAAsyncGetProtoByNameFn>(ordWSAAsyncGetProtoByName);
    WSAAsyncGetServByPortFn WSAAsyncGetServByPort =
        Bind<WSAAsyncGetServByPortFn>(ordWSAAsyncGetServByPort);
    WSAAsyncGetServByNameFn WSAAsyncGetServByName =
        Bind<WSAAsyncGetServByNameFn>(ordWSAAsyncGetServByName);
    WSACancelAsyncRequestFn WSACancelAsyncRequest =
        Bind<WSACancelAsyncRequestFn>(ordWSACancelAsyncRequest);
    WSASetBlockingHookFn WSASetBlockingHook = Bind<WSASetBlockingHookFn>(ordWSASetBlockingHook);
    WSAUnhookBlockingHookFn WSAUnhookBlockingHook =
        Bind<WSAUnhookBlockingHookFn>(ordWSAUnhookBlockingHook);
    WSAGetLastErrorFn WSAGetLastError = Bind<WSAGetLastErrorFn>(ordWSAGetLastError);
    WSASetLastErrorFn WSASetLastError = Bind<WSASetLastErrorFn>(ordWSASetLastError);
    WSACancelBlockingCallFn WSACancelBlockingCall =
        Bind<WSACancelBlockingCallFn>(ordWSACancelBlockingCall);
    WSAIsBlockingFn WSAIsBlocking = Bind<WSAIsBlockingFn>(ordWSAIsBlocking);
    WSAStartupFn WSAStartup = Bind<WSAStartupFn>(ordWSAStartup);
    WSACleanupFn WSACleanup = Bind<WSACleanupFn>(ordWSACleanup);
};

// One row of a table of calls that must fail: the call answers whether it
// returned the failure value; the last error it must leave.
struct FailingCall {
    const char* name;
    // Returns true when the call gave its failure value. That value differs from call to call (-1,
    // 0 or a null pointer), so each row makes its own comparison.
    std::function<bool()> failed;
    int error;
};

// Clears the last error before each call, so a code left by the previous row cannot pass for this
// one's. The checks do not stop the loop, and the row's name is printed with a failure.
void ExpectAllFail(Api& ws, const std::vector<FailingCall>& calls) {
    for (const auto& call : calls) {
        ws.WSASetLastError(0);
        EXPECT_TRUE(call.failed()) << call.name;
        EXPECT_EQ(ws.WSAGetLastError(), call.error) << call.name;
    }
}

TEST(platform_startup, SocketCallsNeedAStartUpAndStartUpsAreCounted) {
    Api ws;
    char name[256];
    WSAData data{};
    auto notStarted = [&](Socket s) {
        return std::vector<FailingCall>{
            {"socket", [&] { return ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0) == -1; },
             WSANOTINITIALISED},
            {"closesocket", [&] { return ws.closesocket(s) == SOCKET_ERROR; }, WSANOTINITIALISED},
            {"recv", [&] { return ws.recv(s, name, 1, 0) == SOCKET_ERROR; }, WSANOTINITIALISED},
            {"gethostname", [&] { return ws.gethostname(name, sizeof name) == SOCKET_ERROR; },
             WSANOTINITIALISED},
            {"WSAAsyncSelect",
             [&] { return ws.WSAAsyncSelect(s, 1, kSocketMessage, FD_READ) == SOCKET_ERROR; },
             WSANOTINITIALISED},
            {"WSAAsyncGetHostByName",
             [&] { return ws.WSAAsyncGetHostByName(1, WM_USER, "localhost", name, 256) == 0; },
             WSANOTINITIALISED},
            {"WSACleanup", [&] { return ws.WSACleanup() == SOCKET_ERROR; }, WSANOTINITIALISED},
        };
    };
    ExpectAllFail(ws, notStarted(3));

    // The low byte is the major version, so 0x0001 asks for 1.0 and 0x0101 for 1.1. The error is
    // the return value itself. A refused start-up must not count, which the table run again right
    // after it shows.
    EXPECT_EQ(ws.WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);
    ExpectAllFail(ws, notStarted(3));

    ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    // Two start-ups and one clean-up leave a count of one, so sockets can still be opened. The
    // second clean-up brings it to zero and the library is shut again.
    ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
    ASSERT_EQ(ws.WSACleanup(), 0);
    const Socket s = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
    ASSERT_NE(s, INVALID_SOCKET) << "one start-up is still owed its clean-up";
    EXPECT_EQ(ws.gethostname(name, sizeof name), 0);
    ASSERT_EQ(ws.WSACleanup(), 0);

    ExpectAllFail(ws, notStarted(s));
    // The socket number is also the system's descriptor, so fcntl can tell whether it is open: -1
    // means it was closed.
    EXPECT_EQ(::fcntl(s, F_GETFD), -1) << "the last clean-up leaves the socket open";
}

// Takes the port in host order and stores it in network order; 0 asks the system for a free port
// when the address is bound. inet_addr already returns network order, so its result is stored
// unchanged.
SockAddrIn Loopback(Api& ws, std::uint16_t port) {
    SockAddrIn address{};
    address.sin_family = AF_INET_FAMILY;
    address.sin_port = ws.hostToNetworkShort(port);
    address.sin_addr.s_addr = ws.inet_addr("127.0.0.1");
    return address;
}

const SockAddr* AsAddr(const SockAddrIn& address) {
    return reinterpret_cast<const SockAddr*>(&address);
}

struct Event {
    Socket socket;
    long event;
    int error;
    // Comparing all three fields lets a test compare a whole list of events at once, including
    // their number and order.
    bool operator==(const Event&) const = default;
};

// gtest uses this operator to print events when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{socket " << e.socket << ", event " << e.event << ", error " << e.error << "}";
}

// Owns the start-up, the window and the raw descriptors of one test. Messages reach the window
// only while the loop runs, which here happens inside WaitFor, so code between two waits sees a
// recorded list that does not change.
class SocketsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WSAData data{};
        ASSERT_EQ(ws.WSAStartup(0x0101, &data), 0);
        window = AllocateHWnd([this](Message& m) {
            // WM_USER carries no event and only tells Drain that its marker has arrived.
            if (m.Msg == WM_USER) drained = true;
            if (m.Msg != kSocketMessage) return;
            // wParam carries the socket; lParam carries the event in its low word and the error in
            // its high word.
            const Event e{static_cast<Socket>(m.wParam), LoWord(m.lParam), HiWord(m.lParam)};
            // The event is stored before the handler runs, so a handler that reads events.size()
            // counts the event it is handling. StaleNotification depends on this order.
            events.push_back(e);
            if (onEvent) onEvent(e);
        });
    }

    void TearDown() override {
        // With the window gone first, closing the remaining sockets cannot deliver events to a
        // fixture that is being taken down.
        DeallocateHWnd(window);
        for (const int fd : rawFds)
            ::close(fd);
        ws.WSACleanup(); // closes what the test left open
    }

    // Searches everything recorded so far, old events included. A test that waits for a new event
    // of a kind already seen must clear the list first.
    bool Has(Socket s, long event) const {
        return std::any_of(events.begin(), events.end(),
                           [&](const Event& e) { return e.socket == s && e.event == event; });
    }

    bool WaitEvent(Socket s, long event) {
        return WaitFor([&] { return Has(s, event); }, kWaitMs);
    }

    // Everything already queued for the window has been delivered once this
    // returns, and so has whatever the notifiers found ready meanwhile: the
    // second round runs after at least one more look at the descriptors.
    bool Drain() {
        for (int round = 0; round < 2; ++round) {
            // The flag is reset before the marker is posted; the other way round, the marker of
            // the first round could satisfy the second.
            drained = false;
            PostMessage(window, WM_USER, 0, 0);
            if (!WaitFor([&] { return drained; }, kWaitMs)) return false;
        }
        return true;
    }

    // Keeps the order of arrival and leaves out other sockets, so one connection can be checked
    // while others are active.
    std::vector<Event> EventsFor(Socket s) const {
        std::vector<Event> found;
        for (const auto& e : events)
            if (e.socket == s) found.push_back(e);
        return found;
    }

    // Opens a listening socket on a free loopback port and passes the port back in host order. The
    // socket is registered for FD_ACCEPT before it listens, so the first connection cannot arrive
    // unannounced.
    Socket Listener(std::uint16_t* port) {
        const Socket s = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
        const SockAddrIn any = Loopback(ws, 0);
        EXPECT_EQ(ws.bind(s, AsAddr(any), sizeof any), 0);
        EXPECT_EQ(ws.WSAAsyncSelect(s, window, kSocketMessage, FD_ACCEPT), 0);
        EXPECT_EQ(ws.listen(s, 2), 0);
        SockAddrIn bound{};
        int len = sizeof bound;
        EXPECT_EQ(ws.getsockname(s, reinterpret_cast<SockAddr*>(&bound), &len), 0);
        *port = ws.networkToHostShort(bound.sin_port);
        return s;
    }

    // Registered for the events of a connecting socket, then connected.
    Socket StartConnect(std::uint16_t port) {
        const Socket s = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        EXPECT_EQ(ws.WSAAsyncSelect(s, window, kSocketMessage, kConnectMask), 0);
        const SockAddrIn to = Loopback(ws, port);
        // The connect does not wait, so it may succeed at once or report WSAEWOULDBLOCK. Both are
        // fine, and the outcome is read from FD_CONNECT later; another error fails the test here.
        if (ws.connect(s, AsAddr(to), sizeof to) != 0) {
            EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);
        }
        return s;
    }

    // A peer that is no socket of the library: plain blocking POSIX.
    int RawListener(std::uint16_t* port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Descriptors listed here are closed in TearDown. A test that closes one itself must take
        // it out of the list, or the same number would be closed twice.
        rawFds.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), len), 0);
        EXPECT_EQ(::listen(fd, 8), 0);
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len), 0);
        *port = ntohs(address.sin_port);
        return fd;
    }

    int RawAccept(int listener) {
        // accept would block without limit if no connection came, so poll waits first and a
        // time-out gives -1.
        pollfd ready{listener, POLLIN, 0};
        if (::poll(&ready, 1, kWaitMs) != 1) return -1;
        const int fd = ::accept(listener, nullptr, nullptr);
        rawFds.push_back(fd);
        return fd;
    }

    // Our socket connected to a raw peer, its connect and first write reported.
    std::pair<Socket, int> ConnectedToRawPeer() {
        // The kernel completes the connection while RawAccept waits, without the message loop. The
        // loop then runs until FD_WRITE arrives, so events already holds the connect and the first
        // write when a test gets the pair.
        std::uint16_t port = 0;
        const int listener = RawListener(&port);
        const Socket s = StartConnect(port);
        const int peer = RawAccept(listener);
        EXPECT_GE(peer, 0);
        EXPECT_TRUE(WaitEvent(s, FD_WRITE));
        return {s, peer};
    }

    Api ws;
    WindowHandle window = 0;
    std::vector<Event> events;
    // Optional hook that runs inside message delivery, for tests that must act while other
    // messages are still queued.
    std::function<void(const Event&)> onEvent;
    bool drained = false;
    std::vector<int> rawFds;
};

using platform_sockets = SocketsFixture;

TEST_F(platform_sockets, MisuseFailsWithTheMatchingError) {
    const Socket s = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    // Opened while s is still open, so it has another number, and closing it gives the table a
    // socket number that the library no longer knows.
    const Socket closed = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
    ASSERT_EQ(ws.closesocket(closed), 0);
    SockAddrIn address = Loopback(ws, 21);
    SockAddrIn otherFamily = address;
    otherFamily.sin_family = 23;
    // FIONBIO with a zero argument asks for blocking mode, which this library refuses because its
    // sockets work through messages.
    std::uint32_t zero = 0;
    char byte = 0;
    int value = 0;
    int valueLen = sizeof value;

    // Most rows spoil a single argument and keep the others valid, so the error can be traced to
    // that argument. The short connect, for example, passes a proper address but a length of 8,
    // less than the structure needs.
    ExpectAllFail(
        ws, {
                {"socket of another family",
                 [&] { return ws.socket(23, SOCK_STREAM_TYPE, 0) == -1; }, WSAEAFNOSUPPORT},
                {"datagram socket", [&] { return ws.socket(AF_INET_FAMILY, 2, 0) == -1; },
                 WSAESOCKTNOSUPPORT},
                {"descriptor the library did not open",
                 [&] { return ws.closesocket(STDIN_FILENO) == SOCKET_ERROR; }, WSAENOTSOCK},
                {"recv on a closed socket",
                 [&] { return ws.recv(closed, &byte, 1, 0) == SOCKET_ERROR; }, WSAENOTSOCK},
                {"select on a closed socket",
                 [&] { return ws.WSAAsyncSelect(closed, window, kSocketMessage, FD_READ) == -1; },
                 WSAENOTSOCK},
                {"select for no window",
                 [&] { return ws.WSAAsyncSelect(s, 0, kSocketMessage, FD_READ) == SOCKET_ERROR; },
                 WSAEINVAL},
                {"address too short", [&] { return ws.connect(s, AsAddr(address), 8) == -1; },
                 WSAEFAULT},
                {"address of another family",
                 [&] { return ws.bind(s, AsAddr(otherFamily), sizeof otherFamily) == -1; },
                 WSAEAFNOSUPPORT},
                {"accept without listen",
                 [&] { return ws.accept(s, nullptr, nullptr) == INVALID_SOCKET; }, WSAEINVAL},
                {"unknown option",
                 [&] {
                     // Buffer and length are valid here, which leaves the option number as the
                     // only reason to refuse.
                     return ws.getsockopt(s, SOL_SOCKET_LEVEL, 0x4242,
                                          reinterpret_cast<char*>(&value),
                                          &valueLen) == SOCKET_ERROR;
                 },
                 WSAENOPROTOOPT},
                {"blocking mode", [&] { return ws.ioctlsocket(s, FIONBIO_CMD, &zero) == -1; },
                 WSAEINVAL},
                {"unknown send flag", [&] { return ws.send(s, &byte, 1, 0x40) == SOCKET_ERROR; },
                 WSAEOPNOTSUPP},
                {"shutdown how 3", [&] { return ws.shutdown(s, 3) == SOCKET_ERROR; }, WSAEINVAL},
                {"cancel an unknown request",
                 [&] { return ws.WSACancelAsyncRequest(12345) == SOCKET_ERROR; }, WSAEINVAL},
            });
    // inet_addr reports failure by its return value. 300 does not fit into one byte of an address,
    // so the text is refused and not cut down.
    EXPECT_EQ(ws.inet_addr("300.1.2.3"), INADDR_NONE_VALUE);
    EXPECT_EQ(ws.inet_addr("not an address"), INADDR_NONE_VALUE);
}

// These entry points can be bound and called, but each fails at once with WSAEOPNOTSUPP and no
// crash or wait. WSACancelBlockingCall is the exception: it gives WSAEINVAL, in line with
// WSAIsBlocking returning 0 below, as there is no blocking call to cancel.
TEST_F(platform_sockets, WhatTheLibraryDoesNotOfferFailsAndSaysSo) {
    char buf[MAXGETHOSTSTRUCT];
    const char address[4] = {127, 0, 0, 1};
    FdSet set{};
    const TimeVal zero{0, 0};
    ExpectAllFail(
        ws,
        {
            {"select", [&] { return ws.select(0, &set, nullptr, nullptr, &zero) == -1; },
             WSAEOPNOTSUPP},
            {"gethostbyaddr", [&] { return !ws.gethostbyaddr(address, 4, AF_INET_FAMILY); },
             WSAEOPNOTSUPP},
            {"gethostbyname", [&] { return !ws.gethostbyname("localhost"); }, WSAEOPNOTSUPP},
            {"getprotobyname", [&] { return !ws.getprotobyname("tcp"); }, WSAEOPNOTSUPP},
            {"getprotobynumber", [&] { return !ws.getprotobynumber(6); }, WSAEOPNOTSUPP},
            {"getservbyname", [&] { return !ws.getservbyname("ftp", "tcp"); }, WSAEOPNOTSUPP},
            {"getservbyport", [&] { return !ws.getservbyport(21, "tcp"); }, WSAEOPNOTSUPP},
            {"WSAAsyncGetHostByAddr",
             [&] {
                 // Window, address and a buffer of full size are all valid, so the refusal
                 // concerns the function and not its arguments.
                 return !ws.WSAAsyncGetHostByAddr(window, WM_USER, address, 4, AF_INET_FAMILY, buf,
                                                  sizeof buf);
             },
             WSAEOPNOTSUPP},
            {"WSAAsyncGetProtoByNumber",
             [&] { return !ws.WSAAsyncGetProtoByNumber(window, WM_USER, 6, buf, sizeof buf); },
             WSAEOPNOTSUPP},
            {"WSAAsyncGetProtoByName",
             [&] { return !ws.WSAAsyncGetProtoByName(window, WM_USER, "tcp", buf, sizeof buf); },
             WSAEOPNOTSUPP},
            {"WSAAsyncGetServByPort",
             [&] { return !ws.WSAAsyncGetServByPort(window, WM_USER, 21, "tcp", buf, sizeof buf); },
             WSAEOPNOTSUPP},
            {"WSAAsyncGetServByName",
             [&] {
                 return !ws.WSAAsyncGetServByName(window, WM_USER, "ftp", "tcp", buf, sizeof buf);
             },
             WSAEOPNOTSUPP},
            {"WSASetBlockingHook", [&] { return !ws.WSASetBlockingHook(nullptr); }, WSAEOPNOTSUPP},
            {"WSAUnhookBlockingHook", [&] { return ws.WSAUnhookBlockingHook() == SOCKET_ERROR; },
             WSAEOPNOTSUPP},
            {"WSACancelBlockingCall", [&] { return ws.WSACancelBlockingCall() == SOCKET_ERROR; },
             WSAEINVAL},
        });
    EXPECT_EQ(ws.WSAIsBlocking(), 0);
}

TEST_F(platform_sockets, ConnectAcceptSendAndReceiveRunOnMessages) {
    std::uint16_t port = 0;
    const Socket listener = Listener(&port);
    const Socket client = StartConnect(port);
    // The connection must be queued before accept is called, because accept does not wait for one.
    ASSERT_TRUE(WaitEvent(listener, FD_ACCEPT));

    SockAddrIn from{};
    int fromLen = sizeof from;
    const Socket server = ws.accept(listener, reinterpret_cast<SockAddr*>(&from), &fromLen);
    ASSERT_NE(server, INVALID_SOCKET);
    // The listener was registered for FD_ACCEPT only, so the new socket gets its own registration
    // for read, write and close.
    ASSERT_EQ(ws.WSAAsyncSelect(server, window, kSocketMessage, kAcceptedMask), 0);
    ASSERT_TRUE(WaitEvent(client, FD_WRITE));
    ASSERT_TRUE(WaitEvent(server, FD_WRITE));
    // The exact list proves that FD_CONNECT came before FD_WRITE and that neither was reported
    // twice.
    EXPECT_EQ(EventsFor(client),
              (std::vector<Event>{{client, FD_CONNECT, 0}, {client, FD_WRITE, 0}}));

    SockAddrIn clientName{};
    int nameLen = sizeof clientName;
    ASSERT_EQ(ws.getsockname(client, reinterpret_cast<SockAddr*>(&clientName), &nameLen), 0);
    EXPECT_EQ(fromLen, static_cast<int>(sizeof from));
    // Both ports are in network order and can be compared as they are. The listener's view of the
    // client must match the client's own name.
    EXPECT_EQ(from.sin_port, clientName.sin_port);
    EXPECT_STREQ(ws.inet_ntoa(from.sin_addr), "127.0.0.1");
    SockAddrIn serverPeer{};
    // nameLen still holds the size written by getsockname, which is that of an IPv4 address, so it
    // serves again as the room available.
    ASSERT_EQ(ws.getpeername(server, reinterpret_cast<SockAddr*>(&serverPeer), &nameLen), 0);
    EXPECT_EQ(serverPeer.sin_port, clientName.sin_port);

    char buf[16] = {};
    // Nothing has been sent yet. An empty but open connection gives WSAEWOULDBLOCK, which keeps it
    // apart from the 0 that marks the end of the data.
    EXPECT_EQ(ws.recv(server, buf, sizeof buf, 0), SOCKET_ERROR);
    EXPECT_EQ(ws.WSAGetLastError(), WSAEWOULDBLOCK);

    ASSERT_EQ(ws.send(client, "hello", 5, 0), 5);
    ASSERT_TRUE(WaitEvent(server, FD_READ));
    std::uint32_t waiting = 0;
    // FIONREAD counts the waiting bytes without taking them, so the recv after it still gets all
    // 5.
    EXPECT_EQ(ws.ioctlsocket(server, FIONREAD_CMD, &waiting), 0);
    EXPECT_EQ(waiting, 5u);
    ASSERT_EQ(ws.recv(server, buf, sizeof buf, 0), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");

    ASSERT_EQ(ws.send(server, "world!", 6, 0), 6);
    ASSERT_TRUE(WaitEvent(client, FD_READ));
    ASSERT_EQ(ws.recv(client, buf, sizeof buf, 0), 6);
    EXPECT_EQ(std::string(buf, 6), "world!");

    // Starts at -1, so the 0 expected below must have been written by the call.
    int error = -1;
    int errorLen = sizeof error;
    EXPECT_EQ(ws.getsockopt(client, SOL_SOCKET_LEVEL, SO_ERROR_OPTION,
                            reinterpret_cast<char*>(&error), &errorLen),
              0);
    EXPECT_EQ(error, 0);
}

TEST_F(platform_sockets, ConnectToAClosedPortIsRefusedThroughFdConnect) {
    std::uint16_t port = 0;
    ::close(RawListener(&port));
    // The listener was closed just above, and its number may soon belong to the next socket.
    // Forgetting it keeps TearDown from closing that one by mistake.
    rawFds.clear();
    const Socket s = StartConnect(port);
    ASSERT_TRUE(WaitEvent(s, FD_CONNECT));
    // Gives a wrong FD_WRITE or FD_CLOSE time to arrive, since after a refused connect the single
    // FD_CONNECT must be the whole story.
    ASSERT_TRUE(Drain());
    EXPECT_EQ(EventsFor(s), (std::vector<Event>{{s, FD_CONNECT, WSAECONNREFUSED}}));
}

TEST_F(platform_sockets, CloseComesOnlyAfterEveryByteWasRead) {
    const auto [s, peer] = ConnectedToRawPeer();
    std::string sent;
    // A repeating alphabet (byte 26 is 'a' again) makes lost or swapped bytes show up when the
    // strings are compared.
    for (int i = 0; i < 1500; ++i)
        sent.push_back(static_cast<char>('a' + i % 26));
    ASSERT_EQ(::send(peer, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    ::shutdown(peer, SHUT_WR);

    std::string received;
    int afterClose = 0;
    bool closed = false;
    // Set before the loop runs again, so no FD_READ is missed. Each FD_READ takes one byte, so all
    // 1500 arrive only if each recv that leaves data behind leads to another FD_READ.
    onEvent = [&](const Event& e) {
        // Counted before closed is set, so the close event itself is not included; only events
        // that follow it are.
        if (closed) ++afterClose;
        if (e.event == FD_CLOSE) closed = true;
        char byte;
        if (e.event == FD_READ && ws.recv(s, &byte, 1, 0) == 1) received.push_back(byte);
    };
    ASSERT_TRUE(WaitFor([&] { return closed; }, kWaitMs));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(received, sent);
    EXPECT_EQ(events.back(), (Event{s, FD_CLOSE, 0}));
    EXPECT_EQ(afterClose, 0);
    char byte;
    EXPECT_EQ(ws.recv(s, &byte, 1, 0), 0) << "the orderly close reads as end of data";
}

TEST_F(platform_sockets, ResetByThePeerClosesWithConnReset) {
    const auto [s, peer] = ConnectedToRawPeer();
    // Lingering switched on with a time of 0 makes close send a reset instead of an orderly end.
    const linger abortive{1, 0};
    ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive), 0);
    ::close(peer);
    // The peer is already closed, so it leaves the list before TearDown closes the rest.
    rawFds.erase(std::find(rawFds.begin(), rawFds.end(), peer));
    ASSERT_TRUE(WaitEvent(s, FD_CLOSE));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(EventsFor(s).back(), (Event{s, FD_CLOSE, WSAECONNRESET}));
}

TEST_F(platform_sockets, FdWriteFollowsASendThatWouldBlock) {
    const auto [s, peer] = ConnectedToRawPeer();
    std::vector<char> chunk(64 * 1024, 'x');
    int error = 0;
    // The peer reads nothing, so the buffers on both sides fill up and a send must fail. The limit
    // of 4096 chunks of 64 KiB, 256 MiB in all, ends the loop should that not happen.
    for (int i = 0; i < 4096 && error == 0; ++i)
        if (ws.send(s, chunk.data(), static_cast<int>(chunk.size()), 0) == SOCKET_ERROR)
            error = ws.WSAGetLastError();
    ASSERT_EQ(error, WSAEWOULDBLOCK);
    // The FD_WRITE from the connect is still in the list and would end the wait below at once, so
    // it is removed.
    events.clear();
    ::fcntl(peer, F_SETFL, O_NONBLOCK);
    EXPECT_TRUE(WaitFor(
        [&] {
            // Each check of the condition first empties what has reached the peer, which makes
            // room for the sender. The peer was made non-blocking so that recv returns -1 when
            // nothing is left instead of stopping the loop.
            while (::recv(peer, chunk.data(), chunk.size(), 0) > 0) {
            }
            return Has(s, FD_WRITE);
        },
        kWaitMs));
}

// Two sockets with data waiting before the loop runs: both notifiers fire in
// one pass, so the second FD_READ is already queued when the first is handled.
class StaleNotification : public SocketsFixture, public ::testing::WithParamInterface<bool> {};

// Runs once with the second socket closed and once with it registered anew. In both cases the
// message queued under the old registration must not reach the window.
TEST_P(StaleNotification, IsDroppedAfterCloseOrNewRegistration) {
    const bool reRegister = GetParam();
    const auto [a, peerA] = ConnectedToRawPeer();
    const auto [b, peerB] = ConnectedToRawPeer();
    ASSERT_EQ(::send(peerA, "x", 1, 0), 1);
    ASSERT_EQ(::send(peerB, "y", 1, 0), 1);
    pollfd both[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    ASSERT_TRUE(WaitFor([&] { return ::poll(both, 2, 0) == 2; }, kWaitMs));
    events.clear();

    // Stays invalid until the first FD_READ is handled, then names the socket whose message is
    // still queued. It also serves as the guard that lets the handler act only once.
    Socket other = INVALID_SOCKET;
    std::size_t handledAt = 0;
    onEvent = [&](const Event& e) {
        if (other != INVALID_SOCKET || e.event != FD_READ) return;
        other = e.socket == a ? b : a;
        // The current event is already in the list, so this index points just past it and later
        // holds only what came afterwards.
        handledAt = events.size();
        if (reRegister) {
            // The byte sent to this socket is still unread, so the new registration has to report
            // it itself. One FD_READ is therefore right, and a second would be the stale one.
            ws.WSAAsyncSelect(other, window, kSocketMessage, FD_READ | FD_CLOSE);
        } else {
            ws.closesocket(other);
            // Likely the same number again: a stale message would look like its own.
            const Socket reused = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
            // The same window and message number are used, so a stale message carrying a reused
            // number would be recorded and fail the comparison.
            ws.WSAAsyncSelect(reused, window, kSocketMessage, kConnectMask);
        }
    };
    ASSERT_TRUE(WaitFor([&] { return other != INVALID_SOCKET; }, kWaitMs));
    if (reRegister) {
        ASSERT_TRUE(WaitFor([&] { return Has(other, FD_READ); }, kWaitMs));
    }
    // Runs the loop long enough for a stale message to be delivered if it was not dropped; without
    // this the empty list would prove nothing.
    ASSERT_TRUE(Drain());
    const std::vector<Event> later(events.begin() + static_cast<long>(handledAt), events.end());
    std::vector<Event> expected;
    if (reRegister) expected.push_back({other, FD_READ, 0}); // the new registration's own
    std::vector<Event> forOther;
    std::copy_if(later.begin(), later.end(), std::back_inserter(forOther),
                 [&](const Event& e) { return e.socket == other; });
    // Closed expects no event at all under the old number; ReRegistered expects exactly one
    // FD_READ.
    EXPECT_EQ(forOther, expected);
}

INSTANTIATE_TEST_SUITE_P(platform_sockets, StaleNotification, ::testing::Values(false, true),
                         [](const auto& info) {
                             // The parameter turns into a readable name: false runs as Closed,
                             // true as ReRegistered.
                             return std::string(info.param ? "ReRegistered" : "Closed");
                         });

} // namespace
