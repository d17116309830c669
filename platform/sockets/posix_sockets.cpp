// The calls of the sockets library that map one to one onto POSIX, the start-up
// count, and the ordinal table.

#include "platform/sockets/library_registry.h"
#include "platform/sockets/posix_sockets_internal.h"
#include "platform/sockets/wsa_errors.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::sockets {

namespace detail {
namespace {
// Each thread has its own copy, so a failure on one thread cannot overwrite the code another
// thread is about to read. The success paths here do not clear it, so it says something only right
// after a call has reported failure.
thread_local int lastError = 0;
// Successful start-ups not yet matched by a clean-up, shared by all threads. While it is zero,
// CheckStarted refuses the call. Relaxed order is enough because the count publishes no other
// data.
std::atomic<int> startups{0};
} // namespace

void SetLastError(int error) {
    lastError = error;
}
int LastError() {
    return lastError;
}

// Records WSANOTINITIALISED itself, so a caller that gets false only returns its failure value and
// must not set another error over it.
bool CheckStarted() {
    if (startups.load(std::memory_order_relaxed) > 0) return true;
    lastError = WSANOTINITIALISED;
    return false;
}

// Records and reports in one return statement. Functions that return a Socket use it too, so
// SOCKET_ERROR has to convert to the same value as INVALID_SOCKET.
int Fail(int error) {
    lastError = error;
    return SOCKET_ERROR;
}

// Must run directly after the failing call, because any library call in between may change errno.
// Where something has to happen first, callers save errno and pass it through ErrorFromErrno
// themselves.
int FailFromErrno() {
    return Fail(ErrorFromErrno(errno));
}

namespace {

// Hands its error code back directly instead of through the last error. The count rises only after
// both checks have passed, so a refused start-up must not be paired with a clean-up.
int Startup(std::uint16_t version, WSAData* data) {
    // The low byte is the major version and the high byte the minor one: 0x0101 is 1.1 and passes,
    // 0x0001 is 1.0 and is refused, 0x0002 is 2.0 and passes.
    const unsigned major = version & 0xFF;
    const unsigned minor = version >> 8;
    if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
    if (!data) return WSAEFAULT;
    *data = WSAData{};
    // The answer is 1.1 whatever was asked for, so a caller requesting 2.0 succeeds but has to
    // look here to learn what it got.
    data->wVersion = 0x0101;
    data->wHighVersion = 0x0101;
    std::snprintf(data->szDescription, sizeof data->szDescription, "FTP - Tern sockets on POSIX");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    const long openMax = sysconf(_SC_OPEN_MAX);
    // The field has 16 bits. Without the clamp a limit of 1048576 descriptors would wrap to 0;
    // with it the caller sees 65535.
    data->iMaxSockets = static_cast<std::uint16_t>(std::clamp(openMax, 1L, 0xFFFFL));
    data->iMaxUdpDg = 0; // no datagram sockets
    data->lpVendorInfo = nullptr;
    startups.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Undoes one start-up. Only the call that takes the count to zero tears anything down, so nested
// users of the library do not close each other's sockets.
int Cleanup() {
    int count = startups.load(std::memory_order_relaxed);
    // A failed exchange reloads count, so the zero test is repeated on the fresh value. A plain
    // subtraction could drive the count below zero when two threads clean up at once with one
    // start-up left.
    do {
        if (count <= 0) return Fail(WSANOTINITIALISED);
    } while (!startups.compare_exchange_weak(count, count - 1, std::memory_order_relaxed));
    // count still holds the value from before the decrement, so 1 means this call released the
    // last start-up. The shared count is already zero here, and new calls on other threads are
    // refused while the teardown runs.
    if (count == 1) {
        // The last clean-up resets whatever the program left open.
        CancelAllLookups();
        CloseAllSockets();
    }
    return 0;
}

} // namespace
} // namespace detail

namespace {

using detail::CheckStarted;
using detail::Fail;
using detail::FailFromErrno;
using detail::FindSocket;
using detail::SetLastError;
using detail::SocketState;

// The smallest address buffer accepted by accept and by the name queries, in their any-family
// forms too; an IPv6 address needs kAddr6Len.
constexpr int kAddrLen = static_cast<int>(sizeof(SockAddrIn));
constexpr int kAddr6Len = static_cast<int>(sizeof(SockAddrIn6));

// The result of the query is not checked: if it fails, domain keeps its initial value and the
// socket counts as IPv4.
int SocketDomain(int fd) {
    int domain = AF_INET;
    socklen_t len = sizeof domain;
    ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
    return domain;
}

// The socket for a call, or nullptr with the last error set.
SocketState* Target(Socket s) {
    // Each of the two failures leaves its own code, WSANOTINITIALISED or WSAENOTSOCK, so callers
    // only return their failure value on nullptr.
    if (!CheckStarted()) return nullptr;
    SocketState* state = FindSocket(s);
    if (!state) SetLastError(WSAENOTSOCK);
    return state;
}

// -1 when a flag has no POSIX counterpart.
int PosixFlags(int flags, bool receiving) {
    // Flags are translated bit by bit because the caller's constants are the library's own and
    // need not equal the kernel's.
    int posix = 0;
    if (flags & MSG_OUT_OF_BAND) posix |= MSG_OOB;
    if (flags & MSG_DONT_ROUTE) posix |= MSG_DONTROUTE;
    if (flags & MSG_PEEK_FLAG) {
        // Peeking makes sense only for a receive; a send that asks for it is refused.
        if (!receiving) return -1;
        posix |= MSG_PEEK;
    }
    // An unknown bit fails the call instead of being dropped, so a caller never believes a flag
    // took effect when it did not.
    if (flags & ~(MSG_OUT_OF_BAND | MSG_DONT_ROUTE | MSG_PEEK_FLAG)) return -1;
    return posix;
}

// Shared body of both accept entries. With anyFamily false the caller is expected to know only the
// IPv4 layout, so the size check for IPv6 is left out.
Socket AcceptAnyFamily(Socket s, SockAddr* addr, int* addrlen, bool anyFamily) {
    SocketState* listener = Target(s);
    if (!listener) return INVALID_SOCKET;
    // addr may be null when the caller does not want the peer; only then may addrlen be null as
    // well.
    if (addr && (!addrlen || *addrlen < kAddrLen)) return Fail(WSAEFAULT);
    const int listenFd = detail::Descriptor(*listener);
    // Asked before the accept, so that a short buffer never costs a connection.
    if (addr && anyFamily && *addrlen < kAddr6Len && SocketDomain(listenFd) == AF_INET6)
        return Fail(WSAEFAULT);
    // Large enough for either family, so the kernel never truncates the peer address.
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // requested here. Setting both flags in the same call also leaves no moment in which a child
    // process could inherit the descriptor.
    const int fd =
        ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Saved before NoteAccepted, whose own calls could change errno.
    const int error = errno;
    // Runs after a failed accept as well as a successful one, so it must stay above the return for
    // a negative descriptor.
    detail::NoteAccepted(*listener);
    if (fd < 0) return Fail(ErrorFromErrno(error));
    // The descriptor itself serves as the Socket value, and later calls find it through
    // FindSocket, so it has to be registered before it is handed out.
    detail::AddSocket(fd, true);
    if (addr) detail::FromPosixAddress(peer, anyFamily, addr, addrlen);
    return fd;
}

Socket WsAccept(Socket s, SockAddr* addr, int* addrlen) {
    return AcceptAnyFamily(s, addr, addrlen, false);
}

Socket WsAcceptAnyFamily(Socket s, SockAddr* addr, int* addrlen) {
    return AcceptAnyFamily(s, addr, addrlen, true);
}

// Shared body of both bind entries; anyFamily reaches the address conversion and has no other
// effect here.
int BindAnyFamily(Socket s, const SockAddr* addr, int len, bool anyFamily) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    // Left uninitialised on purpose of the conversion below, which has to fill both the address
    // and its length; neither is used when it returns an error.
    sockaddr_storage local;
    socklen_t localLen = 0;
    if (const int error = detail::ToPosixAddress(addr, len, anyFamily, local, localLen))
        return Fail(error);
    if (::bind(detail::Descriptor(*state), reinterpret_cast<const sockaddr*>(&local), localLen) !=
        0)
        return FailFromErrno();
    return 0;
}

int WsBind(Socket s, const SockAddr* addr, int len) {
    return BindAnyFamily(s, addr, len, false);
}

int WsBindAnyFamily(Socket s, const SockAddr* addr, int len) {
    return BindAnyFamily(s, addr, len, true);
}

int WsCloseSocket(Socket s) {
    SocketState* state = Target(s);
    return state ? detail::CloseSocket(*state) : SOCKET_ERROR;
}

// Starts a connection and does not wait for it. The usual outcome is SOCKET_ERROR with
// WSAEWOULDBLOCK, which means under way and not failed; the result arrives later as an event.
int ConnectAnyFamily(Socket s, const SockAddr* addr, int len, bool anyFamily) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    sockaddr_storage remote;
    socklen_t remoteLen = 0;
    if (const int error = detail::ToPosixAddress(addr, len, anyFamily, remote, remoteLen))
        return Fail(error);
    if (::connect(detail::Descriptor(*state), reinterpret_cast<const sockaddr*>(&remote),
                  remoteLen) == 0) {
        // Even an at-once success is reported through FD_CONNECT.
        detail::NoteConnectStarted(*state);
        return 0;
    }
    const int error = errno;
    // Only a connection under way is noted. Any other error is final, is returned at once, and is
    // followed by no connect event from here.
    if (error == EINPROGRESS) {
        detail::NoteConnectStarted(*state);
        return Fail(WSAEWOULDBLOCK);
    }
    return Fail(ErrorFromErrno(error));
}

