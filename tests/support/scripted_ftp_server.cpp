/*
 * Plays the server side of FTP from a list of steps, over real loopback sockets and on a thread of
 * its own, and gathers what the client did for the test to read. Each session runs the script from
 * its first step: wait for a command, send the replies, act on the data connection, then go on or
 * end. A deviation is noted as a mismatch and rarely stops the script, so one run shows what
 * followed it. The records are shared with the test's thread under a mutex. The waits also poll a
 * wake pipe, which the destructor writes to before it joins the thread.
 */
#include "tests/support/scripted_ftp_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tern::test {

namespace {

// Follows each reply chunk. Without the gap the client could read two chunks in one go, and a test
// of split replies would test nothing.
constexpr int kChunkPauseMs = 20;
// Bounds a single wait on a data connection, not a whole transfer. The mismatch texts spell it out
// as "5 s", so they change with it.
constexpr int kDataTimeoutMs = 5000;
constexpr std::size_t kMaxDataWrite = 64 * 1024;
constexpr char kNotScripted[] = "502 Command not scripted\r\n";

// A pattern is a suffix ("*ABOR"), a prefix ("USER*") or the exact line. A leading star is looked
// at first, so in "*A*" the last star is an ordinary character.
bool Matches(const std::string& expect, const std::string& line) {
    // "*ABOR": whatever comes before (the Telnet bytes an abort puts in front).
    if (expect.size() > 1 && expect.front() == '*')
        return line.size() >= expect.size() - 1 &&
               line.compare(line.size() - (expect.size() - 1), expect.size() - 1, expect, 1) == 0;
    // A lone "*" is too short for the suffix case and ends up here, where zero characters are
    // compared: it matches whatever comes.
    if (!expect.empty() && expect.back() == '*')
        return line.compare(0, expect.size() - 1, expect, 0, expect.size() - 1) == 0;
    return line == expect;
}

// Printable form for failure messages: a NUL or CR inside a command would otherwise hide.
std::string Visible(const std::string& text) {
    std::string out;
    // The unsigned type matters: with a signed char, a byte such as 0xFF would be negative and c
    // >> 4 would index outside hex.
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

// Binds a fresh loopback socket (::1 with ipv6) to a free port; the caller owns the
// descriptor.
int BindLoopback(std::uint16_t& port, int flags = 0, bool ipv6 = false) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    // Large enough for either family, since getsockname below writes the bound address back into
    // it. len goes in as the size of the chosen family's structure and comes back as the size
    // written.
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (ipv6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        std::memcpy(&addr, &v6, sizeof v6);
        len = sizeof v6;
    } else {
        sockaddr_in v4 = LoopbackAddress(0);
        std::memcpy(&addr, &v4, sizeof v4);
        len = sizeof v4;
    }
    // Binding to port 0 makes the system pick a free port; getsockname is how that number is
    // learnt.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    // sin_port and sin6_port sit at the same place.
    port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

enum class Ready { Yes, Stopped, TimedOut };

// Waits for events on fd or the wake pipe; timeoutMs < 0 waits for ever. Errors and
// hang-ups count as ready, so that the following call reports them.
Ready WaitReady(int fd, short events, int wakeFd, int timeoutMs) {
    // A fixed end point, so that a poll restarted after a signal waits only for the rest of the
    // time and not for the full timeout again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
        }
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int n = ::poll(fds, 2, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) return Ready::Stopped;
        if (fds[0].revents != 0) return Ready::Yes;
        // A poll that ran out with left > 0 goes round once more; the rest is then 0, and a last
        // poll that doesn't block decides. Input arriving at the very end is still seen.
        if (n == 0 && left == 0) return Ready::TimedOut;
    }
}

