// Asynchronous host look-up: getaddrinfo on a worker thread, the answer written
// into the caller's buffer back on the event loop's thread.
//
// The worker owns a copy of the name and nothing else; the buffer, the window
// and the table of pending requests are touched only on the loop's thread, so
// a cancelled request or a destroyed window simply finds nothing to answer.

#include "platform/messages/window_messages.h"
#include "platform/sockets/posix_sockets_internal.h"
#include "platform/sockets/wsa_errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::sockets::detail {
namespace {

struct Answer {
    int error = 0;
    std::string name;
    std::vector<std::uint32_t> addresses; // network byte order
    // Both families, for an address list.
    std::vector<SockAddrAny> any;
};

struct Request {
    Window window;
    unsigned msg;
    char* buf;
    int buflen;
    bool addressList;
};

std::unordered_map<AsyncHandle, Request> pending;
AsyncHandle lastHandle = 0;

// The worker's way back to the loop. The receiver is a child of the
// application; once it is gone a late worker drops its answer instead of
// posting to a dead object.
struct Channel {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

class Receiver final : public QObject {
public:
    Receiver(std::shared_ptr<Channel> channel, QObject* parent)
        : QObject(parent), channel_(std::move(channel)) {
        std::lock_guard lock(channel_->mutex);
        channel_->receiver = this;
    }
    ~Receiver() override {
        std::lock_guard lock(channel_->mutex);
        channel_->receiver = nullptr;
    }

private:
    std::shared_ptr<Channel> channel_;
};

std::shared_ptr<Channel> TheChannel() {
    static const auto channel = std::make_shared<Channel>();
    static QPointer<Receiver> receiver;
    if (!receiver) receiver = new Receiver(channel, QCoreApplication::instance());
    return channel;
}

int LookupError(int code) {
    switch (code) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
#endif
    default:
        return WSANO_RECOVERY;
    }
}

bool SameAddress(const SockAddrAny& a, const SockAddrAny& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

SockAddrAny FromEntry(const addrinfo& entry) {
    SockAddrAny out{};
    if (entry.ai_family == AF_INET) {
        sockaddr_in address;
        std::memcpy(&address, entry.ai_addr, sizeof address);
        out.V4.sin_family = AF_INET_FAMILY;
        out.V4.sin_addr.s_addr = address.sin_addr.s_addr;
    } else {
        sockaddr_in6 address;
        std::memcpy(&address, entry.ai_addr, sizeof address);
        out.V6.sin6_family = AF_INET6_FAMILY;
        std::memcpy(out.V6.sin6_addr.s6_bytes, &address.sin6_addr, 16);
        out.V6.sin6_scope_id = address.sin6_scope_id;
    }
    return out;
}

// addressList: both families in the resolver's order (no AI_ADDRCONFIG, which would
// drop ::1 on a machine whose only IPv6 address is its loopback); else IPv4 only.
Answer Resolve(const std::string& name, bool addressList) {
    addrinfo hints{};
    hints.ai_family = addressList ? AF_UNSPEC : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    Answer answer;
    if (const int code = ::getaddrinfo(name.c_str(), nullptr, &hints, &found); code != 0) {
        answer.error = LookupError(code);
        return answer;
    }
    answer.name = found->ai_canonname ? found->ai_canonname : name;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (!entry->ai_addr) continue;
        if (addressList) {
            if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
            const SockAddrAny value = FromEntry(*entry);
            if (std::none_of(answer.any.begin(), answer.any.end(),
                             [&](const SockAddrAny& seen) { return SameAddress(seen, value); }))
                answer.any.push_back(value);
            continue;
        }
        if (entry->ai_family != AF_INET) continue;
        sockaddr_in address;
        std::memcpy(&address, entry->ai_addr, sizeof address);
        const std::uint32_t value = address.sin_addr.s_addr;
        if (std::find(answer.addresses.begin(), answer.addresses.end(), value) ==
            answer.addresses.end())
            answer.addresses.push_back(value);
    }
    ::freeaddrinfo(found);
    if (answer.addresses.empty() && answer.any.empty()) answer.error = WSANO_DATA;
    return answer;
}

void WriteAddressList(const Answer& answer, char* buf) {
    AddressList list{};
    const std::size_t count =
        std::min(answer.any.size(), static_cast<std::size_t>(kMaxListedAddresses));
    list.Count = static_cast<std::int32_t>(count);
    std::copy_n(answer.any.begin(), count, list.Addresses);
    std::memcpy(buf, &list, sizeof list);
}

// Lays the host entry out in buf: the record, its alias list (empty), its
// address list, the addresses, the name. Returns the bytes it needs; writes
// only when they fit.
std::size_t WriteHostEnt(const Answer& answer, char* buf, std::size_t buflen) {
    constexpr std::size_t kPointer = sizeof(char*);
    const auto base = reinterpret_cast<std::uintptr_t>(buf);
    std::size_t offset = sizeof(HostEnt);
    offset += (kPointer - (base + offset) % kPointer) % kPointer;
    const std::size_t aliasesAt = offset;
    offset += kPointer;
    const std::size_t listAt = offset;
    offset += (answer.addresses.size() + 1) * kPointer;
    const std::size_t addressesAt = offset;
    offset += answer.addresses.size() * sizeof(std::uint32_t);
    const std::size_t nameAt = offset;
    offset += answer.name.size() + 1;
    if (offset > buflen) return offset;

    char* const none = nullptr;
    std::memcpy(buf + aliasesAt, &none, kPointer);
    for (std::size_t i = 0; i < answer.addresses.size(); ++i) {
        char* const address = buf + addressesAt + i * sizeof(std::uint32_t);
        std::memcpy(address, &answer.addresses[i], sizeof(std::uint32_t));
        std::memcpy(buf + listAt + i * kPointer, &address, kPointer);
    }
    std::memcpy(buf + listAt + answer.addresses.size() * kPointer, &none, kPointer);
    std::memcpy(buf + nameAt, answer.name.c_str(), answer.name.size() + 1);
    HostEnt entry{};
    entry.h_name = buf + nameAt;
    entry.h_aliases = reinterpret_cast<char**>(buf + aliasesAt);
    entry.h_addrtype = AF_INET_FAMILY;
    entry.h_length = sizeof(std::uint32_t);
    entry.h_addr_list = reinterpret_cast<char**>(buf + listAt);
    std::memcpy(buf, &entry, sizeof entry);
    return offset;
}

void Deliver(AsyncHandle handle, const Answer& answer) {
    const auto it = pending.find(handle);
    if (it == pending.end()) return; // cancelled
    const Request request = it->second;
    pending.erase(it);
    // The buffer belongs to the window's owner; without the window it may be gone.
    if (!messages::IsWindow(request.window)) return;
    int error = answer.error;
    std::size_t needed = 0;
    if (error == 0 && request.addressList) {
        WriteAddressList(answer, request.buf);
    } else if (error == 0) {
        const std::size_t size =
            WriteHostEnt(answer, request.buf, static_cast<std::size_t>(request.buflen));
        if (size > static_cast<std::size_t>(request.buflen)) {
            error = WSAENOBUFS;
            needed = std::min<std::size_t>(size, 0xFFFF);
        }
    }
    messages::SendMessage(
        request.window, request.msg, static_cast<messages::WParam>(handle),
        messages::MakeLong(static_cast<std::uint16_t>(needed), static_cast<std::uint16_t>(error)));
}

} // namespace