int WsConnect(Socket s, const SockAddr* addr, int len) {
    return ConnectAnyFamily(s, addr, len, false);
}

int WsConnectAnyFamily(Socket s, const SockAddr* addr, int len) {
    return ConnectAnyFamily(s, addr, len, true);
}

// getpeername and getsockname take the same arguments, so the kernel function is passed in and the
// checks and the address conversion are written once.
template <typename Call>
int AddressQuery(Socket s, SockAddr* addr, int* len, bool anyFamily, Call call) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    if (!addr || !len || *len < kAddrLen) return Fail(WSAEFAULT);
    // The kernel writes into full-size storage first, and the conversion then decides what fits
    // the caller's buffer. Passing the caller's buffer directly would give it the kernel's layout
    // and a possibly cut address.
    sockaddr_storage found{};
    socklen_t foundLen = sizeof found;
    if (call(detail::Descriptor(*state), reinterpret_cast<sockaddr*>(&found), &foundLen) != 0)
        return FailFromErrno();
    // The conversion returns an error code, not an errno value, so it goes to Fail without
    // translation.
    if (const int error = detail::FromPosixAddress(found, anyFamily, addr, len)) return Fail(error);
    return 0;
}

int WsGetPeerName(Socket s, SockAddr* addr, int* len) {
    return AddressQuery(s, addr, len, false, ::getpeername);
}

