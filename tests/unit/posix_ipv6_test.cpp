// The sockets library's entry points beyond the standard table: both families, the
// address text and the look-up of every address of a name.

#include "platform/messages/window_messages.h"
#include "platform/sockets/library_registry.h"
#include "platform/sockets/wsa_errors.h"
#include "tests/support/event_wait.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace platform::sockets;
using namespace platform::messages;

// The cast checks nothing, so each field below must pair its function type with the ordinal of the
// same call.
template <typename Fn> Fn Bind(int ordinal) {
    return reinterpret_cast<Fn>(PosixSocketsLibrary()->ProcByOrdinal(ordinal));
}

// The any-family calls sit beside a few standard ones, such as listen and the last error, that
// work on the same sockets. The pointers are fetched when the object is made, before startup is
// called.
struct AnyFamilyApi {
    SocketFn socket = Bind<SocketFn>(ordSocketAnyFamily);
    BindFn bind = Bind<BindFn>(ordBindAnyFamily);
    ConnectFn connect = Bind<ConnectFn>(ordConnectAnyFamily);
    AcceptFn accept = Bind<AcceptFn>(ordAcceptAnyFamily);
    GetSockNameFn getsockname = Bind<GetSockNameFn>(ordGetSockNameAnyFamily);
    GetPeerNameFn getpeername = Bind<GetPeerNameFn>(ordGetPeerNameAnyFamily);
    ListenFn listen = Bind<ListenFn>(ordListen);
    AddressToTextFn toText = Bind<AddressToTextFn>(ordAddressToText);
    TextToAddressFn fromText = Bind<TextToAddressFn>(ordTextToAddress);
    AsyncGetAddressesFn lookup = Bind<AsyncGetAddressesFn>(ordAsyncGetAddresses);
    WSAGetLastErrorFn lastError = Bind<WSAGetLastErrorFn>(ordWSAGetLastError);
    WSAStartupFn startup = Bind<WSAStartupFn>(ordWSAStartup);
    WSACleanupFn cleanup = Bind<WSACleanupFn>(ordWSACleanup);
};

// The calls take the plain address type. They tell the family from the address itself, and the
// length passed along says how much of it may be read or written.
SockAddr* AsAddr(SockAddrAny& address) {
    return reinterpret_cast<SockAddr*>(&address);
}

class platform_any_family : public ::testing::Test {
protected:
    void SetUp() override {
        WSAData data{};
        ASSERT_EQ(ws.startup(0x0101, &data), 0);
    }
    void TearDown() override { ws.cleanup(); }

    // Takes a copy because AsAddr needs an address it may change, while callers also pass constant
    // ones. The 64 bytes hold the longest numeric IPv6 text, which needs 46 with its terminator.
    std::string Text(SockAddrAny address) {
        char text[64] = {};
        EXPECT_EQ(ws.toText(AsAddr(address), sizeof address, text, sizeof text), 0);
        return text;
    }
    // Starts from a zeroed address, and the text names no port. Callers that dereference the
    // result at once pass only text that must parse.
    std::optional<SockAddrAny> Parse(const char* text) {
        SockAddrAny address{};
        if (ws.fromText(text, &address) != 0) return std::nullopt;
        return address;
    }

    AnyFamilyApi ws;
};

