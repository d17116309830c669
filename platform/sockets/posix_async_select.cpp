// The table of open sockets and asynchronous select over Qt socket notifiers.
//
// A notification runs in order with every other posted message: it is posted,
// or, for FD_READ when nothing of ours is queued ahead of it, delivered at once
// from the notifier, which is the same order without the allocation and the
// wake-up. Each notification carries the generation of the registration it was
// made for, and is dropped when the socket was closed or registered anew before
// it came out of the queue (a descriptor number may by then belong to another
// socket).

#include "platform/messages/window_messages.h"
#include "platform/sockets/posix_sockets_internal.h"
#include "platform/sockets/wsa_errors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform::sockets::detail {

struct SocketState {
    enum class Phase : std::uint8_t {
        Idle,       // created, bound, or after a failed connect
        Connecting, // until the kernel reports the outcome
        Connected,  // data may flow
        Listening,  // connections may be waiting
        PeerClosed, // FD_CLOSE has been posted: nothing follows
    };

    int fd = -1;
    std::uint64_t generation = 0;
    Window window = 0;
    unsigned msg = 0;
    long mask = 0;
    Phase phase = Phase::Idle;
    // False from a posted FD_READ/FD_ACCEPT until recv/accept asks again.
    bool readArmed = true;
    // The last recv took all it asked for: more is likely waiting.
    bool readFilled = false;
    bool writeOwed = false;
    int closeError = 0;
    // The pipe a receive into a file passes through, made at its first use.
    int pipeRead = -1;
    int pipeWrite = -1;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
};