int WsGetSockName(Socket s, SockAddr* addr, int* len) {
    return AddressQuery(s, addr, len, false, ::getsockname);
}

int WsGetPeerNameAnyFamily(Socket s, SockAddr* addr, int* len) {
    return AddressQuery(s, addr, len, true, ::getpeername);
}

int WsGetSockNameAnyFamily(Socket s, SockAddr* addr, int* len) {
    return AddressQuery(s, addr, len, true, ::getsockname);
}

// One row maps an option whose value is a plain int on both sides, so the value itself can pass
// through unchanged.
struct IntOption {
    int level, option;           // as the caller names them
    int posixLevel, posixOption; // as the kernel does
    bool settable;
};

// SO_LINGER and SO_ERROR are missing because their values need converting; WsGetSockOpt and
// WsSetSockOpt treat them apart. A new option belongs here only if it is an int to the kernel and
// to the caller.
constexpr IntOption kIntOptions[] = {
    {SOL_SOCKET_LEVEL, SO_REUSEADDR_OPTION, SOL_SOCKET, SO_REUSEADDR, true},
    {SOL_SOCKET_LEVEL, SO_KEEPALIVE_OPTION, SOL_SOCKET, SO_KEEPALIVE, true},
    {SOL_SOCKET_LEVEL, SO_SNDBUF_OPTION, SOL_SOCKET, SO_SNDBUF, true},
    {SOL_SOCKET_LEVEL, SO_RCVBUF_OPTION, SOL_SOCKET, SO_RCVBUF, true},
    {SOL_SOCKET_LEVEL, SO_TYPE_OPTION, SOL_SOCKET, SO_TYPE, false},
    {SOL_SOCKET_LEVEL, SO_ACCEPTCONN_OPTION, SOL_SOCKET, SO_ACCEPTCONN, false},
    {IPPROTO_TCP_LEVEL, TCP_NODELAY_OPTION, IPPROTO_TCP, TCP_NODELAY, true},
};

// Level and option must both match, since option numbers are unique only within a level. The
// result points into the constant table and stays valid for the whole run.
const IntOption* FindIntOption(int level, int option) {
    for (const auto& entry : kIntOptions)
        if (entry.level == level && entry.option == option) return &entry;
    return nullptr;
}

