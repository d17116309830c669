#include "transport/tls_channel.h"

#include "platform/sockets/wsa_errors.h"
#include "transport/orcasock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

constexpr int kChunkSize = 64 * 1024;
// Ciphertext taken from the socket ahead of decryption; past this the rest stays in the
// socket, which announces it again since it was asked.
constexpr std::size_t kMaxBufferedCiphertext = 256 * 1024;
// One record's worth at a time, so that a full socket holds back at most about one.
constexpr int kMaxPlaintextPerWrite = 16 * 1024;
constexpr std::size_t kMaxSocketWrite = 256 * 1024;

bool IsIpLiteral(const std::string& name) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 ||
           inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

// In words for the user's box; a number only where no words are known.
std::string SocketErrorText(int error) {
    using namespace platform::sockets;
    switch (error) {
    case WSAECONNRESET:
        return "the connection was reset";
    case WSAECONNABORTED:
        return "the connection was aborted";
    case WSAESHUTDOWN:
        return "the server closed the connection";
    case WSAETIMEDOUT:
        return "the connection timed out";
    case WSAENETDOWN:
        return "the network is down";
    case WSAENETUNREACH:
        return "the network is unreachable";
    case WSAEHOSTUNREACH:
        return "the server's host is unreachable";
    default:
        return "the connection failed (socket error " + std::to_string(error) + ")";
    }
}

bool NotTls(int reason) {
    switch (reason) {
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
    case SSL_R_RECORD_LENGTH_MISMATCH:
    case SSL_R_HTTP_REQUEST:
    case SSL_R_HTTPS_PROXY_REQUEST:
        return true;
    default:
        return false;
    }
}

} // namespace

// The latest resumable session of a control connection, shared with its data channels.
struct TlsChannel::SessionSlot {
    SessionSlot() = default;
    SessionSlot(const SessionSlot&) = delete;
    SessionSlot& operator=(const SessionSlot&) = delete;
    ~SessionSlot() {
        if (latest) SSL_SESSION_free(latest);
    }
    void Keep(SSL_SESSION* session) {
        if (latest) SSL_SESSION_free(latest);
        latest = session;
    }
    SSL_SESSION* latest = nullptr;
};

