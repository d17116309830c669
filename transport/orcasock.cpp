/*
 * Runs TCP sockets without blocking, through function pointers fetched by ordinal from a sockets
 * library loaded at run time. The pointer table is shared by all objects, while each object has
 * its own hidden window, timer, socket handle and LastError. A client usually calls InitWinsock, a
 * look-up, then ConnectToResolved; a server calls CreateSocket, Listen and, on each incoming
 * connection, Accept on another object. Starting calls return at once, and WindowProcedure later
 * routes the answer to LookupAnswered, SocketEvent or TimerTick, which run the event handlers.
 * LastError is 0 after success, so callers test it rather than a return value.
 */
#include "transport/orcasock.h"

#include "platform/sockets/wsa_errors.h"

#include <algorithm>
#include <array>
#include <cstring>

using namespace platform::sockets;
namespace msg = platform::messages;

namespace {

// The entry points of the sockets library, shared by every socket object.
constexpr int kHighestOrdinal = 116;
// Indexed by the ordinal itself, hence one slot more than the highest: ordinal 116 uses the last
// one. A null slot for ordSocket is the sign that no library has been bound yet.
std::array<ProcAddress, kHighestOrdinal + 1> gEntries{};

// Extensions the library may lack (see wsock_api.h).
ReceiveToFileFn gReceiveToFile = nullptr;
// A pointer stays null where the library lacks the entry, so code must test it before the first
// use. CreateSocket does so for the whole IPv6 set, which lets later calls on an open IPv6 socket
// go ahead without testing again.
struct AnyFamilyEntries {
    SocketFn Socket = nullptr;
    BindFn Bind = nullptr;
    ConnectFn Connect = nullptr;
    AcceptFn Accept = nullptr;
    GetSockNameFn GetSockName = nullptr;
    AsyncGetAddressesFn GetAddresses = nullptr;
    AddressToTextFn ToText = nullptr;
    TextToAddressFn FromText = nullptr;
};
AnyFamilyEntries gAnyFamily;

// Asks the module directly and passes a null on, because a missing extension is allowed, whereas a
// missing ordinary entry makes LoadWinsock fail.
template <typename Fn> Fn Extension(ModuleHandle module, int ordinal) {
    return reinterpret_cast<Fn>(GetProcAddress(module, ordinal));
}

// The cast is unchecked: Fn must be the type that belongs to the ordinal, and the ordinal must lie
// within the table.
template <typename Fn> Fn Entry(int ordinal) {
    return reinterpret_cast<Fn>(gEntries[static_cast<std::size_t>(ordinal)]);
}

constexpr long kConnectEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE; // 51
// FD_CONNECT is left out because an accepted socket is connected from the start: 51 less 16 gives
// 35.
constexpr long kAcceptedEvents = FD_READ | FD_WRITE | FD_CLOSE;             // 35
constexpr int kListenBacklog = 2;
constexpr std::uint16_t kWinsockVersion11 = 0x0101;

SockAddr* AsSockAddr(SockAddrIn& address) {
    return reinterpret_cast<SockAddr*>(&address);
}

template <typename Address> SockAddr* AsAnyAddr(Address& address) {
    return reinterpret_cast<SockAddr*>(&address);
}

// The text of an address of either family, "" where it cannot be had.
std::string TextOf(const SockAddrAny& address) {
    // The family is read through V4 whichever kind of address is stored; this relies on the field
    // having the same place in both views.
    if (address.V4.sin_family == AF_INET_FAMILY) {
        // inet_ntoa answers with a buffer the library owns and reuses, so the text is copied into
        // a string at once.
        const char* text = Entry<InetNtoaFn>(ordInetNtoa)(address.V4.sin_addr);
        return text != nullptr ? std::string(text) : std::string();
    }
    char text[80] = {};
    // The conversion takes a pointer to non-const, so it gets a copy instead of the caller's
    // address.
    SockAddrAny copy = address;
    if (!gAnyFamily.ToText ||
        gAnyFamily.ToText(AsAnyAddr(copy), sizeof copy, text, sizeof text) != 0)
        return {};
    return text;
}

} // namespace