// On entry len gives the room in value, on success the bytes written. The size is checked before
// the kernel is asked, so a short buffer has no side effect.
int WsGetSockOpt(Socket s, int level, int option, char* value, int* len) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    if (!value || !len) return Fail(WSAEFAULT);
    const int fd = detail::Descriptor(*state);
    if (level == SOL_SOCKET_LEVEL && option == SO_LINGER_OPTION) {
        if (*len < static_cast<int>(sizeof(Linger))) return Fail(WSAEFAULT);
        // The kernel's structure has int fields where the caller's has 16-bit ones, so the two
        // cannot be copied onto each other.
        linger posix{};
        socklen_t posixLen = sizeof posix;
        if (::getsockopt(fd, SOL_SOCKET, SO_LINGER, &posix, &posixLen) != 0) return FailFromErrno();
        // The switch is reduced to 0 or 1 and the time is limited to the field: 70000 seconds come
        // out as 65535, not as the wrapped 4464.
        const Linger out{static_cast<std::uint16_t>(posix.l_onoff != 0),
                         static_cast<std::uint16_t>(std::clamp(posix.l_linger, 0, 0xFFFF))};
        // value is a char pointer with no promised alignment, so the structure is copied in bytes
        // and not assigned through a cast.
        std::memcpy(value, &out, sizeof out);
        *len = sizeof out;
        return 0;
    }
    int result = 0;
    socklen_t resultLen = sizeof result;
    if (level == SOL_SOCKET_LEVEL && option == SO_ERROR_OPTION) {
        if (*len < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
        // Reading SO_ERROR also clears it in the kernel. The size check has to come first, or a
        // short buffer would lose the pending error.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &resultLen) != 0)
            return FailFromErrno();
        // The option's value is itself an errno, so it is translated before the caller sees it.
        result = ErrorFromErrno(result);
    } else if (const IntOption* entry = FindIntOption(level, option)) {
        if (*len < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
        if (::getsockopt(fd, entry->posixLevel, entry->posixOption, &result, &resultLen) != 0)
            return FailFromErrno();
    } else {
        return Fail(WSAENOPROTOOPT);
    }
    std::memcpy(value, &result, sizeof result);
    *len = sizeof result;
    return 0;
}

// Mirrors WsGetSockOpt, with the length passed by value. A length above the needed size is
// accepted and the extra bytes are ignored.
int WsSetSockOpt(Socket s, int level, int option, const char* value, int len) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    if (!value) return Fail(WSAEFAULT);
    const int fd = detail::Descriptor(*state);
    if (level == SOL_SOCKET_LEVEL && option == SO_LINGER_OPTION) {
        if (len < static_cast<int>(sizeof(Linger))) return Fail(WSAEFAULT);
        Linger in;
        std::memcpy(&in, value, sizeof in);
        // Widening 16-bit fields to int loses nothing, so no range check is needed in this
        // direction.
        const linger posix{in.l_onoff != 0, in.l_linger};
        if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &posix, sizeof posix) != 0)
            return FailFromErrno();
        return 0;
    }
    const IntOption* entry = FindIntOption(level, option);
    // A read-only option such as SO_TYPE_OPTION gives the same error as an unknown one.
    if (!entry || !entry->settable) return Fail(WSAENOPROTOOPT);
    if (len < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
    int in;
    std::memcpy(&in, value, sizeof in);
    if (::setsockopt(fd, entry->posixLevel, entry->posixOption, &in, sizeof in) != 0)
        return FailFromErrno();
    return 0;
}

// The four byte-order conversions need no start-up and set no error. On a little-endian machine
// 0x01020304 becomes 0x04030201; on a big-endian one nothing changes.
std::uint32_t WsHtonl(std::uint32_t value) {
    return htonl(value);
}
// On a little-endian machine port 21, 0x0015, becomes 0x1500.
std::uint16_t WsHtons(std::uint16_t value) {
    return htons(value);
}
std::uint32_t WsNtohl(std::uint32_t value) {
    return ntohl(value);
}
std::uint16_t WsNtohs(std::uint16_t value) {
    return ntohs(value);
}

std::uint32_t WsInetAddr(const char* text) {
    if (!text) return INADDR_NONE_VALUE;
    // The classic parser: also "a", "a.b", "a.b.c", octal and hex parts.
    return ::inet_addr(text);
}

char* WsInetNtoa(InAddr address) {
    thread_local char text[16];
    unsigned char bytes[4];
    // The address is in network order, so its bytes in memory are already the four parts from left
    // to right on any machine.
    std::memcpy(bytes, &address.s_addr, sizeof bytes);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// argument is required for each command, since it is either the result or the input; on failure it
// is left as it was.
int WsIoctlSocket(Socket s, long command, std::uint32_t* argument) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    if (!argument) return Fail(WSAEFAULT);
    const int fd = detail::Descriptor(*state);
    int value = 0;
    switch (command) {
    case FIONREAD_CMD:
        // The kernel writes an int, so it goes through a local one before it is stored in the
        // caller's unsigned field.
        if (::ioctl(fd, FIONREAD, &value) != 0) return FailFromErrno();
        *argument = static_cast<std::uint32_t>(value);
        return 0;
    case SIOCATMARK_CMD:
        if (::ioctl(fd, SIOCATMARK, &value) != 0) return FailFromErrno();
        *argument = value != 0;
        return 0;
    case FIONBIO_CMD:
        // Every socket of this library is non-blocking; that cannot be undone.
        return *argument != 0 ? 0 : Fail(WSAEINVAL);
    default:
        return Fail(WSAEINVAL);
    }
}