std::string HostText(std::uint32_t host) {
    in_addr addr{htonl(host)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

const char* Name(ScriptStep::Data data) {
    switch (data) {
    case ScriptStep::Data::None:
        return "None";
    case ScriptStep::Data::Open:
        return "Open";
    case ScriptStep::Data::OpenFrom:
        return "OpenFrom";
    case ScriptStep::Data::Send:
        return "Send";
    case ScriptStep::Data::ReceiveAll:
        return "ReceiveAll";
    case ScriptStep::Data::ReceiveSlowly:
        return "ReceiveSlowly";
    case ScriptStep::Data::Close:
        return "Close";
    case ScriptStep::Data::Reset:
        return "Reset";
    case ScriptStep::Data::OpenSecond:
        return "OpenSecond";
    }
    return "?";
}

// Must know the same placeholders as ExpandPassive. One missing here would be filled in with the
// port of an earlier listener, or none, because Serve would not open a new one.
bool NamesPassivePort(const std::string& reply) {
    return reply.find("{PASV_PORT}") != std::string::npos ||
           reply.find("{PASV}") != std::string::npos ||
           reply.find("{EPSV_PORT}") != std::string::npos;
}

// The search resumes behind the inserted text, so a replacement that contained the pattern would
// not be expanded for ever.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// One TCP connection, non-blocking, whose every wait also watches the wake pipe, so the
// destructor of the fixture interrupts it at once.
class ScriptedFtpServer::Connection {
public:
    enum class Read { Line, Closed, Stopped };
    // Bytes can also mean that nothing was appended, after a wake-up without data; the caller
    // simply reads again or looks at what it has.
    enum class Got { Bytes, Closed, Stopped, TimedOut };
    enum class Sent { All, Failed, Stopped, TimedOut };

    // Takes ownership of fd, which must already be non-blocking, since the loops below rely on
    // EAGAIN. The wake descriptor is only borrowed and has to outlive the connection.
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
            // The buffer is searched before the socket is read: a client may send several commands
            // in one segment. "PWD\r\nSYST\r\n" gives PWD now and SYST on the next call, with no
            // wait in between.
            auto lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                crlf = !line.empty() && line.back() == '\r';
                if (crlf) line.pop_back();
                return Read::Line;
            }
            if (Wait(POLLIN) != Ready::Yes) return Read::Stopped;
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

    // A small receive window, so that a slow reader holds the client back soon.
    void ShrinkReceiveBuffer(int bytes) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }

    // Appends what one read brings (at most maxBytes), unframed.
    Got ReadSome(std::string& out, int timeoutMs, std::size_t maxBytes = 65536) {
        switch (Wait(POLLIN, timeoutMs)) {
        case Ready::Stopped:
            return Got::Stopped;
        case Ready::TimedOut:
            return Got::TimedOut;
        case Ready::Yes:
            break;
        }
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, maxBytes), 0);
        if (n > 0) {
            out.append(chunk, static_cast<std::size_t>(n));
            return Got::Bytes;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return Got::Closed;
        return Got::Bytes;
    }

    // Each write at most maxWrite bytes; timeoutMs bounds every wait for the peer to read.
    Sent Send(const std::string& data, int timeoutMs = -1, std::size_t maxWrite = SIZE_MAX) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            switch (Wait(POLLOUT, timeoutMs)) {
            case Ready::Stopped:
                return Sent::Stopped;
            case Ready::TimedOut:
                return Sent::TimedOut;
            case Ready::Yes:
                break;
            }
            std::size_t size = std::min(data.size() - sent, maxWrite);
            // A client that has closed would otherwise raise SIGPIPE here and end the whole test
            // process; with the flag it is an ordinary error and becomes Failed.
            ssize_t n = ::send(fd_, data.data() + sent, size, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return Sent::Failed;
            }
        }
        return Sent::All;
    }

    // FIN after the pending data; reading goes on so that unread input never turns the
    // final close into a reset.
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }

    void Reset() {
        // Lingering switched on with zero seconds makes close() drop unsent data and send a RST
        // instead of a FIN.
        linger abortive{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(fd_);
        // Keeps the destructor from closing the number a second time, when it may already belong
        // to another descriptor.
        fd_ = -1;
    }

private:
    Ready Wait(short events, int timeoutMs = -1) {
        return WaitReady(fd_, events, wakeFd_, timeoutMs);
    }

    int fd_;
    int wakeFd_;
    std::string buffer_;
};

