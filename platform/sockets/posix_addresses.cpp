// Addresses between the library's layouts (SockAddrIn, SockAddrIn6) and the
// kernel's, and their text. The standard entry points see IPv4 only; the
// any-family ones IPv6 too.

#include "platform/sockets/posix_sockets_internal.h"
#include "platform/sockets/wsa_errors.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <string>

namespace platform::sockets::detail {
namespace {

constexpr int kIn4Len = static_cast<int>(sizeof(SockAddrIn));
constexpr int kIn6Len = static_cast<int>(sizeof(SockAddrIn6));

// Copies the leading two bytes instead of casting, so the caller's buffer needs no particular
// alignment; both layouts must keep the family first.
std::int16_t FamilyOf(const SockAddr* addr) {
    std::int16_t family;
    std::memcpy(&family, addr, sizeof family);
    return family;
}

} // namespace

// Returns 0 or an error code without recording it; AddressToText passes that code to Fail itself.
// outLen is set only on success.
int ToPosixAddress(const SockAddr* addr, int len, bool anyFamily, sockaddr_storage& out,
                   socklen_t& outLen) {
    // The smaller layout's size is checked before the family is read, so that read stays inside
    // the buffer. A longer len is accepted.
    if (!addr || len < kIn4Len) return WSAEFAULT;
    out = sockaddr_storage{};
    const std::int16_t family = FamilyOf(addr);
    if (family == AF_INET_FAMILY) {
        SockAddrIn in;
        std::memcpy(&in, addr, sizeof in);
        sockaddr_in posix{};
        posix.sin_family = AF_INET;
        // Port and address are copied without swapping, since both layouts hold them in network
        // byte order.
        posix.sin_port = in.sin_port;
        posix.sin_addr.s_addr = in.sin_addr.s_addr;
        std::memcpy(&out, &posix, sizeof posix);
        outLen = sizeof posix;
        return 0;
    }
    // The family is judged before the IPv6 length, so an IPv6 address given to an IPv4-only caller
    // yields WSAEAFNOSUPPORT even when it is also too short.
    if (!anyFamily || family != AF_INET6_FAMILY) return WSAEAFNOSUPPORT;
    if (len < kIn6Len) return WSAEFAULT;
    SockAddrIn6 in;
    std::memcpy(&in, addr, sizeof in);
    sockaddr_in6 posix{};
    posix.sin6_family = AF_INET6;
    posix.sin6_port = in.sin6_port;
    posix.sin6_flowinfo = in.sin6_flowinfo;
    std::memcpy(&posix.sin6_addr, in.sin6_addr.s6_bytes, 16);
    posix.sin6_scope_id = in.sin6_scope_id;
    std::memcpy(&out, &posix, sizeof posix);
    outLen = sizeof posix;
    return 0;
}

int FromPosixAddress(const sockaddr_storage& in, bool anyFamily, SockAddr* addr, int* len) {
    if (in.ss_family == AF_INET) {
        sockaddr_in posix;
        std::memcpy(&posix, &in, sizeof posix);
        SockAddrIn out{};
        out.sin_family = AF_INET_FAMILY;
        out.sin_port = posix.sin_port;
        out.sin_addr.s_addr = posix.sin_addr.s_addr;
        std::memcpy(addr, &out, sizeof out);
        *len = kIn4Len;
        return 0;
    }
    if (!anyFamily || in.ss_family != AF_INET6) return WSAEAFNOSUPPORT;
    // On entry *len is the room in addr, and on success it becomes the size written. A failure
    // here leaves both untouched.
    if (*len < kIn6Len) return WSAEFAULT;
    sockaddr_in6 posix;
    std::memcpy(&posix, &in, sizeof posix);
    SockAddrIn6 out{};
    out.sin6_family = AF_INET6_FAMILY;
    out.sin6_port = posix.sin6_port;
    out.sin6_flowinfo = posix.sin6_flowinfo;
    std::memcpy(out.sin6_addr.s6_bytes, &posix.sin6_addr, 16);
    out.sin6_scope_id = posix.sin6_scope_id;
    std::memcpy(addr, &out, sizeof out);
    *len = kIn6Len;
    return 0;
}

int AddressToText(const SockAddr* addr, int len, char* text, int textLen) {
    if (!addr || !text || textLen <= 0) return Fail(WSAEFAULT);
    sockaddr_storage posix;
    socklen_t posixLen = 0;
    if (const int error = ToPosixAddress(addr, len, true, posix, posixLen)) return Fail(error);
    // With Linux's 46 and 16 this is 64 bytes. The longest result needs 57: 45 characters of
    // address, a percent sign, ten scope digits and the terminator.
    char buffer[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
    if (posix.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&posix);
        ::inet_ntop(AF_INET, &in->sin_addr, buffer, sizeof buffer);
    } else {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&posix);
        ::inet_ntop(AF_INET6, &in->sin6_addr, buffer, sizeof buffer);
        if (in->sin6_scope_id != 0) {
            const std::size_t at = std::strlen(buffer);
            // The scope is written as a number, not an interface name: fe80::1 with scope 2
            // becomes "fe80::1%2".
            std::snprintf(buffer + at, sizeof buffer - at, "%%%u", in->sin6_scope_id);
        }
    }
    const std::size_t needed = std::strlen(buffer) + 1;
    if (needed > static_cast<std::size_t>(textLen)) return Fail(WSAEFAULT);
    std::memcpy(text, buffer, needed);
    return 0;
}

// Parses numeric literals only, so a host name ends in WSAEINVAL. The port stays zero for the
// caller to fill in.
int TextToAddress(const char* text, SockAddrAny* address) {
    if (!text || !address) return Fail(WSAEFAULT);
    std::string literal(text);
    // Only a matching pair is stripped: "[::1]" becomes "::1", while "[::1" keeps its bracket and
    // fails both parses.
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    *address = SockAddrAny{};
    in_addr v4{};
    if (::inet_pton(AF_INET, literal.c_str(), &v4) == 1 && text[0] != '[') {
        address->V4.sin_family = AF_INET_FAMILY;
        address->V4.sin_addr.s_addr = v4.s_addr;
        return 0;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
        address->V6.sin6_family = AF_INET6_FAMILY;
        std::memcpy(address->V6.sin6_addr.s6_bytes, &v6, 16);
        return 0;
    }
    // By now *address has been zeroed, so a failed parse does not preserve its old contents.
    return Fail(WSAEINVAL);
}

} // namespace platform::sockets::detail