// The socket is noted as listening only after the kernel has agreed, so a failed listen leaves the
// recorded state alone.
int WsListen(Socket s, int backlog) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    if (::listen(detail::Descriptor(*state), backlog) != 0) return FailFromErrno();
    detail::NoteListening(*state);
    return 0;
}

// The kernel copies with rep movsb, which on some processors (AMD's among them)
// crawls when source and destination lie a few bytes apart modulo a page. Its
// side of a 2048-byte block mostly starts at a block boundary of its page, so a
// caller's buffer at an odd address (the engine's transfer buffer is one) can
// cost the copy several times over; such a buffer goes through an aligned one.
constexpr int kBounceMin = 256;
// Also the size of the storage in Bounce, which is what guarantees that every length WantsBounce
// admits fits there.
constexpr int kBounceMax = 16 * 1024;
constexpr std::uintptr_t kPage = 4096;

// Returns the first page-aligned address inside the storage, which has one spare page for the
// shift. Storage 4000 bytes into a page is shifted by 96; at offset 0 the outer modulo gives 0 and
// not a whole page. Sends and receives on a thread share the buffer, so its content lasts only for
// one call.
char* Bounce() {
    thread_local char storage[kBounceMax + kPage];
    const auto at = reinterpret_cast<std::uintptr_t>(storage);
    return storage + (kPage - at % kPage) % kPage;
}

// Both limits are included: 256 and 16384 bytes may bounce, 255 and 16385 never do. Within them
// the address decides: one ending in 0x40 is a multiple of 64 and goes straight to the kernel, one
// ending in 0x41 does not.
bool WantsBounce(const char* buf, int len) {
    return len >= kBounceMin && len <= kBounceMax &&
           reinterpret_cast<std::uintptr_t>(buf) % 64 != 0;
}

// Returns the bytes received, 0 at the end of the stream, or SOCKET_ERROR; with nothing waiting
// the error is the would-block one, since the socket never waits.
int WsRecv(Socket s, char* buf, int len, int flags) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    // A null buffer is allowed for a length of zero.
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    const int posixFlags = PosixFlags(flags, true);
    if (posixFlags < 0) return Fail(WSAEOPNOTSUPP);
    char* const into = WantsBounce(buf, len) ? Bounce() : buf;
    const ssize_t n =
        ::recv(detail::Descriptor(*state), into, static_cast<size_t>(len), posixFlags);
    // Saved before the copy and NoteReceived, either of which may come between the receive and the
    // use of errno.
    const int error = errno;
    // Copies only what arrived, so the rest of the caller's buffer stays untouched, just as with a
    // direct receive.
    if (n > 0 && into != buf) std::memcpy(buf, into, static_cast<std::size_t>(n));
    // The flag says the request was filled completely, in which case more data may be waiting:
    // 2048 of 2048 gives true, 1000 of 2048 gives false. Errors and the end of the stream are
    // passed on as false, and so is a zero-length request.
    detail::NoteReceived(*state, len > 0 && n == len);
    return n < 0 ? Fail(ErrorFromErrno(error)) : static_cast<int>(n);
}

// Stream sockets ignore the source address.
int WsRecvFrom(Socket s, char* buf, int len, int flags, SockAddr*, int*) {
    return WsRecv(s, buf, len, flags);
}

// May accept fewer bytes than asked; the count returned is what the kernel took, and the caller
// has to send the rest.
int WsSend(Socket s, const char* buf, int len, int flags) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    if (len < 0 || (!buf && len > 0)) return Fail(WSAEFAULT);
    const int posixFlags = PosixFlags(flags, false);
    if (posixFlags < 0) return Fail(WSAEOPNOTSUPP);
    const char* from = buf;
    if (WantsBounce(buf, len)) {
        char* const bounce = Bounce();
        // The data must be in place before the send, so the full length is copied even if the
        // kernel then takes only part of it.
        std::memcpy(bounce, buf, static_cast<std::size_t>(len));
        from = bounce;
    }
    // Without MSG_NOSIGNAL a send on a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; with it the call fails with EPIPE.
    const ssize_t n = ::send(detail::Descriptor(*state), from, static_cast<size_t>(len),
                             posixFlags | MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    const int error = errno;
    // Noted only when the kernel took nothing for lack of room. A partial send counts as success
    // and returns above.
    if (error == EAGAIN || error == EWOULDBLOCK) detail::NoteSendWouldBlock(*state);
    return Fail(ErrorFromErrno(error));
}

