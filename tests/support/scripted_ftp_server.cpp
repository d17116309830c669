#include "tests/support/scripted_ftp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tern::test {

namespace {

constexpr int kChunkPauseMs = 20;
constexpr char kNotScripted[] = "502 Command not scripted\r\n";

bool Matches(const std::string& expect, const std::string& line) {
    if (!expect.empty() && expect.back() == '*')
        return line.compare(0, expect.size() - 1, expect, 0, expect.size() - 1) == 0;
    return line == expect;
}

// Printable form for failure messages: a NUL or CR inside a command would otherwise hide.
std::string Visible(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Binds a fresh loopback socket to a free port; the caller owns the descriptor.
int BindLoopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

// One accepted TCP connection, non-blocking, whose every wait also watches the wake pipe,
// so the destructor of the fixture interrupts it at once. Data connections can reuse it.
class ScriptedFtpServer::Connection {
public:
    enum class Read { Line, Closed, Stopped };

    Connection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {
        int one = 1;
        // Without it, Nagle would merge chunks that a test wants to arrive apart.
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One line framed on LF, returned without its LF; crlf tells whether a CR preceded it
    // (and is then stripped too).
    Read ReadLine(std::string& line, bool& crlf) {
        for (;;) {
            auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                crlf = !line.empty() && line.back() == '\r';
                if (crlf) line.pop_back();
                return Read::Line;
            }
            if (!Wait(POLLIN)) return Read::Stopped;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer_.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return Read::Closed;
            }
        }
    }

    // Whatever arrived after the last LF, for a report when the client closes mid-line.
    const std::string& Unframed() const { return buffer_; }

    // False when the peer is gone or the fixture is stopping.
    bool Send(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            if (!Wait(POLLOUT)) return false;
            ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    // FIN after the pending data; reading goes on so that unread input never turns the
    // final close into a reset.
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    void Reset() {
        linger abortive{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd_);
        fd_ = -1;
    }

private:
    // False when the fixture is stopping. Errors and hang-ups count as ready, so that the
    // following recv or send reports them.
    bool Wait(short events) {
        for (;;) {
            pollfd fds[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
            int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) return false;
            if (fds[0].revents != 0) return true;
        }
    }

    int fd_;
    int wakeFd_;
    std::string buffer_;
};

ScriptedFtpServer::ScriptedFtpServer(std::vector<ScriptStep> script) : script_(std::move(script)) {
    listenFd_ = BindLoopback(port_);
    int pipeFds[2];
    if (::listen(listenFd_, 1) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    thread_ = std::thread([this] { Run(); });
}

ScriptedFtpServer::~ScriptedFtpServer() {
    stopping_ = true;
    // Never read: the pipe stays readable, so every later wait of the thread ends too.
    char byte = 0;
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::vector<std::string> ScriptedFtpServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedFtpServer::Mismatches() const {
    std::lock_guard lock(mutex_);
    return mismatches_;
}

void ScriptedFtpServer::Run() {
    int fd = -1;
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) break;
        fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) break;
    }
    ::close(listenFd_);
    listenFd_ = -1;
    if (fd < 0) return;
    Connection control(fd, wakeRead_);
    Serve(control);
}

void ScriptedFtpServer::Serve(Connection& control) {
    std::string line;
    bool crlf = false;
    // Reads one command and records it; false once the connection is over.
    auto next = [&](const std::string& expect) {
        switch (control.ReadLine(line, crlf)) {
        case Connection::Read::Stopped:
            return false;
        case Connection::Read::Closed:
            clientClosed_ = true;
            if (!control.Unframed().empty())
                Mismatch("unterminated command at close: " + Visible(control.Unframed()));
            if (!expect.empty()) Mismatch("expected " + expect + ", got connection closed");
            return false;
        case Connection::Read::Line:
            break;
        }
        Record(line);
        if (!crlf) Mismatch("command not ended by CR LF: " + Visible(line));
        return true;
    };
    auto send = [&](const std::string& data) {
        if (control.Send(data)) return true;
        if (!stopping_) clientClosed_ = true;
        return false;
    };

    for (std::size_t i = 0; i < script_.size(); ++i) {
        const ScriptStep& step = script_[i];
        if (!step.expect.empty()) {
            if (!next(step.expect)) return;
            if (!Matches(step.expect, line))
                Mismatch("expected " + step.expect + ", got " + Visible(line));
        }
        for (const std::string& chunk : step.replies) {
            if (!send(chunk) || !Pause(kChunkPauseMs)) return;
        }
        bool last = i + 1 == script_.size();
        switch (step.then) {
        case ScriptStep::Then::Continue:
            continue;
        case ScriptStep::Then::Reset:
            control.Reset();
            scriptDone_ = last;
            return;
        case ScriptStep::Then::Close:
            control.ShutdownWrite();
            [[fallthrough]];
        case ScriptStep::Then::Hang:
            scriptDone_ = last;
            while (next("")) {
            }
            return;
        }
    }
    scriptDone_ = true;
    while (next("") && send(kNotScripted)) {
    }
}

bool ScriptedFtpServer::Pause(int ms) {
    pollfd wake{wakeRead_, POLLIN, 0};
    int n = ::poll(&wake, 1, ms);
    return n == 0 || (n < 0 && errno == EINTR);
}

void ScriptedFtpServer::Record(const std::string& line) {
    std::lock_guard lock(mutex_);
    received_.push_back(line);
}

void ScriptedFtpServer::Mismatch(std::string text) {
    std::lock_guard lock(mutex_);
    mismatches_.push_back(std::move(text));
}

std::uint16_t UnusedLoopbackPort() {
    std::uint16_t port = 0;
    ::close(BindLoopback(port));
    return port;
}

} // namespace tern::test
