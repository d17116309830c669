#pragma once
// TlsChannel: the client side of TLS over one connected TOrcaSocket, for FTP over TLS
// (AUTH TLS on the control connection, PROT P data connections).
//
// The socket stays a plain byte pipe: the channel puts ciphertext through its Send and
// Receive and never blocks. It is driven from the socket's events on the thread that
// runs them, and owns nothing but its TLS state (the caller owns and closes the socket).
//
// How a connection uses it:
//   Begin(host[, &controlChannel])  once the socket is connected (for the control
//                                   connection: after the 234 reply to AUTH TLS, with
//                                   nothing of the server's read past that line)
//   Handshake()                     at once, then from OnRead and OnWrite until it
//                                   returns Done or Failed; OnClose: SocketClosed()
//   Certificate()                   after Done: ask the user before sending a password
//   Receive()                       OnRead: until it returns 0, on every connection,
//                                   uploads too (it takes the server's session tickets
//                                   and close_notify). Right after Done as well: the
//                                   handshake's last read may have brought data
//   Send()                          fewer bytes than offered = the socket is full: offer
//                                   the rest at OnWrite
//   Flush()                         OnWrite: pushes ciphertext still waiting
//   SocketClosed()                  OnClose: then Receive until 0 for the last bytes;
//                                   then PeerClosedCleanly() or Failed() tells the end
//   Shutdown()                      our close_notify (an upload's end). The server's
//                                   close_notify is answered by Receive itself
//
// Closing: once PeerClosedCleanly() (or OnClose) and Flush() is true, close the socket.
// An upload's data connection should wait for the server's close_notify before closing:
// closing with ciphertext unread (TLS 1.3 tickets) makes the system reset the connection,
// and vsftpd then loses the end of the file. vsftpd answers our close_notify with its own.
//
// Data connections resume the control connection's TLS session (vsftpd with
// require_ssl_reuse refuses a data connection that does not). With TLS 1.3 the session
// comes as tickets after the handshake, taken when the control channel next receives: a
// data connection opened after any reply that follows the handshake finds one.
//
// The certificate is verified against the system's trust store (SSL_CERT_FILE and
// SSL_CERT_DIR override it, as for every OpenSSL program) and the host name, but the
// handshake completes either way: the caller decides. TLS 1.2 at least; the server's
// renegotiation requests are refused. The channel's calls use the socket's Send and
// Receive and so change its LastError, as those do.
//
// Nothing here logs; plaintext and passwords never leave through this class but Receive.

#include "transport/tls_certificate.h"

#include <memory>
#include <string>
#include <vector>

class TOrcaSocket;
struct ssl_ctx_st;
struct ssl_st;
struct bio_st;
struct ssl_session_st;
struct x509_store_ctx_st;

class TlsChannel {
public:
    enum class Step { Done, Pending, Failed };

    explicit TlsChannel(TOrcaSocket& socket);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Starts a client handshake on the connected socket (call Handshake() next).
    // serverName: the host the user typed; sent as SNI when it is a name, and what the
    // certificate must name (a name or an IP literal). resumeFrom: the control
    // connection's channel, whose session a data connection resumes; it must outlive
    // only this call. Data channels that resume from it share its latest session: a new
    // ticket any of them receives replaces it. Calling Begin again starts afresh.
    void Begin(const std::string& serverName, const TlsChannel* resumeFrom = nullptr);

    // Drives the handshake: sends what is due, reads what came. Pending: call again on
    // the next OnRead or OnWrite. Done once established (and from then on). A stall is
    // the caller's time-out: the channel never waits.
    Step Handshake();
    bool Established() const { return established_; }

    // Decrypted bytes, up to capacity; 0 = nothing now (or the end: see PeerClosedCleanly
    // and Failed). It first takes from the socket what has come, so FD_READ is asked for
    // again. Stopping before it returns 0 is allowed: then HasBufferedPlaintext() says
    // whether more can be read without a socket event (none will announce it).
    int Receive(char* buffer, int capacity);
    bool HasBufferedPlaintext() const;

    // Plaintext bytes taken, up to length. Fewer (down to 0) when the socket is full: the
    // ciphertext of what was taken goes out first at the next Send or Flush (call Flush
    // from OnWrite) and the caller offers the rest again later.
    int Send(const char* buffer, int length);
    // True when no ciphertext waits to go out.
    bool Flush();

    // Call from OnClose: takes the last ciphertext and marks the end of the stream. A
    // handshake still running fails. Then Receive gives what is left and, at the end,
    // either PeerClosedCleanly() turns true or the channel fails: a TLS stream that
    // stops without close_notify may have been cut short, and never passes for the end.
    void SocketClosed();

    // Sends our close_notify (Flush() true: it has gone); Send takes nothing after it.
    void Shutdown();
    // The server's close_notify has arrived.
    bool PeerClosedCleanly() const { return peerClosedCleanly_; }

    bool Failed() const { return failed_; }
    // One line: "TLS handshake failed: ...", "TLS connection failed: ...".
    const std::string& ErrorText() const { return errorText_; }

    // After the handshake: "TLSv1.3", "TLS_AES_256_GCM_SHA384" (IANA names), whether the
    // session was resumed, and the server's certificate.
    std::string VersionText() const;
    std::string CipherText() const;
    bool SessionReused() const;
    const PeerCertificate& Certificate() const { return certificate_; }

private:
    struct SessionSlot;

    static ssl_ctx_st* SharedContext();
    static int KeepSession(ssl_st* ssl, ssl_session_st* session);
    static int NoteVerifyProblem(int ok, x509_store_ctx_st* store);

    void Reset();
    bool Pull();
    void TakeCiphertextOut();
    void TakeCertificate();
    std::string Prefix() const;
    void Fail(const std::string& why);
    void FailFromLibrary(int sslError);
    void FailFromSocket();

    TOrcaSocket& socket_;
    ssl_st* ssl_ = nullptr;
    bio_st* incoming_ = nullptr; // ciphertext from the socket, not yet decrypted
    bio_st* outgoing_ = nullptr; // ciphertext the library wrote, not yet in the outbox
    std::shared_ptr<SessionSlot> sessions_;
    std::string outbox_; // ciphertext the socket has not taken yet, from outboxStart_
    std::size_t outboxStart_ = 0;
    std::unique_ptr<char[]> chunk_;
    std::vector<int> verifyProblems_;
    PeerCertificate certificate_;
    std::string errorText_;
    bool established_ = false;
    bool handshaking_ = false;
    bool socketClosed_ = false;
    bool shutdownSent_ = false;
    bool peerClosedCleanly_ = false;
    bool failed_ = false;
    bool hostMissing_ = false;
};