// Stream sockets ignore the destination address.
int WsSendTo(Socket s, const char* buf, int len, int flags, const SockAddr*, int) {
    return WsSend(s, buf, len, flags);
}

// Ends one or both directions but keeps the socket registered; it still has to be closed through
// WsCloseSocket.
int WsShutdown(Socket s, int how) {
    SocketState* state = Target(s);
    if (!state) return SOCKET_ERROR;
    int posixHow;
    switch (how) {
    case SD_RECEIVE:
        posixHow = SHUT_RD;
        break;
    case SD_SEND:
        posixHow = SHUT_WR;
        break;
    case SD_BOTH:
        posixHow = SHUT_RDWR;
        break;
    default:
        return Fail(WSAEINVAL);
    }
    if (::shutdown(detail::Descriptor(*state), posixHow) != 0) return FailFromErrno();
    return 0;
}

// Checks family, type and protocol in that order, so a request wrong in several ways reports the
// first. There is no socket to look up yet, which is why it calls CheckStarted and not Target.
Socket SocketAnyFamily(int family, int type, int protocol, bool anyFamily) {
    if (!CheckStarted()) return INVALID_SOCKET;
    // IPv6 is open only to the any-family entry; through WsSocket the same family number fails
    // with WSAEAFNOSUPPORT.
    const bool v6 = anyFamily && family == AF_INET6_FAMILY;
    if (family != AF_INET_FAMILY && !v6) return Fail(WSAEAFNOSUPPORT);
    if (type != SOCK_STREAM_TYPE) return Fail(WSAESOCKTNOSUPPORT);
    if (protocol != 0 && protocol != IPPROTO_TCP) return Fail(WSAEPROTONOSUPPORT);
    // Protocol 0 is enough, since a stream socket of either family is TCP by default. Non-blocking
    // mode is set at creation, which the rest of the library relies on.
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return FailFromErrno();
    // An IPv6 socket never stands in for IPv4 through mapped addresses: one family
    // per socket keeps the peer check of active mode plain.
    const int on = 1;
    if (v6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
        // Saved because close may change errno, and the caller should learn why the option failed.
        const int error = errno;
        ::close(fd);
        return Fail(ErrorFromErrno(error));
    }
    // Registered last, so the failure paths above have at most a descriptor to close and no table
    // entry to undo.
    detail::AddSocket(fd, false);
    return fd;
}

Socket WsSocket(int family, int type, int protocol) {
    return SocketAnyFamily(family, type, protocol, false);
}

Socket WsSocketAnyFamily(int family, int type, int protocol) {
    return SocketAnyFamily(family, type, protocol, true);
}

int WsGetHostName(char* name, int len) {
    if (!CheckStarted()) return SOCKET_ERROR;
    if (!name || len <= 0) return Fail(WSAEFAULT);
    // gethostname need not terminate a name it cuts short. The buffer is zeroed and its last byte
    // is kept out of the call, so strlen always finds an end.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return FailFromErrno();
    // Counts the terminator: the name "host" needs 5 bytes, and with len 4 the call fails without
    // writing anything.
    const std::size_t needed = std::strlen(buffer) + 1;
    if (needed > static_cast<std::size_t>(len)) return Fail(WSAEFAULT);
    std::memcpy(name, buffer, needed);
    return 0;
}

int WsWSAAsyncSelect(Socket s, Window window, unsigned msg, long mask) {
    return detail::AsyncSelect(s, window, msg, mask);
}

AsyncHandle WsWSAAsyncGetHostByName(Window window, unsigned msg, const char* name, char* buf,
                                    int buflen) {
    return detail::AsyncGetHostByName(window, msg, name, buf, buflen);
}

int WsWSACancelAsyncRequest(AsyncHandle handle) {
    return detail::CancelAsyncRequest(handle);
}

// Makes no start-up check, because it has to be able to report WSANOTINITIALISED and a check would
// overwrite the code being asked for.
int WsWSAGetLastError() {
    return detail::LastError();
}
void WsWSASetLastError(int error) {
    SetLastError(error);
}
int WsWSAStartup(std::uint16_t version, WSAData* data) {
    return detail::Startup(version, data);
}
int WsWSACleanup() {
    return detail::Cleanup();
}

// What this library does not offer: each call fails and says so, so that a
// caller never mistakes it for a result.

int WsSelect(int, FdSet*, FdSet*, FdSet*, const TimeVal*) {
    // Before start-up the code from CheckStarted stands; afterwards it is WSAEOPNOTSUPP. The other
    // unsupported calls keep the same distinction.
    return CheckStarted() ? Fail(WSAEOPNOTSUPP) : SOCKET_ERROR;
}