// The IPv4 family is set once here; SetAddress and UseAddress change only the host part of Address
// and rely on it. The window's callback captures this object, so the window must not outlive it.
TOrcaSocket::TOrcaSocket() {
    Address.sin_family = AF_INET_FAMILY;
    WindowHandle = msg::AllocateHWnd([this](msg::Message& message) { WindowProcedure(message); });
}

// The order matters: closing needs the window, for its timer and held messages, as well as the
// library, and WSACleanup must run while the library is still loaded.
TOrcaSocket::~TOrcaSocket() {
    // A socket left open would leak its descriptor and keep notifying a dead window.
    CloseSocket();
    msg::DeallocateHWnd(WindowHandle);
    if (WinsockStarted) CleanupWinsock();
    if (LibraryLoaded) UnloadWinsock();
}

// Succeeds only if every ordinal of kAllOrdinals is found; otherwise the shared table and the
// extensions stay as they were. It does not start the library, which is left to InitWinsock.
bool TOrcaSocket::LoadWinsock() {
    LibraryLoaded = false;
    LibraryHandle = LoadLibrary(kSocketsLibraryName);
    // By the old Windows convention, values below 32 are error codes: 31 is a failure, 32 may be a
    // handle. UnloadWinsock uses the same bound.
    if (LibraryHandle < 32) return false;
    // Bind all before publishing any, so a broken library never leaves a mixed table.
    std::array<ProcAddress, kHighestOrdinal + 1> bound{};
    for (int ordinal : kAllOrdinals) {
        ProcAddress entry = GetProcAddress(LibraryHandle, ordinal);
        if (entry == nullptr) return false;
        bound[static_cast<std::size_t>(ordinal)] = entry;
    }
    gEntries = bound;
    // From here on a null is no failure; the functions that use these entries check them or fall
    // back.
    gReceiveToFile = Extension<ReceiveToFileFn>(LibraryHandle, ordReceiveToFile);
    gAnyFamily.Socket = Extension<SocketFn>(LibraryHandle, ordSocketAnyFamily);
    gAnyFamily.Bind = Extension<BindFn>(LibraryHandle, ordBindAnyFamily);
    gAnyFamily.Connect = Extension<ConnectFn>(LibraryHandle, ordConnectAnyFamily);
    gAnyFamily.Accept = Extension<AcceptFn>(LibraryHandle, ordAcceptAnyFamily);
    gAnyFamily.GetSockName = Extension<GetSockNameFn>(LibraryHandle, ordGetSockNameAnyFamily);
    gAnyFamily.GetAddresses = Extension<AsyncGetAddressesFn>(LibraryHandle, ordAsyncGetAddresses);
    gAnyFamily.ToText = Extension<AddressToTextFn>(LibraryHandle, ordAddressToText);
    gAnyFamily.FromText = Extension<TextToAddressFn>(LibraryHandle, ordTextToAddress);
    LibraryLoaded = true;
    return true;
}

void TOrcaSocket::UnloadWinsock() {
    // WSACleanup is called through the library, so it has to come before FreeLibrary.
    if (WinsockStarted) CleanupWinsock();
    if (LibraryHandle >= 32) FreeLibrary(LibraryHandle);
    LibraryHandle = 0;
    LibraryLoaded = false;
}

// Loads the library on demand and starts it. Once started, further calls return true without a
// second WSAStartup, so a single WSACleanup balances it; after a failure the next call tries
// again.
bool TOrcaSocket::InitWinsock() {
    if (WinsockStarted) return true;
    if (!LibraryLoaded) LoadWinsock();
    if (LibraryLoaded && Entry<WSAStartupFn>(ordWSAStartup)(kWinsockVersion11, &WinsockData) == 0)
        WinsockStarted = true;
    return WinsockStarted;
}