namespace {

using Phase = SocketState::Phase;

// Indexed by descriptor: descriptors are small and dense.
std::vector<std::unique_ptr<SocketState>> sockets;
std::uint64_t lastGeneration = 0;

// FD_READs delivered one after another from one wake-up of the loop, while each
// handler's recv filled its buffer; then the loop runs everything else again.
constexpr int kReadBurst = 32;

QEvent::Type NotificationType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class Notification final : public QEvent {
public:
    Notification(Socket socket, std::uint64_t generation, messages::LParam lParam)
        : QEvent(NotificationType()), socket_(socket), generation_(generation), lParam_(lParam) {
        messages::detail::CountQueued(1);
    }
    ~Notification() override { Dequeue(); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    // Out of the queue as its delivery begins, whatever the handler then does.
    void Dequeue() {
        if (queued_) messages::detail::CountQueued(-1);
        queued_ = false;
    }
    bool queued_ = true;
    Socket socket_;
    std::uint64_t generation_;
    messages::LParam lParam_;
};

class Dispatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool event(QEvent* event) override {
        if (event->type() != NotificationType()) return QObject::event(event);
        auto* note = static_cast<Notification*>(event);
        note->Dequeue();
        const SocketState* state = FindSocket(note->socket_);
        if (state && state->generation == note->generation_)
            messages::SendMessage(state->window, state->msg,
                                  static_cast<messages::WParam>(note->socket_), note->lParam_);
        return true;
    }
};

Dispatcher* TheDispatcher() {
    static QPointer<Dispatcher> dispatcher;
    if (!dispatcher) dispatcher = new Dispatcher(QCoreApplication::instance());
    return dispatcher;
}

void Post(const SocketState& state, long event, int error) {
    if (!(state.mask & event)) return;
    QCoreApplication::postEvent(TheDispatcher(), new Notification(state.fd, state.generation,
                                                                  MakeSelectReply(event, error)));
}

// A notifier is enabled only while it has something to report: a level-triggered
// descriptor that nobody drains would otherwise wake the loop for ever.
void Update(SocketState& state) {
    bool read = false;
    bool write = false;
    if (state.mask != 0) {
        switch (state.phase) {
        case Phase::Connecting:
            write = true;
            break;
        case Phase::Connected:
            read = state.readArmed && (state.mask & (FD_READ | FD_CLOSE));
            write = state.writeOwed && (state.mask & FD_WRITE);
            break;
        case Phase::Listening:
            read = state.readArmed && (state.mask & FD_ACCEPT);
            break;
        case Phase::Idle:
        case Phase::PeerClosed:
            break;
        }
    }
    if (state.reader) state.reader->setEnabled(read);
    if (state.writer) state.writer->setEnabled(write);
}

// A notifier enabled by a handler while the loop dispatches notifiers may be
// activated in that same pass on results that are not its own (Qt fills them in
// at the next poll): a listener or a connect asks the kernel again.
bool Ready(int fd, short events) {
    pollfd probe{fd, events, 0};
    return ::poll(&probe, 1, 0) == 1 && probe.revents != 0;
}

// Runs the program's FD_READ handler from the notifier, and again while its recv
// keeps filling the buffer. Whatever the handler did (closed the socket,
// registered it anew, destroyed the window, pumped messages) is found out from
// the table afterwards, never from `state`, which may be gone.
void DeliverReads(SocketState& state) {
    const Socket socket = state.fd;
    const std::uint64_t generation = state.generation;
    SocketState* current = &state;
    for (int round = 1;; ++round) {
        current->readArmed = false;
        current->readFilled = false;
        messages::SendMessage(current->window, current->msg, static_cast<messages::WParam>(socket),
                              MakeSelectReply(FD_READ, 0));
        current = FindSocket(socket);
        if (!current || current->generation != generation) return;
        if (round == kReadBurst || !current->readArmed || !current->readFilled ||
            current->phase != Phase::Connected || messages::detail::QueuedCount() != 0)
            break;
    }
    Update(*current);
}

void PeerClosed(SocketState& state, int error) {
    state.phase = Phase::PeerClosed;
    state.closeError = error;
    Post(state, FD_CLOSE, error);
}

void OnReadable(SocketState& state) {
    // Fired while the last FD_READ/FD_ACCEPT is still unanswered.
    if (!state.readArmed) return Update(state);
    if (state.phase == Phase::Listening) {
        if (!Ready(state.fd, POLLIN)) return;
        state.readArmed = false;
        Post(state, FD_ACCEPT, 0);
        Update(state);
        return;
    }
    if (state.phase != Phase::Connected) return Update(state);
    // Data first: the close is reported only once nothing is left to read.
    int waiting = 0;
    bool data = ::ioctl(state.fd, FIONREAD, &waiting) == 0 && waiting > 0;
    if (!data) {
        char probe;
        const ssize_t n = ::recv(state.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            data = true;
        } else if (n == 0) {
            PeerClosed(state, 0);
        } else if (const int error = errno;
                   error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            PeerClosed(state, ErrorFromErrno(error));
        }
    }
    if (data) {
        // Nothing of ours queued: delivering now keeps the order of posting.
        if ((state.mask & FD_READ) && messages::detail::QueuedCount() == 0)
            return DeliverReads(state);
        state.readArmed = false;
        Post(state, FD_READ, 0);
    }
    Update(state);
}

void OnWritable(SocketState& state) {
    if (state.phase == Phase::Connecting) {
        if (!Ready(state.fd, POLLOUT)) return;
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(state.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) {
            // The pending error may have been taken by the program's own
            // getsockopt; the peer's name tells whether the connect stands.
            sockaddr peer;
            socklen_t peerLen = sizeof peer;
            if (::getpeername(state.fd, &peer, &peerLen) != 0) error = errno;
        }
        if (error == 0) {
            state.phase = Phase::Connected;
            state.writeOwed = true;
            Post(state, FD_CONNECT, 0);
        } else {
            state.phase = Phase::Idle;
            Post(state, FD_CONNECT, ErrorFromErrno(error));
        }
    }
    if (state.phase == Phase::Connected && state.writeOwed && (state.mask & FD_WRITE)) {
        state.writeOwed = false;
        Post(state, FD_WRITE, 0);
    }
    Update(state);
}

void MakeNotifiers(SocketState& state) {
    if (state.reader) return;
    SocketState* const target = &state;
    state.reader = std::make_unique<QSocketNotifier>(state.fd, QSocketNotifier::Read);
    state.writer = std::make_unique<QSocketNotifier>(state.fd, QSocketNotifier::Write);
    state.reader->setEnabled(false);
    state.writer->setEnabled(false);
    QObject::connect(state.reader.get(), &QSocketNotifier::activated, state.reader.get(),
                     [target] { OnReadable(*target); });
    QObject::connect(state.writer.get(), &QSocketNotifier::activated, state.writer.get(),
                     [target] { OnWritable(*target); });
}

} // namespace