// The type argument only shapes the null result, so that every lookup returning a record can share
// this body.
template <typename T> T* Unsupported() {
    if (CheckStarted()) SetLastError(WSAEOPNOTSUPP);
    return nullptr;
}

HostEnt* WsGetHostByAddr(const char*, int, int) {
    return Unsupported<HostEnt>();
}
HostEnt* WsGetHostByName(const char*) {
    return Unsupported<HostEnt>();
}
ProtoEnt* WsGetProtoByName(const char*) {
    return Unsupported<ProtoEnt>();
}
ProtoEnt* WsGetProtoByNumber(int) {
    return Unsupported<ProtoEnt>();
}
ServEnt* WsGetServByName(const char*, const char*) {
    return Unsupported<ServEnt>();
}
ServEnt* WsGetServByPort(int, const char*) {
    return Unsupported<ServEnt>();
}

// The handle 0 tells the caller that no request was started, so it must not wait for a message.
AsyncHandle UnsupportedAsync() {
    if (CheckStarted()) SetLastError(WSAEOPNOTSUPP);
    return 0;
}

AsyncHandle WsWSAAsyncGetHostByAddr(Window, unsigned, const char*, int, int, char*, int) {
    return UnsupportedAsync();
}
AsyncHandle WsWSAAsyncGetProtoByNumber(Window, unsigned, int, char*, int) {
    return UnsupportedAsync();
}
AsyncHandle WsWSAAsyncGetProtoByName(Window, unsigned, const char*, char*, int) {
    return UnsupportedAsync();
}
AsyncHandle WsWSAAsyncGetServByPort(Window, unsigned, int, const char*, char*, int) {
    return UnsupportedAsync();
}
AsyncHandle WsWSAAsyncGetServByName(Window, unsigned, const char*, const char*, char*, int) {
    return UnsupportedAsync();
}

// Sockets here never block, so there is no blocking call to hook or cancel.
ProcAddress WsWSASetBlockingHook(ProcAddress) {
    if (CheckStarted()) SetLastError(WSAEOPNOTSUPP);
    return nullptr;
}
int WsWSAUnhookBlockingHook() {
    return CheckStarted() ? Fail(WSAEOPNOTSUPP) : SOCKET_ERROR;
}
int WsWSACancelBlockingCall() {
    // There is never a blocking call in progress to cancel, hence an invalid request and not an
    // unsupported one.
    return CheckStarted() ? Fail(WSAEINVAL) : SOCKET_ERROR;
}
// Answers without a start-up check and leaves the last error alone.
int WsWSAIsBlocking() {
    return 0;
}

// The explicit type argument makes the compiler check every signature.
template <typename Fn> ProcAddress Entry(Fn fn) {
    // The cast drops the signature, so a caller must cast back to the same function type before
    // calling.
    return reinterpret_cast<ProcAddress>(fn);
}