void TOrcaSocket::CleanupWinsock() {
    if (!WinsockStarted) return;
    WinsockStarted = false;
    Entry<WSACleanupFn>(ordWSACleanup)();
}

// Call this straight after the failing call, since another library call in between may replace the
// error.
void TOrcaSocket::TakeLibraryError() {
    LastError = static_cast<std::uint16_t>(Entry<WSAGetLastErrorFn>(ordWSAGetLastError)());
}

// Every operation below needs the shared table; an object used before any library
// was loaded reports "not initialised" instead of calling through nothing.
#define REQUIRE_LIBRARY(...)                                                                       \
    do {                                                                                           \
        if (gEntries[ordSocket] == nullptr) {                                                      \
            LastError = WSANOTINITIALISED;                                                         \
            return __VA_ARGS__;                                                                    \
        }                                                                                          \
    } while (false)

// An open socket is kept as it is, whatever its family, and LastError is not touched. To change
// family, close first, as ConnectNextAddress does.
void TOrcaSocket::CreateSocket() {
    REQUIRE_LIBRARY();
    if (SocketHandle != INVALID_SOCKET) return;
    Socket handle = INVALID_SOCKET;
    if (Family == AF_INET6_FAMILY) {
        // Every IPv6 call below goes through these; a library without one has no IPv6.
        if (!gAnyFamily.Socket || !gAnyFamily.Bind || !gAnyFamily.Connect || !gAnyFamily.Accept ||
            !gAnyFamily.GetSockName || !gAnyFamily.ToText) {
            LastError = WSAEAFNOSUPPORT;
            return;
        }
        handle = gAnyFamily.Socket(AF_INET6_FAMILY, SOCK_STREAM_TYPE, 0);
    } else {
        handle = Entry<SocketFn>(ordSocket)(AF_INET_FAMILY, SOCK_STREAM_TYPE, 0);
    }
    if (handle == INVALID_SOCKET) {
        TakeLibraryError();
        return;
    }
    SocketHandle = handle;
    // Kept apart from Family, which may change while the socket is open: calls on the handle
    // choose their entry point by SocketFamily.
    SocketFamily = Family == AF_INET6_FAMILY ? AF_INET6_FAMILY : AF_INET_FAMILY;
    LastError = 0;
}

// Only starts the look-up; the answer arrives as kLookupMessage and ends in LookupDone. If it
// cannot start, LastError tells and LookupDone is not called. A request made while another is
// pending is ignored.
void TOrcaSocket::LookupHost(const std::string& name) {
    REQUIRE_LIBRARY();
    if (LookupHandle != 0) return;
    // A name the buffer cannot hold whole, or one that a zero byte would cut short,
    // would be looked up as some other name: refuse it as a name not found.
    if (name.size() > kMaxHostNameLength || name.find('\0') != std::string::npos) {
        LastError = WSAHOST_NOT_FOUND;
        return;
    }
    // The look-up runs on after this returns, so it reads the name from a member, not from the
    // caller's string. The extra byte is the terminator: a name of 253 characters fills all 254.
    std::memcpy(HostNameBuffer, name.c_str(), name.size() + 1);
    AsyncHandle handle = Entry<WSAAsyncGetHostByNameFn>(ordWSAAsyncGetHostByName)(
        WindowHandle, kLookupMessage, HostNameBuffer, HostEntryBuffer, sizeof(HostEntryBuffer));
    if (handle == 0) {
        TakeLibraryError();
        return;
    }
    // A handle other than 0 marks the look-up as pending: it blocks a second one and lets
    // CloseSocket cancel this one.
    LookupHandle = handle;
    LastError = 0;
    BeginTimeOut(TimeOutArp);
}