// A listener on ::1 at a free port, a connection from a plain POSIX client, and the
// addresses both ends see.
TEST_F(platform_any_family, Ipv6LoopbackConnectionShowsBothEndsAsIpv6) {
    const Socket listener = ws.socket(AF_INET6_FAMILY, SOCK_STREAM_TYPE, 0);
    ASSERT_NE(listener, INVALID_SOCKET) << ws.lastError();
    SockAddrAny local = *Parse("::1");
    ASSERT_EQ(ws.bind(listener, AsAddr(local), sizeof(SockAddrIn6)), 0) << ws.lastError();
    ASSERT_EQ(ws.listen(listener, 2), 0);
    // The length goes in as the room available and comes back as the size of the address written,
    // here that of the IPv6 form, smaller than or equal to the room given.
    int length = sizeof local;
    ASSERT_EQ(ws.getsockname(listener, AsAddr(local), &length), 0);
    EXPECT_EQ(length, static_cast<int>(sizeof(SockAddrIn6)));
    EXPECT_EQ(local.V6.sin6_family, AF_INET6_FAMILY);
    EXPECT_NE(local.V6.sin6_port, 0);
    EXPECT_EQ(Text(local), "::1");

    const int client = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    // Copied without a swap: the port is in network byte order on both sides.
    target.sin6_port = local.V6.sin6_port;
    target.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    // Waits until the connection is queued, so that the accept below can fail only for its short
    // buffer and not for want of a client.
    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);

    SockAddrAny peer{};
    int shortLength = sizeof(SockAddrIn);
    EXPECT_EQ(ws.accept(listener, AsAddr(peer), &shortLength), INVALID_SOCKET);
    EXPECT_EQ(ws.lastError(), WSAEFAULT) << "a buffer for IPv4 cannot take an IPv6 peer";
    // The same queued connection is accepted again with enough room. This works only if the failed
    // call left it in the queue, since the client connects just once.
    length = sizeof peer;
    const Socket accepted = ws.accept(listener, AsAddr(peer), &length);
    ASSERT_NE(accepted, INVALID_SOCKET) << "the short buffer cost no connection";
    EXPECT_EQ(length, static_cast<int>(sizeof(SockAddrIn6)));
    EXPECT_EQ(Text(peer), "::1");
    SockAddrAny seen{};
    // Room for an IPv4 address only: asking for the peer must fail as accept did, and must not
    // write a cut address.
    shortLength = sizeof(SockAddrIn);
    EXPECT_EQ(ws.getpeername(accepted, AsAddr(seen), &shortLength), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAEFAULT);
    length = sizeof seen;
    ASSERT_EQ(ws.getpeername(accepted, AsAddr(seen), &length), 0);
    // Compares the 16 address bytes alone, so other fields of the structure have no say.
    EXPECT_EQ(std::memcmp(&seen.V6.sin6_addr, &peer.V6.sin6_addr, 16), 0);
    ::close(client);
}

