/*
 * Runs a real OpenSSL server on loopback, one thread per connection, for a test's handler to drive
 * step by step. The accept thread lists each new descriptor and starts a worker, which wraps the
 * descriptor in a TlsPeer, calls the handler, finishes the close and takes the descriptor off the
 * list. The peer borrows the descriptor and the shared SSL context, so both must outlive it. A
 * mutex guards the descriptor list, through which the destructor wakes blocked workers before
 * joining them.
 */
#include "tests/support/tls_test_server.h"

#include "tests/support/scripted_ftp_server.h"

#include <cerrno>
#include <csignal>
#include <memory>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tern::test {

namespace {

// Applies to each blocking socket call, not to a handler as a whole; WaitReadable goes by its own
// limit.
constexpr int kWaitSeconds = 5;

// Takes the oldest error of this thread's queue and drops the rest. Callers empty the queue before
// their OpenSSL call, so that the text belongs to that call. A receive timeout queues nothing.
std::string LibraryError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no error queued";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

} // namespace

// A failed SSL_new is kept as null and comes out as a failed Handshake. SSL_set_fd does not pass
// ownership, so SSL_free leaves the descriptor open for Serve to close.
TlsPeer::TlsPeer(int fd, ssl_ctx_st* context) : fd_(fd), ssl_(SSL_new(context)) {
    if (ssl_ != nullptr) SSL_set_fd(ssl_, fd_);
}

TlsPeer::~TlsPeer() {
    SSL_free(ssl_);
}

// A timeout or a socket error gives "" too, just as the end of the stream does.
std::string TlsPeer::ReadRaw() {
    char buffer[64 * 1024];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

bool TlsPeer::WaitReadable(int ms) {
    pollfd probe{fd_, POLLIN, 0};
    return ::poll(&probe, 1, ms) == 1;
}

bool TlsPeer::WriteRaw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool TlsPeer::Handshake() {
    ERR_clear_error();
    if (ssl_ == nullptr || SSL_accept(ssl_) != 1) {
        error_ = LibraryError();
        return false;
    }
    established_ = true;
    return true;
}

std::string TlsPeer::Read(std::size_t length) {
    std::string data;
    std::string buffer(64 * 1024, '\0');
    while (data.size() < length) {
        std::size_t got = 0;
        // Never asks beyond length: with 100000 wanted and 70000 read, the next call asks for
        // 30000, not 65536.
        const std::size_t want = std::min(buffer.size(), length - data.size());
        ERR_clear_error();
        const int result = SSL_read_ex(ssl_, buffer.data(), want, &got);
        if (result != 1) {
            // Only close_notify counts as a clean end; a timeout or a bare TCP close goes to
            // error_. Either way the bytes read so far are returned.
            if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN)
                sawCloseNotify_ = true;
            else
                error_ = LibraryError();
            break;
        }
        data.append(buffer.data(), got);
    }
    return data;
}

std::string TlsPeer::ReadToEnd() {
    return Read(std::string::npos);
}

bool TlsPeer::Write(const std::string& bytes) {
    std::size_t written = 0;
    ERR_clear_error();
    if (bytes.empty()) return true;
    // Without partial writes enabled, success means that all the bytes were taken, so no loop is
    // needed as in WriteRaw.
    if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written) != 1) {
        error_ = LibraryError();
        return false;
    }
    return true;
}

void TlsPeer::CloseNotify() {
    ERR_clear_error();
    // One call sends our close_notify without waiting for the client's.
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

bool TlsPeer::RequestRenegotiation() {
    ERR_clear_error();
    // SSL_renegotiate only marks the request and SSL_do_handshake sends it; the client's answer is
    // processed by later reads.
    if (SSL_renegotiate(ssl_) != 1 || SSL_do_handshake(ssl_) != 1) {
        error_ = LibraryError();
        return false;
    }
    return true;
}

void TlsPeer::CloseTcp() {
    ::shutdown(fd_, SHUT_WR);
    // Keeps Finish from sending the close_notify that this call leaves out.
    closed_ = true;
}

bool TlsPeer::SessionReused() const {
    return established_ && SSL_session_reused(ssl_) == 1;
}

std::string TlsPeer::ServerName() const {
    const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
    return name != nullptr ? name : "";
}

void TlsPeer::Finish() {
    if (!closed_) {
        if (established_) CloseNotify();
        ::shutdown(fd_, SHUT_WR);
        closed_ = true;
    }
    char buffer[4096];
    while (::recv(fd_, buffer, sizeof buffer, 0) > 0) {
    }
}

TlsTestServer::TlsTestServer(const TestIdentity& identity, Handler handler)
    : TlsTestServer(identity, std::move(handler), Options{}) {}

TlsTestServer::TlsTestServer(const TestIdentity& identity, Handler handler, Options options)
    : handler_(std::move(handler)), options_(options) {
    // OpenSSL writes to a closed socket with write(), which raises SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr) throw std::runtime_error("SSL_CTX_new failed");
    // The BIO reads the string in place, so the PEM text must outlive it.
    auto load = [](const std::string& pem) {
        return std::unique_ptr<BIO, decltype(&BIO_free)>(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    };
    X509* certificate =
        PEM_read_bio_X509(load(identity.CertificatePem).get(), nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(load(identity.KeyPem).get(), nullptr, nullptr, nullptr);
    const bool loaded = certificate != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(context_, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(context_, key) == 1;
    // The context holds references of its own, so ours are dropped whether loading worked or not.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!loaded) {
        // The destructor does not run when a constructor throws, so each failure path frees what
        // it has.
        SSL_CTX_free(context_);
        throw std::runtime_error("cannot load the test identity");
    }
    if (options_.MaxVersion != 0) SSL_CTX_set_max_proto_version(context_, options_.MaxVersion);
    if (options_.StatefulTickets) SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
    static const unsigned char kContext[] = "tern-test";
    SSL_CTX_set_session_id_context(context_, kContext, sizeof kContext - 1);

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    // Set before listen, so that accepted sockets inherit the size.
    if (options_.ReceiveBuffer > 0)
        ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options_.ReceiveBuffer,
                     sizeof options_.ReceiveBuffer);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        SSL_CTX_free(context_);
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last: the loop uses the members set above, and a throw with the thread running would
    // end the process.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

TlsTestServer::~TlsTestServer() {
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR); // wakes accept
    // Once this returns, no descriptor or worker can be added, so workers_ is walked below without
    // the lock.
    acceptor_.join();
    {
        // Serve delists a descriptor before closing it, so none shut down here can have been
        // reused. The lock is released before the joins because Serve needs it to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        worker.join();
    ::close(listenFd_);
    SSL_CTX_free(context_);
}

void TlsTestServer::AcceptLoop() {
    int index = 0;
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
            continue;
        }
        const timeval wait{kWaitSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd, index] { Serve(fd, index); });
        ++index;
    }
}

void TlsTestServer::Serve(int fd, int index) {
    {
        TlsPeer peer(fd, context_);
        // Connections can overlap, so handler_ may run on several threads at once.
        handler_(peer, index);
        ++handled_;
        peer.Finish();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.remove(fd);
    }
    ::close(fd);
}

} // namespace tern::test
