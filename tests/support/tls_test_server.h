#pragma once
// A TLS server for tests of the client side: it listens on 127.0.0.1 at a free port and
// runs the test's handler for each connection it accepts, each on a thread of its own
// with blocking sockets and OpenSSL, so it never needs the Qt event loop that the client
// under test runs in. Every wait of a handler gives up after 5 s; the destructor wakes
// them at once and joins them.
//
// After the handler returns, a connection that is still open sends close_notify (when
// its handshake was done), closes for writing, reads until the client closes (so that
// the client's unread close_notify never turns our close into a reset) and closes.
//
// A handler writes what it found into variables of the test; the test reads them once
// Handled() counts the handler as returned (which orders the two threads); the close
// described above comes after that.

#include "tests/support/test_certificates.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

struct ssl_ctx_st;
struct ssl_st;

namespace tern::test {

// One accepted connection, used from its handler's thread.
class TlsPeer {
public:
    TlsPeer(int fd, ssl_ctx_st* context);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    // Plain TCP, before or instead of TLS: what one read brings ("" at the end).
    std::string ReadRaw();
    // Something has come to be read (or the end), within ms.
    bool WaitReadable(int ms);
    int Descriptor() const { return fd_; }
    bool WriteRaw(const std::string& bytes);

    // False when it failed; Error() says why.
    bool Handshake();
    // Until length bytes have come, or the stream ended.
    std::string Read(std::size_t length);
    // Until the client's close_notify (then SawCloseNotify()) or the end of the stream.
    std::string ReadToEnd();
    bool Write(const std::string& bytes);
    void CloseNotify();
    // TLS 1.2: asks the client for a new handshake (a HelloRequest); false if it could
    // not be sent.
    bool RequestRenegotiation();
    // Closes for writing without close_notify: a TLS stream cut short.
    void CloseTcp();

    bool SawCloseNotify() const { return sawCloseNotify_; }
    bool SessionReused() const;
    // The name the client sent (SNI), "" when none.
    std::string ServerName() const;
    std::string Error() const { return error_; }

    // Called by the server after the handler; see the header comment.
    void Finish();

private:
    int fd_;
    ssl_st* ssl_ = nullptr;
    bool established_ = false;
    bool closed_ = false;
    bool sawCloseNotify_ = false;
    std::string error_;
};

class TlsTestServer {
public:
    struct Options {
        // TLS1_2_VERSION to keep to TLS 1.2; 0 = whatever OpenSSL offers.
        int MaxVersion = 0;
        // TLS 1.3 tickets kept by the server, each good for one resumption.
        bool StatefulTickets = false;
        // SO_RCVBUF of accepted connections; 0 = the system's.
        int ReceiveBuffer = 0;
    };
    using Handler = std::function<void(TlsPeer& peer, int index)>;

    // Throws std::runtime_error when it cannot listen or load the identity.
    TlsTestServer(const TestIdentity& identity, Handler handler);
    TlsTestServer(const TestIdentity& identity, Handler handler, Options options);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    // Connections whose handler has returned.
    int Handled() const { return handled_; }

private:
    void AcceptLoop();
    void Serve(int fd, int index);

    Handler handler_;
    Options options_;
    ssl_ctx_st* context_ = nullptr;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> handled_{0};
    std::mutex mutex_;
    std::list<int> openFds_;
    std::list<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace tern::test