// The any-family calls take IPv4 exactly as the standard ones do.
TEST_F(platform_any_family, Ipv4ThroughTheAnyFamilyCallsIsPlainIpv4) {
    const Socket s = ws.socket(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    SockAddrAny local = *Parse("127.0.0.1");
    ASSERT_EQ(ws.bind(s, AsAddr(local), sizeof(SockAddrIn)), 0);
    int length = sizeof local;
    ASSERT_EQ(ws.getsockname(s, AsAddr(local), &length), 0);
    EXPECT_EQ(length, static_cast<int>(sizeof(SockAddrIn)));
    EXPECT_EQ(Text(local), "127.0.0.1");
    SockAddrAny v6 = *Parse("::1");
    // The address says IPv6 but the length given is that of IPv4. The expected error is about the
    // length, although the socket is an IPv4 one as well.
    EXPECT_EQ(ws.connect(s, AsAddr(v6), sizeof(SockAddrIn)), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAEFAULT) << "an IPv6 address needs its whole length";
    // 99 stands for a family the library does not know; it is refused when the socket is asked
    // for.
    EXPECT_EQ(ws.socket(99, SOCK_STREAM_TYPE, 0), INVALID_SOCKET);
    EXPECT_EQ(ws.lastError(), WSAEAFNOSUPPORT);
}

TEST_F(platform_any_family, NumericTextOfBothFamilies) {
    struct Row {
        const char* text;
        const char* shown; // nullptr: refused
        int family;
    };
    const Row rows[] = {
        {"127.0.0.1", "127.0.0.1", AF_INET_FAMILY},
        {"::1", "::1", AF_INET6_FAMILY},
        {"[::1]", "::1", AF_INET6_FAMILY},
        {"2001:DB8:0:0::7", "2001:db8::7", AF_INET6_FAMILY},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1", AF_INET6_FAMILY},
        {"1.2.3", nullptr, 0},
        {"[127.0.0.1]", nullptr, 0},
        {"[::1", nullptr, 0},
        {"::1::2", nullptr, 0},
        {"localhost", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<SockAddrAny> parsed = Parse(row.text);
        // Refused text must give no address and set the error. Brackets are taken around IPv6 only
        // and must be closed, three numbers are no IPv4 address, and names are not looked up here.
        if (!row.shown) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(ws.lastError(), WSAEINVAL);
            continue;
        }
        ASSERT_TRUE(parsed);
        // The family is read through the IPv4 form for both kinds, since it lies at the same place
        // in either.
        EXPECT_EQ(parsed->V4.sin_family, row.family);
        EXPECT_EQ(Text(*parsed), row.shown);
    }
    SockAddrAny v6 = *Parse("::1");
    // "::1" needs four bytes with its terminator, one more than there is.
    char tiny[3];
    EXPECT_EQ(ws.toText(AsAddr(v6), sizeof v6, tiny, sizeof tiny), SOCKET_ERROR);
    EXPECT_EQ(ws.lastError(), WSAEFAULT);
}

// Adds a window and one address list to the library session. The handler keeps only the error of
// the latest answer, not its handle, so look-ups have to run one after another.
class platform_address_lookup : public platform_any_family {
protected:
    void SetUp() override {
        platform_any_family::SetUp();
        window = AllocateHWnd([this](Message& m) {
            if (m.Msg == WM_USER) error = HiWord(m.lParam);
        });
    }
    void TearDown() override {
        // The window goes before the library is cleaned up, the reverse of the order in SetUp.
        DeallocateHWnd(window);
        platform_any_family::TearDown();
    }
    // The error of the answer, or -1 when none came.
    int Resolve(const char* name) {
        // Reset first, or the wait would end at once on the error of the look-up before. A request
        // refused in the call gives -2, which no answer can be mistaken for, as an answer's error
        // is never negative.
        error = -1;
        if (ws.lookup(window, WM_USER, name, reinterpret_cast<char*>(&list), sizeof list) == 0)
            return -2;
        tern::test::WaitFor([&] { return error >= 0; }, 5000);
        return error;
    }
    std::string Shown(int i) { return Text(list.Addresses[i]); }

    WindowHandle window = 0;
    AddressList list{};
    int error = -1;
};

TEST_F(platform_address_lookup, AnswersEveryAddressInTheBuffer) {
    ASSERT_EQ(Resolve("::1"), 0);
    ASSERT_EQ(list.Count, 1);
    EXPECT_EQ(Shown(0), "::1");
    // Reuses the list of the look-up before, so the count and addresses must be written anew.
    ASSERT_EQ(Resolve("localhost"), 0);
    ASSERT_GE(list.Count, 1);
    bool loopback = false;
    // How many addresses localhost has, and in which order, depends on the system; it is enough
    // that the IPv4 loopback is among them.
    for (int i = 0; i < list.Count; ++i)
        loopback = loopback || Shown(i) == "127.0.0.1";
    EXPECT_TRUE(loopback);
    // An address whose scope names no interface there can be: not found, and no name
    // server is asked.
    EXPECT_EQ(Resolve("::1%99999999999"), WSAHOST_NOT_FOUND);
    // One byte short of the whole list is refused in the call, even though the single address of
    // "::1" would fill only part of it.
    char small[sizeof(AddressList) - 1];
    EXPECT_EQ(ws.lookup(window, WM_USER, "::1", small, sizeof small), 0u);
    EXPECT_EQ(ws.lastError(), WSAENOBUFS);
}

} // namespace