// Holds no data of its own: the start-up count and last errors live at namespace level, so every
// instance would act on the same state.
class PosixLibrary final : public Library {
public:
    // A new call needs a case here to be reachable by ordinal. An unknown ordinal yields nullptr,
    // which callers have to test before calling.
    ProcAddress ProcByOrdinal(int ordinal) const override {
        switch (ordinal) {
        case ordAccept:
            return Entry<AcceptFn>(WsAccept);
        case ordBind:
            return Entry<BindFn>(WsBind);
        case ordCloseSocket:
            return Entry<CloseSocketFn>(WsCloseSocket);
        case ordConnect:
            return Entry<ConnectFn>(WsConnect);
        case ordGetPeerName:
            return Entry<GetPeerNameFn>(WsGetPeerName);
        case ordGetSockName:
            return Entry<GetSockNameFn>(WsGetSockName);
        case ordGetSockOpt:
            return Entry<GetSockOptFn>(WsGetSockOpt);
        case ordHtonl:
            return Entry<HtonlFn>(WsHtonl);
        case ordHtons:
            return Entry<HtonsFn>(WsHtons);
        case ordInetAddr:
            return Entry<InetAddrFn>(WsInetAddr);
        case ordInetNtoa:
            return Entry<InetNtoaFn>(WsInetNtoa);
        case ordIoctlSocket:
            return Entry<IoctlSocketFn>(WsIoctlSocket);
        case ordListen:
            return Entry<ListenFn>(WsListen);
        case ordNtohl:
            return Entry<NtohlFn>(WsNtohl);
        case ordNtohs:
            return Entry<NtohsFn>(WsNtohs);
        case ordRecv:
            return Entry<RecvFn>(WsRecv);
        case ordRecvFrom:
            return Entry<RecvFromFn>(WsRecvFrom);
        case ordSelect:
            return Entry<SelectFn>(WsSelect);
        case ordSend:
            return Entry<SendFn>(WsSend);
        case ordSendTo:
            return Entry<SendToFn>(WsSendTo);
        case ordSetSockOpt:
            return Entry<SetSockOptFn>(WsSetSockOpt);
        case ordShutdown:
            return Entry<ShutdownFn>(WsShutdown);
        case ordSocket:
            return Entry<SocketFn>(WsSocket);
        case ordGetHostByAddr:
            return Entry<GetHostByAddrFn>(WsGetHostByAddr);
        case ordGetHostByName:
            return Entry<GetHostByNameFn>(WsGetHostByName);
        case ordGetProtoByName:
            return Entry<GetProtoByNameFn>(WsGetProtoByName);
        case ordGetProtoByNumber:
            return Entry<GetProtoByNumberFn>(WsGetProtoByNumber);
        case ordGetServByName:
            return Entry<GetServByNameFn>(WsGetServByName);
        case ordGetServByPort:
            return Entry<GetServByPortFn>(WsGetServByPort);
        case ordGetHostName:
            return Entry<GetHostNameFn>(WsGetHostName);
        case ordWSAAsyncSelect:
            return Entry<WSAAsyncSelectFn>(WsWSAAsyncSelect);
        case ordWSAAsyncGetHostByAddr:
            return Entry<WSAAsyncGetHostByAddrFn>(WsWSAAsyncGetHostByAddr);
        case ordWSAAsyncGetHostByName:
            return Entry<WSAAsyncGetHostByNameFn>(WsWSAAsyncGetHostByName);
        case ordWSAAsyncGetProtoByNumber:
            return Entry<WSAAsyncGetProtoByNumberFn>(WsWSAAsyncGetProtoByNumber);
        case ordWSAAsyncGetProtoByName:
            return Entry<WSAAsyncGetProtoByNameFn>(WsWSAAsyncGetProtoByName);
        case ordWSAAsyncGetServByPort:
            return Entry<WSAAsyncGetServByPortFn>(WsWSAAsyncGetServByPort);
        case ordWSAAsyncGetServByName:
            return Entry<WSAAsyncGetServByNameFn>(WsWSAAsyncGetServByName);
        case ordWSACancelAsyncRequest:
            return Entry<WSACancelAsyncRequestFn>(WsWSACancelAsyncRequest);
        case ordWSASetBlockingHook:
            return Entry<WSASetBlockingHookFn>(WsWSASetBlockingHook);
        case ordWSAUnhookBlockingHook:
            return Entry<WSAUnhookBlockingHookFn>(WsWSAUnhookBlockingHook);
        case ordWSAGetLastError:
            return Entry<WSAGetLastErrorFn>(WsWSAGetLastError);
        case ordWSASetLastError:
            return Entry<WSASetLastErrorFn>(WsWSASetLastError);
        case ordWSACancelBlockingCall:
            return Entry<WSACancelBlockingCallFn>(WsWSACancelBlockingCall);
        case ordWSAIsBlocking:
            return Entry<WSAIsBlockingFn>(WsWSAIsBlocking);
        case ordWSAStartup:
            return Entry<WSAStartupFn>(WsWSAStartup);
        case ordWSACleanup:
            return Entry<WSACleanupFn>(WsWSACleanup);
        case ordReceiveToFile:
            return Entry<ReceiveToFileFn>(detail::ReceiveToFile);
        // The any-family variants have the same function types as the plain calls, so a caller can
        // choose between them by ordinal alone.
        case ordSocketAnyFamily:
            return Entry<SocketFn>(WsSocketAnyFamily);
        case ordBindAnyFamily:
            return Entry<BindFn>(WsBindAnyFamily);
        case ordConnectAnyFamily:
            return Entry<ConnectFn>(WsConnectAnyFamily);
        case ordAcceptAnyFamily:
            return Entry<AcceptFn>(WsAcceptAnyFamily);
        case ordGetSockNameAnyFamily:
            return Entry<GetSockNameFn>(WsGetSockNameAnyFamily);
        case ordGetPeerNameAnyFamily:
            return Entry<GetPeerNameFn>(WsGetPeerNameAnyFamily);
        case ordAsyncGetAddresses:
            return Entry<AsyncGetAddressesFn>(detail::AsyncGetAddresses);
        case ordAddressToText:
            return Entry<AddressToTextFn>(detail::AddressToText);
        case ordTextToAddress:
            return Entry<TextToAddressFn>(detail::TextToAddress);
        default:
            return nullptr;
        }
    }
};

} // namespace

// The local static is built on first use, once even if several threads arrive together, and all
// callers share that one object.
std::shared_ptr<const Library> PosixSocketsLibrary() {
    static const std::shared_ptr<const Library> library = std::make_shared<PosixLibrary>();
    return library;
}

} // namespace platform::sockets