void TOrcaSocket::LookupAddresses(const std::string& name) {
    REQUIRE_LIBRARY();
    if (!gAnyFamily.GetAddresses) {
        // LookupAnswered uses this flag to know which buffer holds the answer, so a value left
        // from an earlier list look-up must be cleared.
        LookupIsAddressList = false;
        LookupHost(name);
        return;
    }
    if (LookupHandle != 0) return;
    if (name.size() > kMaxHostNameLength || name.find('\0') != std::string::npos) {
        LastError = WSAHOST_NOT_FOUND;
        return;
    }
    std::memcpy(HostNameBuffer, name.c_str(), name.size() + 1);
    AsyncHandle handle = gAnyFamily.GetAddresses(WindowHandle, kLookupMessage, HostNameBuffer,
                                                 reinterpret_cast<char*>(&AddressListBuffer),
                                                 sizeof AddressListBuffer);
    if (handle == 0) {
        TakeLibraryError();
        return;
    }
    LookupIsAddressList = true;
    LookupHandle = handle;
    LastError = 0;
    BeginTimeOut(TimeOutArp);
}

void TOrcaSocket::UseResolvedAddress() {
    Address.sin_addr.s_addr = ResolvedAddress;
}

void TOrcaSocket::UseAddress(const SockAddrAny& address) {
    if (address.V4.sin_family == AF_INET6_FAMILY) {
        Family = AF_INET6_FAMILY;
        Address6.sin6_family = AF_INET6_FAMILY;
        Address6.sin6_addr = address.V6.sin6_addr;
        // A link-local IPv6 address means nothing without its scope, which names the interface to
        // use.
        Address6.sin6_scope_id = address.V6.sin6_scope_id;
    } else {
        Family = AF_INET_FAMILY;
        Address.sin_addr = address.V4.sin_addr;
    }
}

bool TOrcaSocket::SameHostAs(const TOrcaSocket& other) const {
    if (Family != other.Family) return false;
    if (Family == AF_INET6_FAMILY)
        return std::memcmp(&Address6.sin6_addr, &other.Address6.sin6_addr,
                           sizeof Address6.sin6_addr) == 0;
    return Address.sin_addr.s_addr == other.Address.sin_addr.s_addr;
}

void TOrcaSocket::SetAddress(const std::string& dottedAddress) {
    REQUIRE_LIBRARY();
    SockAddrAny v6{};
    if (dottedAddress.find(':') != std::string::npos && gAnyFamily.FromText &&
        gAnyFamily.FromText(dottedAddress.c_str(), &v6) == 0 &&
        v6.V6.sin6_family == AF_INET6_FAMILY) {
        UseAddress(v6);
        return;
    }
    Family = AF_INET_FAMILY;
    Address.sin_addr.s_addr = Entry<InetAddrFn>(ordInetAddr)(dottedAddress.c_str());
}

void TOrcaSocket::SetPort(std::uint16_t port) {
    REQUIRE_LIBRARY();
    // Stored in network byte order, so port 21 becomes the bytes 00 15 (hex). Both addresses get
    // it, and a later switch of family keeps the port.
    Address.sin_port = Entry<HtonsFn>(ordHtons)(port);
    Address6.sin6_port = Address.sin_port;
}

std::string TOrcaSocket::AddressText() {
    REQUIRE_LIBRARY({});
    SockAddrAny address{};
    if (Family == AF_INET6_FAMILY)
        address.V6 = Address6;
    else
        address.V4 = Address;
    return TextOf(address);
}

void TOrcaSocket::BeginConnect() {
    REQUIRE_LIBRARY();
    // Comes before the connect because it also makes the socket non-blocking; otherwise connect
    // would hold up the user-interface thread.
    if (Entry<WSAAsyncSelectFn>(ordWSAAsyncSelect)(SocketHandle, WindowHandle, kSocketMessage,
                                                   kConnectEvents) != 0) {
        TakeLibraryError();
        return;
    }
    LastError = 0;
    const int result =
        SocketFamily == AF_INET6_FAMILY
            ? gAnyFamily.Connect(SocketHandle, AsAnyAddr(Address6), sizeof(Address6))
            : Entry<ConnectFn>(ordConnect)(SocketHandle, AsSockAddr(Address), sizeof(Address));
    if (result != 0) {
        TakeLibraryError();
        // Would-block is the normal answer of a non-blocking connect: the attempt is under way and
        // its result comes later as FD_CONNECT.
        if (LastError == WSAEWOULDBLOCK) LastError = 0;
    }
    if (LastError == 0) BeginTimeOut(TimeOutConnect);
}