ScriptedFtpServer::ScriptedFtpServer(std::vector<ScriptStep> script, Loopback loopback,
                                     int sessions)
    : script_(std::move(script)), sessions_(sessions), ipv6_(loopback == Loopback::V6) {
    listenFd_ = BindLoopback(port_, 0, ipv6_);
    int pipeFds[2];
    // The socket listens before the constructor returns, so a client can connect at once, even if
    // the thread has not started yet. A throwing constructor gets no destructor call, hence the
    // close by hand on failure.
    if (::listen(listenFd_, 1) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("cannot listen on a loopback port");
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // Started last, because Run polls the listener and the pipe straight away.
    thread_ = std::thread([this] { Run(); });
}

ScriptedFtpServer::~ScriptedFtpServer() {
    // Set before the wake-up, so that a send cut short by it is not mistaken in Serve for a client
    // that closed.
    stopping_ = true;
    // Never read: the pipe stays readable, so every later wait of the thread ends too.
    char byte = 0;
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    // The pipe is closed only after the join: the thread polls it until the end, and a closed
    // number could be reused for something else.
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

// Returns a copy taken under the lock, as the other three getters do, so a test can look while the
// server thread is still appending.
std::vector<std::string> ScriptedFtpServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedFtpServer::Mismatches() const {
    std::lock_guard lock(mutex_);
    return mismatches_;
}

std::string ScriptedFtpServer::ReceivedData() const {
    std::lock_guard lock(mutex_);
    return receivedData_;
}

std::vector<std::string> ScriptedFtpServer::DataEvents() const {
    std::lock_guard lock(mutex_);
    return dataEvents_;
}

// Gives a descriptor the caller owns, or -1 once the server is stopping or poll fails. A
// connection that is gone before it could be accepted just leads to another wait.
int ScriptedFtpServer::AcceptControl() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || fds[1].revents != 0) return -1;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) return fd;
    }
}

void ScriptedFtpServer::Run() {
    for (int session = 1; session <= sessions_; ++session) {
        const int fd = AcceptControl();
        if (fd < 0) break;
        // With the last session taken, the listener goes, so a client that connects once too often
        // is refused instead of waiting in the backlog.
        if (session == sessions_) {
            ::close(listenFd_);
            listenFd_ = -1;
        }
        // These describe the current session only and start anew, unlike the received lines,
        // mismatches and data events, which add up over all sessions.
        scriptDone_ = false;
        clientClosed_ = false;
        havePort_ = false;
        {
            // The inner scope closes the control connection before the data connections and the
            // passive listener are cleaned up.
            Connection control(fd, wakeRead_);
            Serve(control);
        }
        ClosePassive();
        data_.reset();
        // Releases the data connections that a Close step only half closed.
        closedData_.clear();
    }
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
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
        // Recorded before any check, so a wrong or badly ended command still shows up in
        // Received().
        Record(line);
        NotePort(line);
        if (!crlf) Mismatch("command not ended by CR LF: " + Visible(line));
        return true;
    };
    auto send = [&](const std::string& data) {
        if (control.Send(data) == Connection::Sent::All) return true;
        if (!stopping_) clientClosed_ = true;
        return false;
    };

    for (std::size_t i = 0; i < script_.size(); ++i) {
        const ScriptStep& step = script_[i];
        // An empty expect lets the server speak first, as for a greeting, or for the reply that
        // ends a transfer after the previous step's data action.
        if (!step.expect.empty()) {
            if (!next(step.expect)) return;
            if (!Matches(step.expect, line))
                Mismatch("expected " + step.expect + ", got " + Visible(line));
        }
        // One listener for the whole step, so that a reply split over chunks names one port.
        if (std::any_of(step.replies.begin(), step.replies.end(), NamesPassivePort)) OpenPassive();
        // The script answers even after a mismatch. Replies go out before the data action, so
        // "150" reaches the client ahead of the data.
        for (const std::string& chunk : step.replies) {
            if (!send(ExpandPassive(chunk)) || !Pause(kChunkPauseMs)) return;
        }
        if (!RunData(step)) return;
        bool last = i + 1 == script_.size();
        switch (step.then) {
        case ScriptStep::Then::Continue:
            continue;
        case ScriptStep::Then::Reset:
            control.Reset();
            // Only true if the script had no steps left, so a test can tell a planned end from
            // steps that were never reached.
            scriptDone_ = last;
            return;
        case ScriptStep::Then::Close:
            control.ShutdownWrite();
            [[fallthrough]];
        case ScriptStep::Then::Hang:
            // Set before the loop, since the client may keep the connection open long after. Until
            // it closes, its commands are recorded but get no answer.
            scriptDone_ = last;
            while (next("")) {
            }
            return;
        }
    }
    scriptDone_ = true;
    // Commands beyond the script are recorded and answered with 502, so the client gets on with
    // its work instead of hanging until a timeout.
    while (next("") && send(kNotScripted)) {
    }
}

