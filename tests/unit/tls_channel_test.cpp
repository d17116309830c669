// TlsChannel over a real TOrcaSocket, against an in-process OpenSSL server on loopback,
// driven from the socket's events the way the FTP engine drives it: handshake, data both
// ways, the end of the stream, the certificate's verdict, failures and session reuse.

#include "platform/sockets/wsa_errors.h"
#include "tests/support/event_wait.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tls_test_server.h"
#include "tests/support/wrapped_sockets_library.h"
#include "transport/orcasock.h"
#include "transport/tls_channel.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/ssl.h>
#include <random>
#include <regex>

namespace {

using namespace tern::test;
using Step = TlsChannel::Step;

// A ceiling for one wait, not a delay. It exceeds the 10 seconds for which the server of the
// five-mebibyte test waits for the client to stall, so a missing stall still ends in that test's
// own expectation.
constexpr int kWaitMs = 15000;

// One client connection. The socket's events call the channel as the engine will:
// Handshake until Done, then Receive on every read, Send/Flush on every write, and on
// the close SocketClosed followed by the last Receives.
class Client {
public:
    // resumeFrom is borrowed: the pointer is kept and handed to Begin only when the connection is
    // up, so that channel must live at least until then.
    explicit Client(std::string serverName, const TlsChannel* resumeFrom = nullptr)
        : serverName_(std::move(serverName)), resumeFrom_(resumeFrom) {}

    // The ASSERTs return from Connect alone and not from its caller, so a test still has to look
    // at State.
    void Connect(std::uint16_t port) {
        ASSERT_TRUE(Socket.InitWinsock());
        Socket.OnConnect = [this](TOrcaSocket* socket) {
            if (socket->LastError != 0) {
                State = Step::Failed;
                return;
            }
            Channel.Begin(serverName_, resumeFrom_);
            Advance();
        };
        // One event serves two phases: bytes feed the handshake while it is Pending and the data
        // stream afterwards. After a failure Read is called too, and gets 0 from Receive.
        Socket.OnRead = [this](TOrcaSocket*) { State == Step::Pending ? Advance() : Read(); };
        Socket.OnWrite = [this](TOrcaSocket*) {
            if (State == Step::Pending) return Advance();
            // Flush runs even when nothing is left in ToSend, because bytes the channel has taken
            // may still be waiting for the socket. SendMore then offers what the channel has not
            // taken yet.
            Channel.Flush();
            SendMore();
        };
        Socket.OnClose = [this](TOrcaSocket*) {
            // SocketClosed goes first, so that Failed() can already tell of a close during the
            // handshake. Without the check after it, State would stay Pending until the test's
            // wait ran out.
            Channel.SocketClosed();
            if (State == Step::Pending && Channel.Failed()) State = Step::Failed;
            if (State == Step::Done) Read();
            Closed = true;
        };
        Socket.CreateSocket();
        Socket.SetAddress("127.0.0.1");
        Socket.SetPort(port);
        Socket.BeginConnect();
        ASSERT_EQ(Socket.LastError, 0);
    }

    // Offered as soon as the handshake is done, the rest again from OnWrite.
    void Queue(std::string data) {
        ToSend += data;
        if (State == Step::Done) SendMore();
    }

    // Declared before Channel, which is built on it: members are destroyed in reverse order, so
    // the channel goes while its socket still exists.
    TOrcaSocket Socket;
    TlsChannel Channel{Socket};
    Step State = Step::Pending;
    std::string Received;
    bool Closed = false;
    std::string ToSend;
    std::size_t Sent = 0;
    // Stays true after the first Send that took nothing, even when sending goes on. It therefore
    // also limits OnStall to one call, which matters where the handler sets a promise: a second
    // set_value would throw.
    bool SendStalled = false;
    std::function<void()> OnStall;
    std::function<void()> OnReceived;
    int ReadCapacity = 64 * 1024;
    // False: one Receive per event, and the rest when HasBufferedPlaintext says so.
    bool DrainEachRead = true;
    // False: never Receive, as an upload's data connection might not.
    bool Reads = true;
    // Our close_notify once everything queued has been taken.
    bool ShutdownWhenSent = false;

private:
    void Advance() {
        State = Channel.Handshake();
        if (State != Step::Done) return;
        SendMore();
        Read(); // the handshake's last read may have brought data already
    }