void TOrcaSocket::Listen() {
    REQUIRE_LIBRARY();
    LastError = 0;
    const int bound =
        SocketFamily == AF_INET6_FAMILY
            ? gAnyFamily.Bind(SocketHandle, AsAnyAddr(Address6), sizeof(Address6))
            : Entry<BindFn>(ordBind)(SocketHandle, AsSockAddr(Address), sizeof(Address));
    if (bound != 0) {
        TakeLibraryError();
        return;
    }
    // FD_ACCEPT is requested before listening starts, so that the first caller is announced too.
    // If the request fails, listen is not called.
    if (Entry<WSAAsyncSelectFn>(ordWSAAsyncSelect)(SocketHandle, WindowHandle, kSocketMessage,
                                                   FD_ACCEPT) != 0 ||
        Entry<ListenFn>(ordListen)(SocketHandle, kListenBacklog) != 0)
        TakeLibraryError();
}

// The new connection goes to this object, and the listener stays open for more. If accept fails, a
// socket this object already had is kept. On success the address fields of the listener's family
// hold the peer's address and port.
void TOrcaSocket::Accept(TOrcaSocket& listener) {
    REQUIRE_LIBRARY();
    Socket handle = INVALID_SOCKET;
    if (listener.SocketFamily == AF_INET6_FAMILY) {
        // Received in a local first, so a failed accept leaves Address6 unchanged.
        SockAddrIn6 peer{};
        int length = sizeof(peer);
        handle = gAnyFamily.Accept(listener.SocketHandle, AsAnyAddr(peer), &length);
        if (handle != INVALID_SOCKET) {
            Family = AF_INET6_FAMILY;
            Address6 = peer;
        }
    } else {
        int length = sizeof(Address);
        handle = Entry<AcceptFn>(ordAccept)(listener.SocketHandle, AsSockAddr(Address), &length);
        if (handle != INVALID_SOCKET) Family = AF_INET_FAMILY;
    }
    if (handle == INVALID_SOCKET) {
        TakeLibraryError();
        return;
    }
    if (SocketHandle != INVALID_SOCKET) // never leak the descriptor of an earlier connection
        Entry<CloseSocketFn>(ordCloseSocket)(SocketHandle);
    SocketHandle = handle;
    SocketFamily = listener.SocketFamily;
    LastError = 0;
    Established = true;
    // An accepted socket inherits the listener's event selection, window included. Selecting again
    // sends its events to this object's window.
    if (Entry<WSAAsyncSelectFn>(ordWSAAsyncSelect)(SocketHandle, WindowHandle, kSocketMessage,
                                                   kAcceptedEvents) != 0)
        TakeLibraryError();
}

// Also cancels a pending look-up and the time-out, even when no socket is open. Returns -1 if
// there was none, 0 after a clean close, otherwise the error.
int TOrcaSocket::CloseSocket() {
    TryingAddresses = false;
    if (LookupHandle != 0) {
        if (gEntries[ordWSACancelAsyncRequest] != nullptr)
            Entry<WSACancelAsyncRequestFn>(ordWSACancelAsyncRequest)(LookupHandle);
        LookupHandle = 0;
    }
    StopTimeOut();
    if (SocketHandle == INVALID_SOCKET) return -1;
    // The library may give the next socket the same handle number, and SocketEvent's handle check
    // would then let an old socket's held event through.
    msg::DropHeldMessages(WindowHandle, kSocketMessage);
    REQUIRE_LIBRARY(LastError);
    // Only a failed close leaves an error: the library's last error may be stale.
    if (Entry<CloseSocketFn>(ordCloseSocket)(SocketHandle) != 0)
        TakeLibraryError();
    else
        LastError = 0;
    // Forgotten even when the close failed, so CreateSocket can make a new one.
    SocketHandle = INVALID_SOCKET;
    Established = false;
    return LastError;
}