SocketState* FindSocket(Socket socket) {
    if (socket < 0 || static_cast<std::size_t>(socket) >= sockets.size()) return nullptr;
    return sockets[static_cast<std::size_t>(socket)].get();
}

void AddSocket(Socket fd, bool connected) {
    const auto index = static_cast<std::size_t>(fd);
    if (index >= sockets.size()) sockets.resize(index + 1);
    auto state = std::make_unique<SocketState>();
    state->fd = fd;
    state->generation = ++lastGeneration;
    state->phase = connected ? Phase::Connected : Phase::Idle;
    sockets[index] = std::move(state);
}

bool SplicePipe(SocketState& state, int capacity, int& readEnd, int& writeEnd) {
    if (state.pipeRead < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        state.pipeRead = ends[0];
        state.pipeWrite = ends[1];
        // One unit per call; a pipe holds 64 KiB unless asked (the system caps it).
        if (capacity > 65536) ::fcntl(state.pipeWrite, F_SETPIPE_SZ, capacity);
    }
    readEnd = state.pipeRead;
    writeEnd = state.pipeWrite;
    return true;
}

void DropSplicePipe(SocketState& state) {
    if (state.pipeRead >= 0) ::close(state.pipeRead);
    if (state.pipeWrite >= 0) ::close(state.pipeWrite);
    state.pipeRead = state.pipeWrite = -1;
}

int CloseSocket(SocketState& state) {
    DropSplicePipe(state);
    const int fd = state.fd;
    // The notifiers go before the descriptor, which the kernel may hand out
    // again at once.
    sockets[static_cast<std::size_t>(fd)].reset();
    return ::close(fd) == 0 ? 0 : FailFromErrno();
}

void CloseAllSockets() {
    for (auto& state : sockets)
        if (state) CloseSocket(*state);
    sockets.clear();
}

int Descriptor(const SocketState& state) {
    return state.fd;
}

void NoteReceived(SocketState& state, bool filled) {
    state.readFilled = filled;
    if (state.readArmed) return;
    state.readArmed = true;
    Update(state);
}

void NoteAccepted(SocketState& listener) {
    NoteReceived(listener, false);
}

void NoteSendWouldBlock(SocketState& state) {
    if (state.writeOwed) return;
    state.writeOwed = true;
    Update(state);
}

void NoteConnectStarted(SocketState& state) {
    state.phase = Phase::Connecting;
    state.readArmed = true;
    state.writeOwed = false;
    Update(state);
}

void NoteListening(SocketState& state) {
    state.phase = Phase::Listening;
    state.readArmed = true;
    Update(state);
}

int AsyncSelect(Socket socket, Window window, unsigned msg, long mask) {
    if (!CheckStarted()) return SOCKET_ERROR;
    SocketState* state = FindSocket(socket);
    if (!state) return Fail(WSAENOTSOCK);
    constexpr long kKnown = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
    if (mask & ~kKnown) return Fail(WSAEINVAL);
    if (mask != 0 && (!messages::IsWindow(window) || !QCoreApplication::instance()))
        return Fail(WSAEINVAL);

    // Whatever the old registration still has in the queue is void from here.
    state->generation = ++lastGeneration;
    state->window = mask != 0 ? window : 0;
    state->msg = msg;
    state->mask = mask;
    if (mask == 0) {
        state->reader.reset();
        state->writer.reset();
        return 0;
    }
    // A new registration reports what already holds: waiting data or
    // connections, room to send on a connected socket, a close already seen.
    // (Urgent data is never reported: FD_OOB is accepted and stays silent.)
    state->readArmed = true;
    if (state->phase == Phase::Connected) state->writeOwed = true;
    if (state->phase == Phase::PeerClosed) Post(*state, FD_CLOSE, state->closeError);
    MakeNotifiers(*state);
    Update(*state);
    return 0;
}

} // namespace platform::sockets::detail