// Sleeps on the wake pipe rather than the clock; false means the server is stopping. A signal may
// cut the pause short, which still counts as done.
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

void ScriptedFtpServer::DataEvent(std::string text) {
    std::lock_guard lock(mutex_);
    dataEvents_.push_back(std::move(text));
}

void ScriptedFtpServer::NotePort(const std::string& line) {
    if (line.size() > 5 && ::strncasecmp(line.c_str(), "EPRT ", 5) == 0) {
        NoteExtendedPort(line.substr(5));
        return;
    }
    if (line.size() < 5 || ::strncasecmp(line.c_str(), "PORT ", 5) != 0) return;
    // A PORT command replaces an earlier PASV: with the listener gone, a later Open step dials the
    // client instead of waiting for it.
    ClosePassive();
    portV6_ = false;
    unsigned v[6] = {};
    char end = 0;
    // The extra %c catches trailing text: "127,0,0,1,25,46" converts 6 fields, while
    // "127,0,0,1,25,46x" converts 7 and is turned down.
    havePort_ = std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u%c", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &end) == 6;
    for (unsigned part : v)
        havePort_ = havePort_ && part < 256;
    if (!havePort_) return;
    portHost_ = v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3];
    // High byte first: 25,46 gives 25 * 256 + 46 = 6446.
    portPort_ = static_cast<std::uint16_t>(v[4] << 8 | v[5]);
}