namespace {

// One send or receive; would-block is no error, the caller just sees 0 bytes.
int Transfer(int result, std::uint16_t& lastError) {
    if (result > 0) {
        lastError = 0;
        return result;
    }
    // A result of exactly 0 passes both tests and leaves lastError as it was. A would-block gives
    // 0 bytes with error 0; any other failure gives 0 bytes with its code.
    if (result < 0) {
        lastError = static_cast<std::uint16_t>(Entry<WSAGetLastErrorFn>(ordWSAGetLastError)());
        if (lastError == WSAEWOULDBLOCK) lastError = 0;
    }
    return 0;
}

} // namespace

// May take fewer bytes than offered; the caller has to keep the rest and offer it again, after a 0
// usually when OnWrite comes.
int TOrcaSocket::Send(const char* buffer, int length) {
    REQUIRE_LIBRARY(0);
    return Transfer(Entry<SendFn>(ordSend)(SocketHandle, buffer, length, 0), LastError);
}

int TOrcaSocket::SendUrgent(const char* buffer, int length) {
    REQUIRE_LIBRARY(0);
    return Transfer(Entry<SendFn>(ordSend)(SocketHandle, buffer, length, MSG_OUT_OF_BAND),
                    LastError);
}

int TOrcaSocket::Receive(char* buffer, int capacity) {
    REQUIRE_LIBRARY(0);
    return Transfer(Entry<RecvFn>(ordRecv)(SocketHandle, buffer, capacity, 0), LastError);
}

void TOrcaSocket::DropUnsentOnClose() {
    if (SocketHandle == INVALID_SOCKET) return;
    REQUIRE_LIBRARY();
    // Lingering switched on with a limit of zero seconds. The result is not checked and LastError
    // stays as it was.
    const Linger abortive{1, 0};
    Entry<SetSockOptFn>(ordSetSockOpt)(SocketHandle, SOL_SOCKET_LEVEL, SO_LINGER_OPTION,
                                       reinterpret_cast<const char*>(&abortive), sizeof abortive);
}

bool TOrcaSocket::CanReceiveToFile() const {
    return gEntries[ordSocket] != nullptr && gReceiveToFile != nullptr;
}

int TOrcaSocket::ReceiveToFile(int fileDescriptor, int capacity, int& fileError) {
    fileError = 0;
    REQUIRE_LIBRARY(0);
    if (!gReceiveToFile) {
        LastError = WSAEOPNOTSUPP;
        return 0;
    }
    const int result = gReceiveToFile(SocketHandle, fileDescriptor, capacity, &fileError);
    // Checked before the socket result, because Transfer would otherwise ask the library for an
    // error that has nothing to do with the file.
    if (fileError != 0) {
        LastError = 0;
        return 0;
    }
    return Transfer(result, LastError);
}

// Callers check the handle and the table beforehand. A failure is only returned, so LocalAddress
// can record it while LocalPort just answers 0.
bool TOrcaSocket::LocalName(SockAddrAny& local) const {
    // In and out: the call reads the room available here and writes back the size used.
    int length = sizeof(local);
    return (SocketFamily == AF_INET6_FAMILY
                ? gAnyFamily.GetSockName(SocketHandle, AsAnyAddr(local), &length)
                : Entry<GetSockNameFn>(ordGetSockName)(SocketHandle, AsAnyAddr(local.V4),
                                                       &length)) == 0;
}

std::string TOrcaSocket::LocalAddress() {
    if (SocketHandle == INVALID_SOCKET) return {};
    REQUIRE_LIBRARY({});
    SockAddrAny local{};
    if (!LocalName(local)) {
        TakeLibraryError();
        return {};
    }
    LastError = 0;
    return TextOf(local);
}