    void Read() {
        if (!Reads) return;
        std::string buffer(static_cast<std::size_t>(ReadCapacity), '\0');
        const std::size_t before = Received.size();
        int n = 0;
        do {
            // Receive gives 0 when nothing is there at the moment and also after a failure, so 0
            // ends the loop and appends nothing.
            n = Channel.Receive(buffer.data(), ReadCapacity);
            Received.append(buffer.data(), static_cast<std::size_t>(n));
        } while (n > 0 && DrainEachRead);
        // Bytes already decrypted inside the channel cause no socket event, so without this posted
        // read they could lie there for good. With 1000-byte reads a record of 16 KiB needs 17 of
        // them.
        if (!DrainEachRead && Channel.HasBufferedPlaintext() && !readPosted_) {
            readPosted_ = true;
            QTimer::singleShot(0, &context_, [this] {
                // Cleared before Read, which may have to post the next one. The flag keeps at most
                // one waiting when socket events call Read in between.
                readPosted_ = false;
                Read();
            });
        }
        if (Received.size() != before && OnReceived) OnReceived();
    }

    void SendMore() {
        while (Sent < ToSend.size()) {
            const auto piece =
                static_cast<int>(std::min<std::size_t>(ToSend.size() - Sent, 1 << 18));
            const int taken = Channel.Send(ToSend.data() + Sent, piece);
            Sent += static_cast<std::size_t>(taken);
            // Nothing taken means the way out is full. The loop has to stop here, since only a
            // write event can tell that there is room; OnWrite then goes on from the same Sent.
            if (taken == 0) {
                if (!SendStalled && OnStall) OnStall();
                SendStalled = true;
                return;
            }
        }
        // Reached only when every queued byte has been taken, also when none was queued. Later
        // write events come here again, so Shutdown may be called more than once.
        if (ShutdownWhenSent) Channel.Shutdown();
    }

    std::string serverName_;
    const TlsChannel* resumeFrom_;
    QObject context_; // a posted read dies with the client
    bool readPosted_ = false;
};

// The certificates of every test. The authority is the only one the process trusts:
// SSL_CERT_FILE replaces the system's store for OpenSSL's default paths.
struct Identities {
    // QTemporaryDir deletes its directory when destroyed. The static in Ids() keeps it for the
    // life of the process, so the path in SSL_CERT_FILE stays good for whenever it is read.
    QTemporaryDir Dir;
    // Has to stand before Server and Expired: members are initialised in order of declaration, and
    // both are signed with it.
    TestIdentity Authority = MakeCertificate({"Tern Test Authority", {}, true});
    TestIdentity Server =
        MakeCertificate({"localhost", {"DNS:localhost", "IP:127.0.0.1"}}, &Authority);
    TestIdentity Expired =
        MakeCertificate({"localhost", {"DNS:localhost"}, false, -30, -1}, &Authority);
    TestIdentity SelfSigned = MakeCertificate({"localhost", {"DNS:localhost"}});
};

class TlsChannelTest : public ::testing::Test {
protected:
    // Made once per process: the process-wide TLS context reads SSL_CERT_FILE only once.
    static void SetUpTestSuite() { Ids(); }

    static const Identities& Ids() {
        // The lambda runs once, on the first call, which SetUpTestSuite makes before any test
        // opens a channel. Setting the variable later would be too late for a context that has
        // already read it.
        static const Identities identities = [] {
            Identities made;
            const std::string path = made.Dir.filePath("authority.pem").toStdString();
            std::ofstream(path) << made.Authority.CertificatePem;
            setenv("SSL_CERT_FILE", path.c_str(), 1);
            return made;
        }();
        return identities;
    }