// "|2|::1|6446|" or "|1|127.0.0.1|6446|".
void ScriptedFtpServer::NoteExtendedPort(const std::string& argument) {
    ClosePassive();
    // Cleared up front, so each early return below leaves no target behind and a later Open
    // reports it.
    havePort_ = false;
    if (argument.size() < 7) return;
    const char d = argument[0];
    const std::size_t a = argument.find(d, 1);
    const std::size_t b = a == std::string::npos ? a : argument.find(d, a + 1);
    const std::size_t c = b == std::string::npos ? b : argument.find(d, b + 1);
    if (c == std::string::npos || c + 1 != argument.size()) return;
    const std::string protocol = argument.substr(1, a - 1);
    const std::string host = argument.substr(a + 1, b - a - 1);
    const unsigned long port = std::strtoul(argument.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
    if (port == 0 || port > 65535) return;
    portPort_ = static_cast<std::uint16_t>(port);
    portV6_ = protocol == "2";
    in_addr v4{};
    if (portV6_)
        havePort_ = ::inet_pton(AF_INET6, host.c_str(), &portHost6_) == 1;
    else if ((havePort_ = protocol == "1" && ::inet_pton(AF_INET, host.c_str(), &v4) == 1))
        portHost_ = ntohl(v4.s_addr);
}

// Replaces any earlier listener. Failures become mismatches, because an exception leaving the
// server thread would end the process.
void ScriptedFtpServer::OpenPassive() {
    ClosePassive();
    try {
        // Non-blocking, so that accept4 in AcceptData cannot hang when a client connects and
        // vanishes between poll and accept.
        passiveFd_ = BindLoopback(passivePort_, SOCK_NONBLOCK, ipv6_);
    } catch (const std::runtime_error& error) {
        Mismatch(std::string("data: passive listener: ") + error.what());
        return;
    }
    if (::listen(passiveFd_, 4) != 0) {
        Mismatch(std::string("data: passive listener: ") + std::strerror(errno));
        ClosePassive();
    }
}

// With port 6446, {PASV_PORT} becomes "25,46", {PASV} becomes "127,0,0,1,25,46" and {EPSV_PORT}
// becomes "6446". Text without placeholders passes unchanged.
std::string ScriptedFtpServer::ExpandPassive(const std::string& reply) const {
    std::string port =
        std::to_string(passivePort_ >> 8) + "," + std::to_string(passivePort_ & 0xff);
    std::string out = reply;
    ReplaceAll(out, "{PASV_PORT}", port);
    ReplaceAll(out, "{PASV}", "127,0,0,1," + port);
    ReplaceAll(out, "{EPSV_PORT}", std::to_string(passivePort_));
    return out;
}

void ScriptedFtpServer::ClosePassive() {
    if (passiveFd_ >= 0) ::close(passiveFd_);
    passiveFd_ = -1;
}

// False means only that the server is stopping. What goes wrong with the data connection is a
// mismatch and returns true, so the control conversation carries on.
bool ScriptedFtpServer::RunData(const ScriptStep& step) {
    using Data = ScriptStep::Data;
    if (step.data == Data::None) return true;
    // The last address command decides the direction: an open passive listener waits for the
    // client, otherwise the server dials the address from PORT or EPRT.
    if (step.data == Data::Open) return passiveFd_ >= 0 ? AcceptData() : OpenData("");
    if (step.data == Data::OpenFrom) return OpenData(step.dataText);
    if (step.data == Data::OpenSecond) return OpenSecond(step.dataText);
    if (!data_) {
        Mismatch(std::string("data: ") + Name(step.data) + " without a data connection");
        return true;
    }
    switch (step.data) {
    case Data::Send:
        switch (data_->Send(step.dataText, kDataTimeoutMs, kMaxDataWrite)) {
        case Connection::Sent::All:
            DataEvent("sent " + std::to_string(step.dataText.size()));
            return true;
        case Connection::Sent::Failed:
            Mismatch("data: client closed the data connection during Send");
            // Dropped, so that later data steps report a missing connection instead of using a
            // dead one.
            data_.reset();
            return true;
        case Connection::Sent::TimedOut:
            Mismatch("data: client read nothing for 5 s during Send");
            return true;
        case Connection::Sent::Stopped:
            return false;
        }
        return true;
    case Data::ReceiveAll:
    case Data::ReceiveSlowly: {
        const bool slowly = step.data == Data::ReceiveSlowly;
        // Slowly: dataText bytes a second, taken in ticks.
        constexpr int kTickMs = 20;
        // At 100000 bytes a second a tick takes 100000 * 20 / 1000 = 2000 bytes. Rates below 50
        // would round to 0, so at least one byte is read. For ReceiveSlowly, dataText must be a
        // number, or std::stoul throws.
        const std::size_t perTick =
            slowly ? std::max<std::size_t>(std::stoul(step.dataText) * kTickMs / 1000, 1) : 65536;
        if (slowly) data_->ShrinkReceiveBuffer(16 * 1024);
        std::string got;
        for (;;) {
            if (slowly && !Pause(kTickMs)) return false;
            switch (data_->ReadSome(got, kDataTimeoutMs, perTick)) {
            case Connection::Got::Bytes:
                continue;
            case Connection::Got::Stopped:
                return false;
            case Connection::Got::TimedOut:
                Mismatch("data: client did not close the data connection within 5 s");
                break;
            case Connection::Got::Closed:
                data_.reset();
                break;
            }
            // The breaks above leave only the switch; this one leaves the loop. Bytes goes round
            // again through continue.
            break;
        }
        {
            std::lock_guard lock(mutex_);
            // Kept after a timeout too, and stored before the event, so a test that has seen
            // "received" also finds the bytes.
            receivedData_ += got;
        }
        if (!data_) DataEvent("received " + std::to_string(got.size()));
        return true;
    }
    case Data::Close:
        data_->ShutdownWrite();
        // Held until the session ends: closing a socket with unread input would send a reset, and
        // the client could lose data it has not read yet. The move empties data_, so the next data
        // step needs a new Open.
        closedData_.push_back(std::move(data_));
        DataEvent("closed");
        return true;
    case Data::Reset:
        data_->Reset();
        data_.reset();
        DataEvent("reset");
        return true;
    default:
        return true;
    }
}

bool ScriptedFtpServer::AcceptData() {
    // Ends the previous data connection, if there is one, before the new one is awaited.
    data_.reset();
    for (;;) {
        switch (WaitReady(passiveFd_, POLLIN, wakeRead_, kDataTimeoutMs)) {
        case Ready::Stopped:
            return false;
        case Ready::TimedOut:
            Mismatch("data: no connection to accept");
            ClosePassive();
            return true;
        case Ready::Yes:
            break;
        }
        int fd = ::accept4(passiveFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Like a real server: a PASV port serves one connection.
        ClosePassive();
        data_ = std::make_unique<Connection>(fd, wakeRead_);
        DataEvent("accepted");
        return true;
    }
}

// Connects to the address the client announced, from the given local IPv4 address or, with "",
// from one the system picks. On Connected the caller owns fd; on Refused and Failed problem holds
// the text, and fd stays -1.
ScriptedFtpServer::Dial ScriptedFtpServer::DialPort(const std::string& from, int& fd,
                                                    std::string& problem) {
    fd = -1;
    if (!havePort_) {
        problem = "data: no PORT received and no passive listener open";
        return Dial::Failed;
    }
    char v6Text[INET6_ADDRSTRLEN] = {};
    if (portV6_) ::inet_ntop(AF_INET6, &portHost6_, v6Text, sizeof v6Text);
    std::string target = (portV6_ ? std::string("[") + v6Text + "]" : HostText(portHost_)) + ":" +
                         std::to_string(portPort_);
    int socketFd =
        ::socket(portV6_ ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0) {
        problem = std::string("data: socket() failed: ") + std::strerror(errno);
        return Dial::Failed;
    }
    // Callers build the text and pass errno as arguments, which are evaluated before close() runs
    // and could change errno. Only ECONNREFUSED gives Refused, which OpenSecond takes as a proper
    // outcome.
    auto fail = [&](std::string text, int error = 0) {
        ::close(socketFd);
        problem = std::move(text);
        return error == ECONNREFUSED ? Dial::Refused : Dial::Failed;
    };
    if (!from.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from.c_str(), &local.sin_addr) != 1)
            return fail("data: not an IPv4 address: " + from);
        if (::bind(socketFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            return fail("data: cannot bind " + from + ": " + std::strerror(errno));
    }
    sockaddr_storage remote{};
    socklen_t remoteLen = 0;
    if (portV6_) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(portPort_);
        v6.sin6_addr = portHost6_;
        std::memcpy(&remote, &v6, sizeof v6);
        remoteLen = sizeof v6;
    } else {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(portPort_);
        v4.sin_addr.s_addr = htonl(portHost_);
        std::memcpy(&remote, &v4, sizeof v4);
        remoteLen = sizeof v4;
    }
    if (::connect(socketFd, reinterpret_cast<sockaddr*>(&remote), remoteLen) != 0) {
        // A non-blocking connect normally reports EINPROGRESS. The socket turns writable when the
        // attempt is over, whether it worked or not, and SO_ERROR then tells which.
        if (errno != EINPROGRESS)
            return fail("data: connect to " + target + " failed: " + std::strerror(errno), errno);
        switch (WaitReady(socketFd, POLLOUT, wakeRead_, kDataTimeoutMs)) {
        case Ready::Stopped:
            ::close(socketFd);
            return Dial::Stopped;
        case Ready::TimedOut:
            return fail("data: connect to " + target + " timed out");
        case Ready::Yes:
            break;
        }
        int error = 0;
        socklen_t len = sizeof error;
        ::getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &len);
        if (error != 0)
            return fail("data: connect to " + target + " failed: " + std::strerror(error), error);
    }
    fd = socketFd;
    return Dial::Connected;
}