std::uint16_t TOrcaSocket::LocalPort() {
    if (SocketHandle == INVALID_SOCKET || gEntries[ordSocket] == nullptr) return 0;
    SockAddrAny local{};
    if (!LocalName(local)) return 0;
    // The port has the same place in both address forms, so V4 serves IPv6 as well.
    return Entry<NtohsFn>(ordNtohs)(local.V4.sin_port);
}

void TOrcaSocket::ConnectToResolved() {
    NextResolvedAddress = 0;
    // With an empty list nothing was tried and LastError may still be 0, which would look like
    // success. After real attempts it keeps the last failure.
    if (!ConnectNextAddress() && LastError == 0) LastError = WSANO_DATA;
}

// True means an attempt is under way, not that it has connected. Attempts that fail at once are
// passed over inside the loop; those that fail later return here through SocketEvent or TimerTick.
bool TOrcaSocket::ConnectNextAddress() {
    while (NextResolvedAddress < ResolvedAddresses.size()) {
        const bool first = NextResolvedAddress == 0;
        // The index moves on before the attempt, so a later call continues with the following
        // address.
        UseAddress(ResolvedAddresses[NextResolvedAddress++]);
        // The socket made before the look-up serves the first address of its family.
        if (!first || SocketHandle == INVALID_SOCKET || SocketFamily != Family) {
            CloseSocket();
            CreateSocket();
        }
        if (LastError == 0) {
            if (OnTryAddress) OnTryAddress(this);
            BeginConnect();
        }
        if (LastError == 0) {
            // Set after the attempt has started, because CloseSocket above clears it.
            TryingAddresses = true;
            return true;
        }
    }
    return false;
}

#undef REQUIRE_LIBRARY

void TOrcaSocket::StopTimeOut() {
    if (TimerId != 0) msg::KillTimer(WindowHandle, kTimeOutTimerId);
    TimerId = 0;
}

// Replaces a running time-out. Zero or less means no limit, but still stops the old one.
void TOrcaSocket::BeginTimeOut(int seconds) {
    StopTimeOut();
    if (seconds <= 0) return;
    TimeOutCountdown = seconds;
    TimerId = msg::SetTimer(WindowHandle, kTimeOutTimerId, 1000);
}

void TOrcaSocket::SetFtpServer(const std::string& value) {
    FtpServerValue = value;
    if (value.empty()) return;
    // The first character alone decides, and the other field is cleared so that just one of the
    // two is filled. An empty value leaves both as they were.
    if (value[0] >= '0' && value[0] <= '9') {
        NumericAddress = value;
        HostName.clear();
    } else {
        HostName = value;
        NumericAddress.clear();
    }
}

void TOrcaSocket::LookupDone() {
    if (OnLookupDone) OnLookupDone(this);
}

void TOrcaSocket::WindowProcedure(msg::Message& message) {
    if (message.Msg > kSocketMessage) {
        if (OnUserMessage) OnUserMessage(message);
        return;
    }
    switch (message.Msg) {
    case msg::WM_QUERYENDSESSION:
        // Agrees to the end of the Windows session; 0 would refuse it.
        message.Result = 1;
        return;
    case msg::WM_TIMER:
        // A tick may already be queued when the timer is killed; TimerId is 0 by then and the tick
        // is dropped.
        if (message.wParam == kTimeOutTimerId && TimerId != 0) TimerTick();
        return;
    case kLookupMessage:
        LookupAnswered(message);
        return;
    case kSocketMessage:
        SocketEvent(message);
        return;
    default:
        message.Result = msg::DefWindowProc(message);
    }
}

void TOrcaSocket::TimerTick() {
    // One tick a second: a time-out of 3 counts 2, 1, 0 and acts on the third.
    if (--TimeOutCountdown > 0) return;
    if (TryingAddresses && NextResolvedAddress < ResolvedAddresses.size()) {
        if (ConnectNextAddress()) return;
        // The last address failed at once: that failure is the outcome.
        if (OnConnect) OnConnect(this);
        return;
    }
    // Closing first also stops the timer and cancels a pending look-up, so the handler finds the
    // object idle and can start again.
    CloseSocket();
    if (OnTimeOut) OnTimeOut(this);
}