SSL_CTX* TlsChannel::SharedContext() {
    // Never freed: a channel destroyed while the program exits may still use it.
    static SSL_CTX* const context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        if (made == nullptr) return made;
        // A context that could not be made as asked is none: every channel then fails,
        // rather than one speaking an older version or trusting nothing silently.
        if (SSL_CTX_set_min_proto_version(made, TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_default_verify_paths(made) != 1) {
            SSL_CTX_free(made);
            return static_cast<SSL_CTX*>(nullptr);
        }
        SSL_CTX_set_options(made, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
        // The handshake completes whatever the verdict; the caller asks the user.
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, &TlsChannel::NoteVerifyProblem);
        SSL_CTX_set_session_cache_mode(made,
                                       SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(made, &TlsChannel::KeepSession);
        return made;
    }();
    return context;
}

// TLS 1.3 sessions come as tickets after the handshake, one or more: the last wins.
int TlsChannel::KeepSession(SSL* ssl, SSL_SESSION* session) {
    auto* channel = static_cast<TlsChannel*>(SSL_get_app_data(ssl));
    if (channel == nullptr || !channel->sessions_ || !SSL_SESSION_is_resumable(session)) return 0;
    channel->sessions_->Keep(session);
    return 1; // the slot holds the reference now
}

// Goes on past every problem, so that the user hears all of them, not just the first.
int TlsChannel::NoteVerifyProblem(int ok, X509_STORE_CTX* store) {
    if (ok) return 1;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* channel = ssl != nullptr ? static_cast<TlsChannel*>(SSL_get_app_data(ssl)) : nullptr;
    if (channel != nullptr) channel->verifyProblems_.push_back(X509_STORE_CTX_get_error(store));
    return 1;
}

TlsChannel::TlsChannel(TOrcaSocket& socket)
    : socket_(socket), chunk_(std::make_unique<char[]>(kChunkSize)) {}

TlsChannel::~TlsChannel() {
    Reset();
}

void TlsChannel::Reset() {
    if (ssl_ != nullptr) {
        // OpenSSL takes a session back from reuse when a connection ends without our
        // close_notify; the engine may well close a data connection that way, and
        // vsftpd requires the next one to reuse the session all the same.
        if (established_ && !failed_)
            SSL_set_shutdown(ssl_, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        SSL_free(ssl_); // and both memory BIOs with it
    }
    ssl_ = nullptr;
    incoming_ = nullptr;
    outgoing_ = nullptr;
    sessions_.reset();
    outbox_.clear();
    outboxStart_ = 0;
    verifyProblems_.clear();
    certificate_ = {};
    errorText_.clear();
    established_ = handshaking_ = socketClosed_ = shutdownSent_ = false;
    peerClosedCleanly_ = failed_ = hostMissing_ = false;
}

void TlsChannel::Begin(const std::string& serverName, const TlsChannel* resumeFrom) {
    Reset();
    handshaking_ = true;
    SSL_CTX* context = SharedContext();
    if (context == nullptr) return Fail("OpenSSL could not be set up");
    ssl_ = SSL_new(context);
    if (ssl_ == nullptr) return Fail("OpenSSL could not be set up");
    incoming_ = BIO_new(BIO_s_mem());
    outgoing_ = BIO_new(BIO_s_mem());
    if (incoming_ == nullptr || outgoing_ == nullptr) {
        BIO_free(incoming_);
        BIO_free(outgoing_);
        incoming_ = outgoing_ = nullptr;
        return Fail("OpenSSL could not be set up");
    }
    SSL_set_bio(ssl_, incoming_, outgoing_);
    SSL_set_connect_state(ssl_);
    SSL_set_app_data(ssl_, this);

    // Each of these is checked: a host check that did not take would let any
    // certificate of a trusted authority pass.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (serverName.empty()) {
        hostMissing_ = true;
    } else if (IsIpLiteral(serverName)) {
        // No SNI for an address: servers may refuse one.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) != 1)
            return Fail("the address to check the certificate against was not taken");
    } else if (SSL_set_tlsext_host_name(ssl_, serverName.c_str()) != 1 ||
               SSL_set1_host(ssl_, serverName.c_str()) != 1) {
        return Fail("the host name to check the certificate against was not taken");
    }

    if (resumeFrom != nullptr && resumeFrom->sessions_) {
        sessions_ = resumeFrom->sessions_;
        // A copy: OpenSSL spends a TLS 1.3 session it resumed, and a data connection that
        // never reads (an upload) brings no new one for the next.
        if (sessions_->latest != nullptr) {
            SSL_SESSION* copy = SSL_SESSION_dup(sessions_->latest);
            const bool taken = copy != nullptr && SSL_set_session(ssl_, copy) == 1;
            SSL_SESSION_free(copy);
            if (!taken) return Fail("the control connection's session could not be resumed");
        }
    } else {
        sessions_ = std::make_shared<SessionSlot>();
    }
}

TlsChannel::Step TlsChannel::Handshake() {
    if (failed_) return Step::Failed;
    if (established_) {
        Flush();
        return failed_ ? Step::Failed : Step::Done;
    }
    if (!handshaking_) {
        Fail("Begin was not called");
        return Step::Failed;
    }
    Flush();
    if (failed_ || !Pull()) return Step::Failed;
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    const int sslError = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, result);
    if (result != 1 && sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE)
        FailFromLibrary(sslError);
    Flush(); // our next flight, or the alert that tells the server why we give up
    if (failed_) return Step::Failed;
    if (result == 1) {
        handshaking_ = false;
        established_ = true;
        TakeCertificate();
        return Step::Done;
    }
    if (socketClosed_) {
        Fail("the server closed the connection");
        return Step::Failed;
    }
    return Step::Pending;
}

int TlsChannel::Receive(char* buffer, int capacity) {
    if (!established_ || failed_ || peerClosedCleanly_ || capacity <= 0) return 0;
    Flush();
    if (failed_ || !Pull()) return 0;
    int filled = 0;
    while (filled < capacity) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result =
            SSL_read_ex(ssl_, buffer + filled, static_cast<std::size_t>(capacity - filled), &got);
        if (result == 1) {
            filled += static_cast<int>(got);
            continue;
        }
        const int sslError = SSL_get_error(ssl_, result);
        if (sslError == SSL_ERROR_ZERO_RETURN) {
            peerClosedCleanly_ = true;
            // Answered at once: vsftpd holds a data connection open until ours comes.
            Shutdown();
        } else if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) {
            FailFromLibrary(sslError);
        }
        break;
    }
    Flush(); // a key update's answer, an alert
    return filled;
}

bool TlsChannel::HasBufferedPlaintext() const {
    if (!established_ || failed_ || peerClosedCleanly_) return false;
    // Receive stops short of its capacity only once the memory BIO is empty: what is left
    // there, or decrypted in the library, is what no socket event will announce.
    return SSL_pending(ssl_) > 0 || BIO_ctrl_pending(incoming_) > 0;
}

int TlsChannel::Send(const char* buffer, int length) {
    if (!established_ || failed_ || shutdownSent_ || length <= 0) return 0;
    if (!Flush()) return 0;
    int taken = 0;
    while (taken < length) {
        const int piece = std::min(length - taken, kMaxPlaintextPerWrite);
        ERR_clear_error();
        std::size_t written = 0;
        const int result =
            SSL_write_ex(ssl_, buffer + taken, static_cast<std::size_t>(piece), &written);
        if (result != 1) {
            FailFromLibrary(SSL_get_error(ssl_, result));
            break;
        }
        taken += static_cast<int>(written);
        if (!Flush()) break;
    }
    return taken;
}