bool ScriptedFtpServer::OpenData(const std::string& from) {
    data_.reset();
    int fd = -1;
    std::string problem;
    switch (DialPort(from, fd, problem)) {
    case Dial::Stopped:
        return false;
    case Dial::Refused:
    case Dial::Failed:
        Mismatch(problem);
        return true;
    case Dial::Connected:
        break;
    }
    data_ = std::make_unique<Connection>(fd, wakeRead_);
    if (from.empty()) {
        DataEvent("connected");
        return true;
    }
    DataEvent("connected from " + from);
    // A given source address plays a stranger connecting to the client's port, so the step passes
    // only if the client hangs up.
    return ExpectRefusal(from);
}

// Tries the client's port once more while data_ stays as it is. A refusal and a connection are
// both recorded as events, and the test decides which one it wanted.
bool ScriptedFtpServer::OpenSecond(const std::string& text) {
    int fd = -1;
    std::string problem;
    switch (DialPort("", fd, problem)) {
    case Dial::Stopped:
        return false;
    case Dial::Refused:
        DataEvent("second refused");
        return true;
    case Dial::Failed:
        Mismatch(problem);
        return true;
    case Dial::Connected:
        break;
    }
    Connection second(fd, wakeRead_);
    DataEvent("second connected");
    // Failed and TimedOut are ignored on purpose of the step: a client may well drop or neglect
    // the extra connection.
    if (second.Send(text, kDataTimeoutMs, kMaxDataWrite) == Connection::Sent::Stopped) return false;
    second.ShutdownWrite();
    // Leaves the client a moment to take in the text and the FIN before second goes out of scope
    // and closes.
    Pause(kChunkPauseMs);
    return true;
}