    // Connects and waits until the handshake has ended one way or the other.
    static void Handshake(Client& client, const TlsTestServer& server) {
        client.Connect(server.Port());
        ASSERT_TRUE(WaitFor([&] { return client.State != Step::Pending; }, kWaitMs));
    }
};

// The same seed gives the same bytes in each run. Different seeds for the two directions make sure
// that an echoed upload cannot pass for the download.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

std::string Sha256Text(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex(':')
        .toUpper()
        .toStdString();
}

// A socket that takes at most a few hundred bytes a call: partial sends mid-record.
int SendAtMost700(platform::sockets::Socket s, const char* buffer, int length, int flags) {
    using platform::sockets::SendFn;
    // Real gives the function beneath the replacement, so the bytes do go out and its count is
    // returned. A full record of 16 KiB needs at least 24 calls.
    return WrappedSocketsLibrary::Real<SendFn>(platform::sockets::ordSend)(
        s, buffer, std::min(length, 700), flags);
}

int ReceiveReset(platform::sockets::Socket, char*, int, int) {
    using namespace platform::sockets;
    // Winsock reports a failed recv in two parts: the return value says only that it failed, and
    // the reason is read from the last error. Both have to be supplied here.
    WrappedSocketsLibrary::Real<WSASetLastErrorFn>(ordWSASetLastError)(WSAECONNRESET);
    return SOCKET_ERROR;
}

// The client queues its upload, stalls and lets the server start reading. The server then sends
// the download, and the client answers its last byte with Shutdown, which ends the server's
// ReadToEnd. Each row runs this whole exchange with other read or send sizes.
TEST_F(TlsChannelTest, FiveMebibytesEachWayArriveByteForByte) {
    struct Row {
        const char* Name;
        int ReadCapacity;
        bool DrainEachRead;
        bool PartialSends;
    };
    const Row rows[] = {
        {"reads drained on each event", 64 * 1024, true, false},
        // One read per event, the rest when HasBufferedPlaintext says so: small reads
        // leave decrypted bytes in the channel, a record's worth leaves records.
        {"one small read per event", 1000, false, false},
        {"one record's worth per event", 16 * 1024, false, false},
        {"the socket takes 700 bytes a call", 64 * 1024, true, true},
    };
    const std::string upload = RandomBytes(5 << 20, 1);
    const std::string download = RandomBytes(5 << 20, 2);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // A new library for each row, so a replaced send does not reach the next one. The scope
        // object is declared before the server and the client and is therefore destroyed after
        // both.
        auto library = std::make_shared<WrappedSocketsLibrary>();
        if (row.PartialSends) library->Replace(platform::sockets::ordSend, &SendAtMost700);
        ScopedSocketsLibrary scoped(library);

        // The server reads nothing until the client's socket is full, so that the rest of
        // the upload must wait for OnWrite.
        std::promise<void> stalled;
        std::future<void> clientStalled = stalled.get_future();
        std::string serverGot;
        bool serverSawCloseNotify = false;
        TlsTestServer::Options options;
        options.ReceiveBuffer = 64 * 1024;
        TlsTestServer server(
            Ids().Server,
            [&](TlsPeer& peer, int) {
                if (!peer.Handshake()) return;
                // The time limit keeps the handler from hanging when the client never stalls; the
                // test then goes on and the check of SendStalled reports it.
                clientStalled.wait_for(std::chrono::seconds(10));
                serverGot = peer.Read(upload.size());
                peer.Write(download);
                peer.ReadToEnd();
                serverSawCloseNotify = peer.SawCloseNotify();
            },
            options);

        Client client("localhost");
        client.ReadCapacity = row.ReadCapacity;
        client.DrainEachRead = row.DrainEachRead;
        client.OnStall = [&] { stalled.set_value(); };
        client.OnReceived = [&] {
            if (client.Received.size() == download.size()) client.Channel.Shutdown();
        };
        client.Queue(upload);
        Handshake(client, server);
        ASSERT_EQ(client.State, Step::Done) << client.Channel.ErrorText();
        // The handler's variables are written on the server's side; they are read here only after
        // Handled() says that it has finished.
        ASSERT_TRUE(WaitFor([&] { return server.Handled() == 1; }, kWaitMs));
        EXPECT_TRUE(client.SendStalled);
        EXPECT_EQ(serverGot.size(), upload.size());
        EXPECT_TRUE(serverGot == upload);
        EXPECT_EQ(client.Received.size(), download.size());
        EXPECT_TRUE(client.Received == download);
        EXPECT_TRUE(serverSawCloseNotify);
        EXPECT_FALSE(client.Channel.Failed()) << client.Channel.ErrorText();
        EXPECT_FALSE(client.Channel.HasBufferedPlaintext());
        // The server answers our close_notify with its own.
        ASSERT_TRUE(WaitFor([&] { return client.Closed; }, kWaitMs));
        EXPECT_TRUE(client.Channel.PeerClosedCleanly());
    }
}