bool TlsChannel::Flush() {
    if (ssl_ == nullptr) return true;
    TakeCiphertextOut();
    while (outboxStart_ < outbox_.size()) {
        const auto length =
            static_cast<int>(std::min(outbox_.size() - outboxStart_, kMaxSocketWrite));
        socket_.LastError = 0;
        const int sent = socket_.Send(outbox_.data() + outboxStart_, length);
        if (sent <= 0) {
            // Once the server has closed, what we still had to say has no reader.
            if (socket_.LastError != 0 && !socketClosed_) FailFromSocket();
            return false;
        }
        outboxStart_ += static_cast<std::size_t>(sent);
    }
    outbox_.clear();
    outboxStart_ = 0;
    return true;
}

void TlsChannel::SocketClosed() {
    if (ssl_ == nullptr || socketClosed_) return;
    Pull();
    socketClosed_ = true;
    // From here an empty BIO is the end of the stream, no longer "wait for more".
    BIO_set_mem_eof_return(incoming_, 0);
    if (handshaking_ && !failed_) Handshake();
}

void TlsChannel::Shutdown() {
    if (!established_ || failed_ || shutdownSent_) return;
    shutdownSent_ = true;
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
    Flush();
}

std::string TlsChannel::VersionText() const {
    return established_ ? SSL_get_version(ssl_) : std::string();
}

std::string TlsChannel::CipherText() const {
    const SSL_CIPHER* cipher = established_ ? SSL_get_current_cipher(ssl_) : nullptr;
    if (cipher == nullptr) return {};
    const char* name = SSL_CIPHER_standard_name(cipher);
    return name != nullptr ? name : SSL_CIPHER_get_name(cipher);
}

bool TlsChannel::SessionReused() const {
    return established_ && SSL_session_reused(ssl_) == 1;
}

bool TlsChannel::Pull() {
    if (socketClosed_) return true;
    while (BIO_ctrl_pending(incoming_) < kMaxBufferedCiphertext) {
        socket_.LastError = 0;
        const int received = socket_.Receive(chunk_.get(), kChunkSize);
        if (received <= 0) {
            if (socket_.LastError == 0) return true;
            FailFromSocket();
            return false;
        }
        if (BIO_write(incoming_, chunk_.get(), received) != received) {
            Fail("out of memory");
            return false;
        }
    }
    return true;
}

void TlsChannel::TakeCiphertextOut() {
    const std::size_t pending = BIO_ctrl_pending(outgoing_);
    if (pending == 0) return;
    if (outboxStart_ == outbox_.size()) {
        outbox_.clear();
        outboxStart_ = 0;
    } else if (outboxStart_ > outbox_.size() / 2) {
        outbox_.erase(0, outboxStart_);
        outboxStart_ = 0;
    }
    const std::size_t old = outbox_.size();
    outbox_.resize(old + pending);
    const int read = BIO_read(outgoing_, outbox_.data() + old, static_cast<int>(pending));
    outbox_.resize(old + static_cast<std::size_t>(std::max(read, 0)));
}

void TlsChannel::TakeCertificate() {
    const X509* peer = SSL_get0_peer_certificate(ssl_);
    certificate_ = tls::DescribeCertificate(peer);
    std::vector<int> problems = verifyProblems_;
    // A resumed session brings the verdict of its first handshake, not the problems.
    const long result = SSL_get_verify_result(ssl_);
    if (problems.empty() && result != X509_V_OK) problems.push_back(static_cast<int>(result));
    certificate_.Problem = tls::JoinProblems(problems);
    if (peer == nullptr)
        certificate_.Problem = "the server sent no certificate";
    else if (hostMissing_ && certificate_.Problem.empty())
        certificate_.Problem = "no host name to check the certificate against";
    certificate_.Verified = certificate_.Problem.empty();
}

std::string TlsChannel::Prefix() const {
    return established_ ? "TLS connection failed" : "TLS handshake failed";
}

void TlsChannel::Fail(const std::string& why) {
    if (failed_) return; // the first cause is the one to tell
    failed_ = true;
    errorText_ = Prefix() + ": " + why;
}

void TlsChannel::FailFromSocket() {
    Fail(SocketErrorText(socket_.LastError));
}

void TlsChannel::FailFromLibrary(int sslError) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    const int reason = ERR_GET_REASON(code);
    const bool fromSsl = code != 0 && ERR_GET_LIB(code) == ERR_LIB_SSL;
    const bool ended = sslError == SSL_ERROR_ZERO_RETURN ||
                       (sslError == SSL_ERROR_SYSCALL && code == 0) ||
                       (fromSsl && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING);
    if (ended && established_)
        return Fail("the server closed the connection without close_notify "
                    "(the data may be incomplete)");
    if (ended) return Fail("the server closed the connection");
    if (fromSsl && NotTls(reason)) {
        const char* text = ERR_reason_error_string(code);
        return Fail(std::string("the server's answer is not TLS (") +
                    (text != nullptr ? text : "unexpected data") + ")");
    }
    if (code != 0) {
        const char* text = ERR_reason_error_string(code);
        if (text != nullptr) return Fail(text);
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        return Fail(buffer);
    }
    Fail("OpenSSL error " + std::to_string(sslError));
}