// Refusal means that the client closes or resets before sending a single byte. Bytes or 5 s of
// silence both count as acceptance.
bool ScriptedFtpServer::ExpectRefusal(const std::string& from) {
    std::string got;
    switch (data_->ReadSome(got, kDataTimeoutMs)) {
    case Connection::Got::Stopped:
        return false;
    case Connection::Got::Closed:
        data_.reset();
        DataEvent("refused by client");
        return true;
    default:
        // Kept as the data connection, so that the rest of the script shows what follows.
        Mismatch("data: client did not refuse the connection from " + from);
        if (!got.empty()) {
            std::lock_guard lock(mutex_);
            receivedData_ += got;
        }
        return true;
    }
}

std::uint16_t UnusedLoopbackPort(Loopback loopback) {
    // Kept bound and never listened on: connections to it are refused, and no other
    // process (tests run in parallel) can take the port meanwhile.
    static std::mutex heldMutex;
    // Holds one descriptor per call until the process ends. As the earlier ports stay bound,
    // repeated calls for the same loopback give different ports.
    static std::vector<int> held;
    std::uint16_t port = 0;
    const int fd = BindLoopback(port, 0, loopback == Loopback::V6);
    const std::lock_guard<std::mutex> lock(heldMutex);
    held.push_back(fd);
    return port;
}

// Fields are in network byte order, ready for bind or connect. Port 0 asks bind for a free one.
sockaddr_in LoopbackAddress(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

} // namespace tern::test