void TOrcaSocket::LookupAnswered(const msg::Message& message) {
    StopTimeOut();
    // The high word carries the error code, 0 for success.
    LastError = msg::HiWord(message.lParam);
    if (LookupIsAddressList) {
        AddressListAnswered();
        // Cleared before LookupDone, so the handler can start another look-up at once.
        LookupHandle = 0;
        LookupDone();
        return;
    }
    ResolvedAddresses.clear();
    if (LastError == 0) {
        const auto* entry = reinterpret_cast<const HostEnt*>(HostEntryBuffer);
        // The copy takes four bytes, so anything but an IPv4-sized address is turned down as no
        // data. Only the first address is used.
        if (entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr &&
            entry->h_length == 4)
            std::memcpy(&ResolvedAddress, entry->h_addr_list[0], 4);
        else
            LastError = WSANO_DATA;
    }
    if (LastError == 0) {
        // A list of one lets ConnectToResolved work the same after either kind of look-up.
        SockAddrAny only{};
        only.V4.sin_family = AF_INET_FAMILY;
        only.V4.sin_addr.s_addr = ResolvedAddress;
        ResolvedAddresses.push_back(only);
    }
    LookupHandle = 0;
    LookupDone();
}

void TOrcaSocket::AddressListAnswered() {
    ResolvedAddresses.clear();
    if (LastError != 0) return;
    // Keeps the index inside the array whatever count was delivered: -1 becomes 0, and too large a
    // count becomes kMaxListedAddresses.
    const int count = std::clamp(AddressListBuffer.Count, 0, kMaxListedAddresses);
    for (int i = 0; i < count; ++i) {
        const SockAddrAny& address = AddressListBuffer.Addresses[i];
        const int family = address.V4.sin_family;
        if (family != AF_INET_FAMILY && family != AF_INET6_FAMILY) continue;
        ResolvedAddresses.push_back(address);
        // Set only when the first address kept is IPv4; with IPv6 first, ResolvedAddress keeps its
        // earlier value.
        if (family == AF_INET_FAMILY && ResolvedAddresses.size() == 1)
            ResolvedAddress = address.V4.sin_addr.s_addr;
    }
    if (ResolvedAddresses.empty()) LastError = WSANO_DATA;
}

void TOrcaSocket::SocketEvent(const msg::Message& message) {
    // Held while the owner asked a question, and its socket closed meanwhile.
    if (static_cast<Socket>(message.wParam) != SocketHandle) return;
    // Each event for this socket ends the time-out, so a handler that wants a limit on the next
    // step must call BeginTimeOut again.
    StopTimeOut();
    LastError = msg::HiWord(message.lParam);
    switch (msg::LoWord(message.lParam)) {
    case FD_READ:
        if (OnRead) OnRead(this);
        break;
    case FD_WRITE:
        if (OnWrite) OnWrite(this);
        break;
    case FD_ACCEPT:
        if (OnAccept) OnAccept(this);
        break;
    case FD_CONNECT:
        // While addresses remain, a failed connect moves on without telling the owner. Otherwise
        // OnConnect runs for failure as well as success, and its handler must look at LastError.
        if (LastError != 0 && TryingAddresses && NextResolvedAddress < ResolvedAddresses.size() &&
            ConnectNextAddress())
            break;
        TryingAddresses = false;
        Established = true;
        if (OnConnect) OnConnect(this);
        break;
    case FD_CLOSE: {
        Socket closing = SocketHandle;
        if (OnClose) OnClose(this);
        // The handler may have closed the socket itself, or even opened another.
        if (Established && SocketHandle == closing) {
            // Calls the library directly instead of CloseSocket, so LastError still holds what the
            // close event reported.
            Entry<CloseSocketFn>(ordCloseSocket)(SocketHandle);
            Established = false;
            SocketHandle = INVALID_SOCKET;
        }
        break;
    }
    default:
        break;
    }
}
