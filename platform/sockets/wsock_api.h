#pragma once
// The sockets interface as the transport binds it: types, the 46 entry points in
// their standard ordinal numbering, and the signature of each.
// Apart from the byte-order and address-text conversions, the entry points must be
// called on the thread that runs the Qt event loop, like the messages layer.

#include "platform/messages/window_messages.h"

#include <cstdint>

namespace platform::sockets {

using Socket = std::int32_t;
inline constexpr Socket INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

using AsyncHandle = std::uintptr_t; // 0 = the request could not be started
using ProcAddress = void (*)();     // an entry point before it is cast to its signature

inline constexpr int AF_INET_FAMILY = 2;
inline constexpr int SOCK_STREAM_TYPE = 1;
inline constexpr int MSG_OUT_OF_BAND = 1;
inline constexpr int MSG_PEEK_FLAG = 2;
inline constexpr long FIONREAD_CMD = 0x4004667F;
inline constexpr long FIONBIO_CMD = static_cast<long>(0x8004667EUL);
inline constexpr int SOL_SOCKET_LEVEL = 0xFFFF;
inline constexpr int SO_ERROR_OPTION = 0x1007;
inline constexpr int MAXGETHOSTSTRUCT = 1024;
inline constexpr int MSG_DONT_ROUTE = 4;
inline constexpr long SIOCATMARK_CMD = 0x40047307;
inline constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFF;

// Options beyond SO_ERROR that the library supports; other options fail with
// WSAENOPROTOOPT.
inline constexpr int SO_ACCEPTCONN_OPTION = 0x0002;
inline constexpr int SO_REUSEADDR_OPTION = 0x0004;
inline constexpr int SO_KEEPALIVE_OPTION = 0x0008;
inline constexpr int SO_LINGER_OPTION = 0x0080;
inline constexpr int SO_SNDBUF_OPTION = 0x1001;
inline constexpr int SO_RCVBUF_OPTION = 0x1002;
inline constexpr int SO_TYPE_OPTION = 0x1008;
inline constexpr int IPPROTO_TCP_LEVEL = 6;
inline constexpr int TCP_NODELAY_OPTION = 1;

// The `how` of shutdown.
inline constexpr int SD_RECEIVE = 0;
inline constexpr int SD_SEND = 1;
inline constexpr int SD_BOTH = 2;

// Event bits of asynchronous select; the message's low word carries one of them,
// its high word the error number.
inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;

struct InAddr {
    std::uint32_t s_addr; // network byte order
};

struct SockAddr {
    std::uint16_t sa_family;
    char sa_data[14];
};

struct SockAddrIn {
    std::int16_t sin_family;
    std::uint16_t sin_port; // network byte order
    InAddr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(SockAddrIn) == 16 && sizeof(SockAddr) == 16);

struct Linger {
    std::uint16_t l_onoff;
    std::uint16_t l_linger; // seconds
};

struct HostEnt {
    char* h_name;
    char** h_aliases;
    std::int16_t h_addrtype;
    std::int16_t h_length;
    char** h_addr_list;
};

struct ServEnt {
    char* s_name;
    char** s_aliases;
    std::int16_t s_port;
    char* s_proto;
};

struct ProtoEnt {
    char* p_name;
    char** p_aliases;
    std::int16_t p_proto;
};

struct WSAData {
    std::uint16_t wVersion;
    std::uint16_t wHighVersion;
    char szDescription[257];
    char szSystemStatus[129];
    std::uint16_t iMaxSockets;
    std::uint16_t iMaxUdpDg;
    char* lpVendorInfo;
};

struct FdSet {
    unsigned fd_count;
    Socket fd_array[64];
};

struct TimeVal {
    long tv_sec;
    long tv_usec;
};

using Window = messages::WindowHandle;

using AcceptFn = Socket (*)(Socket, SockAddr*, int*);
using BindFn = int (*)(Socket, const SockAddr*, int);
using CloseSocketFn = int (*)(Socket);
using ConnectFn = int (*)(Socket, const SockAddr*, int);
using GetPeerNameFn = int (*)(Socket, SockAddr*, int*);
using GetSockNameFn = int (*)(Socket, SockAddr*, int*);
using GetSockOptFn = int (*)(Socket, int, int, char*, int*);
using HtonlFn = std::uint32_t (*)(std::uint32_t);
using HtonsFn = std::uint16_t (*)(std::uint16_t);
using InetAddrFn = std::uint32_t (*)(const char*);
using InetNtoaFn = char* (*)(InAddr);
using IoctlSocketFn = int (*)(Socket, long, std::uint32_t*);
using ListenFn = int (*)(Socket, int);
using NtohlFn = std::uint32_t (*)(std::uint32_t);
using NtohsFn = std::uint16_t (*)(std::uint16_t);
using RecvFn = int (*)(Socket, char*, int, int);
using RecvFromFn = int (*)(Socket, char*, int, int, SockAddr*, int*);
using SelectFn = int (*)(int, FdSet*, FdSet*, FdSet*, const TimeVal*);
using SendFn = int (*)(Socket, const char*, int, int);
using SendToFn = int (*)(Socket, const char*, int, int, const SockAddr*, int);
using SetSockOptFn = int (*)(Socket, int, int, const char*, int);
using ShutdownFn = int (*)(Socket, int);
using SocketFn = Socket (*)(int, int, int);
using GetHostByAddrFn = HostEnt* (*)(const char*, int, int);
using GetHostByNameFn = HostEnt* (*)(const char*);
using GetProtoByNameFn = ProtoEnt* (*)(const char*);
using GetProtoByNumberFn = ProtoEnt* (*)(int);
using GetServByNameFn = ServEnt* (*)(const char*, const char*);
using GetServByPortFn = ServEnt* (*)(int, const char*);
using GetHostNameFn = int (*)(char*, int);
using WSAAsyncSelectFn = int (*)(Socket, Window, unsigned, long);
using WSAAsyncGetHostByAddrFn = AsyncHandle (*)(Window, unsigned, const char*, int, int, char*,
                                                int);
using WSAAsyncGetHostByNameFn = AsyncHandle (*)(Window, unsigned, const char*, char*, int);
using WSAAsyncGetProtoByNumberFn = AsyncHandle (*)(Window, unsigned, int, char*, int);
using WSAAsyncGetProtoByNameFn = AsyncHandle (*)(Window, unsigned, const char*, char*, int);
using WSAAsyncGetServByPortFn = AsyncHandle (*)(Window, unsigned, int, const char*, char*, int);
using WSAAsyncGetServByNameFn = AsyncHandle (*)(Window, unsigned, const char*, const char*, char*,
                                                int);
using WSACancelAsyncRequestFn = int (*)(AsyncHandle);
using WSASetBlockingHookFn = ProcAddress (*)(ProcAddress);
using WSAUnhookBlockingHookFn = int (*)();
using WSAGetLastErrorFn = int (*)();
using WSASetLastErrorFn = void (*)(int);
using WSACancelBlockingCallFn = int (*)();
using WSAIsBlockingFn = int (*)();
using WSAStartupFn = int (*)(std::uint16_t, WSAData*);
using WSACleanupFn = int (*)();

// The standard ordinal of each entry point.
enum Ordinal : int {
    ordAccept = 1,
    ordBind,
    ordCloseSocket,
    ordConnect,
    ordGetPeerName,
    ordGetSockName,
    ordGetSockOpt,
    ordHtonl,
    ordHtons,
    ordInetAddr,
    ordInetNtoa,
    ordIoctlSocket,
    ordListen,
    ordNtohl,
    ordNtohs,
    ordRecv,
    ordRecvFrom,
    ordSelect,
    ordSend,
    ordSendTo,
    ordSetSockOpt,
    ordShutdown,
    ordSocket, // 23
    ordGetHostByAddr = 51,
    ordGetHostByName,
    ordGetProtoByName,
    ordGetProtoByNumber,
    ordGetServByName,
    ordGetServByPort,
    ordGetHostName, // 57
    ordWSAAsyncSelect = 101,
    ordWSAAsyncGetHostByAddr,
    ordWSAAsyncGetHostByName,
    ordWSAAsyncGetProtoByNumber,
    ordWSAAsyncGetProtoByName,
    ordWSAAsyncGetServByPort,
    ordWSAAsyncGetServByName,
    ordWSACancelAsyncRequest,
    ordWSASetBlockingHook,
    ordWSAUnhookBlockingHook,
    ordWSAGetLastError,
    ordWSASetLastError,
    ordWSACancelBlockingCall,
    ordWSAIsBlocking,
    ordWSAStartup,
    ordWSACleanup, // 116
};

// Every ordinal of the interface, ascending: the order in which they are bound.
inline constexpr int kAllOrdinals[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
                                       13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  51,
                                       52,  53,  54,  55,  56,  57,  101, 102, 103, 104, 105, 106,
                                       107, 108, 109, 110, 111, 112, 113, 114, 115, 116};
static_assert(sizeof(kAllOrdinals) / sizeof(kAllOrdinals[0]) == 46);

// Beyond the standard table, bound where a library has it and done without where
// not: a receive whose bytes go straight into a file at its position, without
// passing through the caller (splice on Linux). Returns what recv would: the bytes
// moved, 0 at the peer's close, SOCKET_ERROR with the library's last error when
// the socket failed. When the file could not take them it returns SOCKET_ERROR and
// sets *fileError to the errno of the write; what was taken from the socket then
// is lost.
inline constexpr int ordReceiveToFile = 1001;
using ReceiveToFileFn = int (*)(Socket, int fileDescriptor, int length, int* fileError);

// IPv6, beyond the standard table, whose entry points keep to IPv4 exactly as they
// always have: the family number and the address of Windows Sockets 2.
inline constexpr int AF_INET6_FAMILY = 23;

struct In6Addr {
    std::uint8_t s6_bytes[16]; // s6_addr is a macro of <netinet/in.h>
};

struct SockAddrIn6 {
    std::int16_t sin6_family;
    std::uint16_t sin6_port; // network byte order
    std::uint32_t sin6_flowinfo;
    In6Addr sin6_addr;
    std::uint32_t sin6_scope_id;
};
static_assert(sizeof(SockAddrIn6) == 28);

// One address of either family: a SockAddrIn or a SockAddrIn6, told apart by the
// family that both begin with.
union SockAddrAny {
    SockAddrIn V4;
    SockAddrIn6 V6;
};

// The standard calls again, for both families: AF_INET_FAMILY behaves as the
// standard entry point does, AF_INET6_FAMILY takes and gives a SockAddrIn6 (an
// address buffer for accept, getsockname and getpeername then needs at least
// sizeof(SockAddrIn6) bytes, else WSAEFAULT). An IPv6 socket carries IPv6 only.
inline constexpr int ordSocketAnyFamily = 1002;
inline constexpr int ordBindAnyFamily = 1003;
inline constexpr int ordConnectAnyFamily = 1004;
inline constexpr int ordAcceptAnyFamily = 1005;
inline constexpr int ordGetSockNameAnyFamily = 1006;
inline constexpr int ordGetPeerNameAnyFamily = 1007;

// Asynchronous look-up of every address of a name, both families, in the order the
// system's resolver gives them (numeric addresses too, "::1", "fe80::1%lo"). As
// WSAAsyncGetHostByName, with an AddressList written into buf (buflen at least
// sizeof(AddressList)) before msg is sent; cancelled by WSACancelAsyncRequest.
// Addresses beyond kMaxListedAddresses are left out.
inline constexpr int ordAsyncGetAddresses = 1008;
inline constexpr int kMaxListedAddresses = 16;
struct AddressList {
    std::int32_t Count;
    SockAddrAny Addresses[kMaxListedAddresses];
};
using AsyncGetAddressesFn = AsyncHandle (*)(Window, unsigned, const char*, char*, int);

// Address text of either family without the port ("127.0.0.1", "::1", "fe80::1%2"):
// 0, or SOCKET_ERROR with WSAEFAULT when the buffer is short or WSAEAFNOSUPPORT.
inline constexpr int ordAddressToText = 1009;
using AddressToTextFn = int (*)(const SockAddr*, int, char*, int);
// A numeric address of either family ("192.0.2.1", "::1", "[::1]") into *address
// with port 0: 0, or SOCKET_ERROR with WSAEINVAL. IPv4 takes only a dotted quad.
inline constexpr int ordTextToAddress = 1010;
using TextToAddressFn = int (*)(const char*, SockAddrAny*);

// The parameter of a socket message: event in the low word, error in the high word.
constexpr messages::LParam MakeSelectReply(long event, int error) {
    return messages::MakeLong(static_cast<std::uint16_t>(event), static_cast<std::uint16_t>(error));
}

} // namespace platform::sockets