namespace {

AsyncHandle StartLookup(Window window, unsigned msg, const char* name, char* buf, int buflen,
                        bool addressList) {
    if (!CheckStarted()) return 0;
    if (!name || !buf) {
        SetLastError(WSAEFAULT);
        return 0;
    }
    const int smallest = static_cast<int>(addressList ? sizeof(AddressList) : sizeof(HostEnt));
    if (buflen < smallest) {
        SetLastError(WSAENOBUFS);
        return 0;
    }
    if (!messages::IsWindow(window) || !QCoreApplication::instance()) {
        SetLastError(WSAEINVAL);
        return 0;
    }
    const AsyncHandle handle = ++lastHandle;
    pending.emplace(handle, Request{window, msg, buf, buflen, addressList});
    try {
        std::thread([channel = TheChannel(), handle, host = std::string(name), addressList] {
            Answer answer = Resolve(host, addressList);
            std::lock_guard lock(channel->mutex);
            if (channel->receiver)
                QMetaObject::invokeMethod(
                    channel->receiver,
                    [handle, answer = std::move(answer)] { Deliver(handle, answer); },
                    Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        pending.erase(handle);
        SetLastError(WSAENOBUFS);
        return 0;
    }
    return handle;
}

} // namespace

AsyncHandle AsyncGetHostByName(Window window, unsigned msg, const char* name, char* buf,
                               int buflen) {
    return StartLookup(window, msg, name, buf, buflen, false);
}

AsyncHandle AsyncGetAddresses(Window window, unsigned msg, const char* name, char* buf,
                              int buflen) {
    return StartLookup(window, msg, name, buf, buflen, true);
}

int CancelAsyncRequest(AsyncHandle handle) {
    if (!CheckStarted()) return SOCKET_ERROR;
    return pending.erase(handle) == 1 ? 0 : Fail(WSAEINVAL);
}

void CancelAllLookups() {
    pending.clear();
}

} // namespace platform::sockets::detail