TEST_F(TlsChannelTest, OnlyCloseNotifyEndsTheStreamCleanly) {
    struct Row {
        const char* Name;
        bool CloseNotify;
    };
    for (const Row& row : {Row{"close_notify", true}, Row{"bare FIN", false}}) {
        SCOPED_TRACE(row.Name);
        bool answered = false;
        TlsTestServer server(Ids().Server, [&](TlsPeer& peer, int) {
            if (!peer.Handshake()) return;
            peer.Write("last words");
            if (!row.CloseNotify) return peer.CloseTcp();
            // As vsftpd does: the connection stays until the client's close_notify.
            peer.CloseNotify();
            peer.ReadToEnd();
            answered = peer.SawCloseNotify();
        });
        Client client("localhost");
        Handshake(client, server);
        ASSERT_EQ(client.State, Step::Done) << client.Channel.ErrorText();
        ASSERT_TRUE(WaitFor([&] { return client.Closed && server.Handled() == 1; }, kWaitMs));
        EXPECT_EQ(client.Received, "last words"); // what came before the end is delivered
        EXPECT_EQ(client.Channel.PeerClosedCleanly(), row.CloseNotify);
        EXPECT_EQ(answered, row.CloseNotify);
        // An unclean end marks the channel as failed although the handshake was Done. State keeps
        // Done, as OnClose changes it only while Pending.
        EXPECT_EQ(client.Channel.Failed(), !row.CloseNotify);
        EXPECT_EQ(client.Channel.ErrorText(),
                  row.CloseNotify ? ""
                                  : "TLS connection failed: the server closed the connection "
                                    "without close_notify (the data may be incomplete)");
    }
}

// A bad certificate does not stop the handshake here: State is Done in each row, and the verdict
// is left in Certificate() for the caller to act on.
TEST_F(TlsChannelTest, CertificateIsDescribedAndJudgedForTheHostTyped) {
    struct Row {
        const char* Name;
        const TestIdentity& Identity;
        std::string ServerName;
        std::string Problem; // "" = verified
        // What the server was told in the SNI extension. TLS allows only host names there, so the
        // rows with an address expect it empty.
        std::string Sni;
    };
    const Row rows[] = {
        {"trusted, by name", Ids().Server, "localhost", "", "localhost"},
        {"trusted, by address: no SNI", Ids().Server, "127.0.0.1", "", ""},
        {"another name", Ids().Server, "ftp.example.net", "host name mismatch", "ftp.example.net"},
        {"another address", Ids().Server, "192.0.2.1", "IP address mismatch", ""},
        {"expired", Ids().Expired, "localhost", "certificate has expired", "localhost"},
        {"self-signed", Ids().SelfSigned, "localhost", "self-signed certificate", "localhost"},
        {"self-signed, another name", Ids().SelfSigned, "ftp.example.net",
         "self-signed certificate; host name mismatch", "ftp.example.net"},
    };
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::string sni;
        TlsTestServer server(row.Identity, [&](TlsPeer& peer, int) {
            if (peer.Handshake()) sni = peer.ServerName();
        });
        Client client(row.ServerName);
        Handshake(client, server);
        ASSERT_EQ(client.State, Step::Done) << client.Channel.ErrorText();
        ASSERT_TRUE(WaitFor([&] { return server.Handled() == 1; }, kWaitMs));
        const PeerCertificate& certificate = client.Channel.Certificate();
        EXPECT_EQ(certificate.Problem, row.Problem);
        EXPECT_EQ(certificate.Verified, row.Problem.empty());
        EXPECT_EQ(sni, row.Sni);
        EXPECT_TRUE(certificate.Der == row.Identity.Der);
        EXPECT_EQ(certificate.Sha256Fingerprint, Sha256Text(row.Identity.Der));
        EXPECT_EQ(certificate.Subject, "O=Tern Test, CN=localhost");
        EXPECT_EQ(certificate.Issuer, &row.Identity == &Ids().SelfSigned
                                          ? "O=Tern Test, CN=localhost"
                                          : "O=Tern Test, CN=Tern Test Authority");
        EXPECT_TRUE(std::regex_match(certificate.NotBefore, time)) << certificate.NotBefore;
        EXPECT_TRUE(std::regex_match(certificate.NotAfter, time)) << certificate.NotAfter;
        EXPECT_EQ(client.Channel.VersionText(), "TLSv1.3");
        EXPECT_EQ(client.Channel.CipherText().rfind("TLS_", 0), 0u) << client.Channel.CipherText();
    }
}

TEST_F(TlsChannelTest, AServerThatBreaksTheHandshakeFailsItWithOneClearLine) {
    struct Row {
        const char* Name;
        std::function<void(TlsPeer&)> Serve;
        std::string Error;
        bool ReadsReset = false;
    };
    const Row rows[] = {
        {"an FTP reply instead of a ServerHello",
         [](TlsPeer& peer) {
             peer.ReadRaw();
             // Read as a TLS record header, the text "500 A" has the characters "00" where the
             // version belongs, hence the wrong version number in the expected error.
             peer.WriteRaw("500 AUTH not understood\r\n");
         },
         "TLS handshake failed: the server's answer is not TLS (wrong version number)"},
        {"a close after the ClientHello",
         [](TlsPeer& peer) {
             // The ClientHello is read before the close: closing a TCP socket with unread data can
             // send a reset, and this row is about an orderly end.
             peer.ReadRaw();
             peer.CloseTcp();
         },
         "TLS handshake failed: the server closed the connection"},
        {"a close halfway through its ServerHello",
         [](TlsPeer& peer) {
             peer.ReadRaw();
             // The length 11 is given because the bytes contain zeros; a string made from the bare
             // literal would stop after three.
             peer.WriteRaw(std::string("\x16\x03\x03\x00\x40\x02\x00\x00\x3c\x03\x03", 11));
             peer.CloseTcp();
         },
         "TLS handshake failed: the server closed the connection"},
        // A reset as the sockets library reports it: the user's box says it in words,
        // without the socket error's number.
        {"a reset while its ServerHello comes",
         [](TlsPeer& peer) {
             peer.ReadRaw();
             // The bytes are there to wake the client: its replaced recv is called when something
             // arrives, and reports the reset instead of them.
             peer.WriteRaw(std::string("\x16\x03\x03\x00\x40\x02\x00\x00\x3c\x03\x03", 11));
         },
         "TLS handshake failed: the connection was reset", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        auto library = std::make_shared<WrappedSocketsLibrary>();
        if (row.ReadsReset) library->Replace(platform::sockets::ordRecv, &ReceiveReset);
        ScopedSocketsLibrary scoped(library);
        TlsTestServer server(Ids().Server, [&](TlsPeer& peer, int) { row.Serve(peer); });
        Client client("localhost");
        Handshake(client, server);
        EXPECT_EQ(client.State, Step::Failed);
        EXPECT_TRUE(client.Channel.Failed());
        EXPECT_FALSE(client.Channel.Established());
        EXPECT_EQ(client.Channel.ErrorText(), row.Error);
        char buffer[16];
        // A failed channel answers both calls with 0, just as an idle one may, so a caller has to
        // ask Failed() to tell them apart.
        EXPECT_EQ(client.Channel.Receive(buffer, sizeof buffer), 0);
        EXPECT_EQ(client.Channel.Send("x", 1), 0);
    }
}

TEST_F(TlsChannelTest, ServerRenegotiationIsRefused) {
    bool renegotiated = false;
    std::string serverError;
    TlsTestServer::Options options;
    // Renegotiation does not exist in TLS 1.3, so the server is held to 1.2 for it to be asked at
    // all.
    options.MaxVersion = TLS1_2_VERSION;
    TlsTestServer server(
        Ids().Server,
        [&](TlsPeer& peer, int) {
            if (!peer.Handshake() || !peer.RequestRenegotiation()) return;
            // Gives the client something to receive after the request; its OnReceived then queues
            // the hello that would show the server had got past the refusal.
            peer.Write("x");
            renegotiated = peer.Read(5) == "hello";
            serverError = peer.Error();
        },
        options);
    Client client("localhost");
    client.OnReceived = [&] { client.Queue("hello"); };
    Handshake(client, server);
    ASSERT_EQ(client.State, Step::Done) << client.Channel.ErrorText();
    ASSERT_TRUE(WaitFor([&] { return server.Handled() == 1; }, kWaitMs));
    EXPECT_FALSE(renegotiated);
    EXPECT_NE(serverError.find("no renegotiation"), std::string::npos) << serverError;
    EXPECT_EQ(client.Received, "x");
}

// Connection 0 is the control connection, 1 to 3 are data connections that name its channel as the
// one to resume from. All four meet one server object, since a session is of use only where it was
// issued.
TEST_F(TlsChannelTest, DataConnectionsResumeTheControlConnectionsSession) {
    struct Row {
        const char* Name;
        TlsTestServer::Options Options;
        const char* Version;
    };
    const Row rows[] = {
        {"TLS 1.3, tickets", {0, false, 0}, "TLSv1.3"},
        {"TLS 1.3, tickets the server keeps", {0, true, 0}, "TLSv1.3"},
        {"TLS 1.2, tickets", {TLS1_2_VERSION, false, 0}, "TLSv1.2"},
        {"TLS 1.2, session IDs", {TLS1_2_VERSION, true, 0}, "TLSv1.2"},
    };
    // A listing, then an upload that never reads (so takes no TLS 1.3 ticket of its own),
    // then a listing again; each ends without our close_notify, as a data connection may.
    const bool kUpload[] = {false, false, true, false};
    constexpr int kDataConnections = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        bool serverReused[1 + kDataConnections] = {};
        std::string uploaded;
        TlsTestServer server(
            Ids().Server,
            [&](TlsPeer& peer, int index) {
                if (!peer.Handshake()) return;
                serverReused[index] = peer.SessionReused();
                if (kUpload[index])
                    uploaded = peer.ReadToEnd();
                else
                    peer.Write(index == 0 ? "220 ready" : "listing");
            },
            row.Options);
        Client control("localhost");
        Handshake(control, server);
        ASSERT_EQ(control.State, Step::Done) << control.Channel.ErrorText();
        // The reply read after the handshake brings TLS 1.3's tickets with it.
        ASSERT_TRUE(WaitFor([&] { return control.Received == "220 ready"; }, kWaitMs));
        EXPECT_FALSE(control.Channel.SessionReused());
        EXPECT_EQ(control.Channel.VersionText(), row.Version);
        for (int i = 1; i <= kDataConnections; ++i) {
            SCOPED_TRACE("data connection " + std::to_string(i));
            Client data("localhost", &control.Channel);
            if (kUpload[i]) {
                // These have to be set before the handshake, as Advance sends and reads in the
                // moment it is done. ReadToEnd on the server returns at the end of the stream, so
                // the upload shuts its side once the four bytes are taken.
                data.Reads = false;
                data.ShutdownWhenSent = true;
                data.Queue("file");
            }
            Handshake(data, server);
            ASSERT_EQ(data.State, Step::Done) << data.Channel.ErrorText();
            // Waiting for i + 1 counts the control connection in, and keeps the connections one
            // after another, so that index on the server equals i here.
            ASSERT_TRUE(WaitFor([&] { return server.Handled() == i + 1; }, kWaitMs));
            if (kUpload[i])
                EXPECT_EQ(uploaded, "file");
            else
                ASSERT_TRUE(WaitFor([&] { return data.Received == "listing"; }, kWaitMs));
            EXPECT_TRUE(data.Channel.SessionReused());
            EXPECT_TRUE(serverReused[i]);
            // The verdict comes with the session: a resumed connection is as trusted.
            EXPECT_TRUE(data.Channel.Certificate().Verified) << data.Channel.Certificate().Problem;
            // A resumed handshake sends no certificate, so this one can only come from the session
            // taken over.
            EXPECT_TRUE(data.Channel.Certificate().Der == Ids().Server.Der);
        }
    }
}

} // namespace
