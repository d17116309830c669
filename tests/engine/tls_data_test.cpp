// FTP over TLS against the TLS test server, a conversation a test plays itself: when the
// data connection's handshake begins, and how a protected data stream must end.

#include "tests/engine/engine_session.h"
#include "tests/support/file_contents.h"
#include "tests/support/ftps_conversation.h"
#include "tests/support/test_certificates.h"

#include <algorithm>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace tern::test {
namespace {

namespace fs = std::filesystem;

// A client of an FTPS server, passive once logged in, taking the test certificate.
struct FtpsClient {
    explicit FtpsClient(std::uint16_t port) {
        Ftp.SetFtpServer("127.0.0.1");
        Ftp.FtpPort = port;
        Ftp.UserName = "tern";
        Ftp.UserPassword = "secret";
        Ftp.Encryption = FtpEncryption::RequireExplicit;
        Ftp.OnFtpCertificate = [](TOrcaSocket*, const PeerCertificate&) { return true; };
        dir = fs::temp_directory_path() /
              ("tern-tls-data-" + std::to_string(::getpid()) + "-" + std::to_string(port));
        fs::create_directories(dir);
    }
    ~FtpsClient() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Passive from here on (a login in passive mode would send PASV too).
    bool LogIn() {
        const bool in = Ftp.Connect() &&
                        WaitFor([&] { return Log.Has("LoggedIn") || Log.Has("quit"); }, kWaitMs) &&
                        Log.Has("LoggedIn");
        Ftp.Passive = true;
        return in;
    }
    bool Until(const std::string& event) {
        return WaitFor([&] { return Log.Has(event) || Log.Has("quit"); }, kWaitMs) &&
               Log.Has(event);
    }
    std::string Local(const std::string& name) const { return (dir / name).string(); }

    TOrcaFtp Ftp;
    FtpEventLog Log{Ftp};
    fs::path dir;
};

const TestIdentity& Identity() {
    static const TestIdentity identity =
        MakeCertificate({"localhost", {"DNS:localhost", "IP:127.0.0.1"}});
    return identity;
}

std::string Payload(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return data;
}

// Stock pyftpdlib drops a data connection whose TLS begins before the transfer command
// has come: the client's first TLS bytes must follow the command, so that when they
// arrive the command already waits on the control connection.
TEST(TlsData, HandshakeBeginsOnceTheTransferCommandIsOut) {
    struct Row {
        const char* Command;
        const char* TypeCommand;
    };
    const Row rows[] = {{"LIST", "TYPE A"}, {"RETR file.bin", "TYPE I"}, {"STOR up.bin", "TYPE I"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Command);
        std::atomic<int> controlFd{-1};
        std::atomic<bool> observed{false};
        std::atomic<bool> helloFirst{false};
        std::atomic<bool> dataDone{false};
        std::vector<std::string> problems;
        std::uint16_t port = 0;
        const std::string command = row.Command;
        TlsTestServer server(Identity(), [&](TlsPeer& peer, int index) {
            if (index == 1) {
                // The command is read only once this has looked: it waits unread.
                if (!peer.WaitReadable(5000)) return;
                pollfd control{controlFd, POLLIN, 0};
                helloFirst = ::poll(&control, 1, 0) != 1;
                observed = true;
                if (peer.Handshake()) {
                    if (command == "LIST")
                        peer.Write("-rw-r--r--   1 ftp ftp   10 Jan 01  2020 a.txt\r\n");
                    else if (command.rfind("RETR", 0) == 0)
                        peer.Write("0123456789");
                    else
                        peer.ReadToEnd();
                }
                dataDone = true;
                return;
            }
            FtpsConversation control(peer);
            controlFd = peer.Descriptor();
            if (control.LogIn() && (command != "LIST" || control.Expect("PWD", "257 \"/\"\r\n")) &&
                control.Expect(row.TypeCommand, "200 OK\r\n") && control.Passive(port) &&
                AwaitFlag(observed) &&
                control.Expect(command, command == "LIST" ? "150 Here it comes.\r\n"
                                                          : "150 Opening (10 bytes).\r\n") &&
                AwaitFlag(dataDone))
                control.Reply("226 Done.\r\n");
            problems = control.Problems();
        });
        port = server.Port();
        FtpsClient client(port);
        ASSERT_TRUE(client.LogIn()) << ::testing::PrintToString(client.Log.Lines);
        std::string completion = "ListingDone";
        if (command == "LIST") {
            client.Ftp.ListDirectory();
        } else if (command.rfind("RETR", 0) == 0) {
            client.Ftp.RemoteFile = "file.bin";
            client.Ftp.LocalFile = client.Local("file.bin");
            client.Ftp.Retrieve(false);
            completion = "FileReceived";
        } else {
            WriteFile(client.dir / "up.bin", "up");
            client.Ftp.RemoteFile = "up.bin";
            client.Ftp.LocalFile = client.Local("up.bin");
            client.Ftp.Store(false);
            completion = "FileStored";
        }
        ASSERT_TRUE(client.Until(completion)) << ::testing::PrintToString(client.Log.Lines);
        EXPECT_TRUE(observed);
        EXPECT_FALSE(helloFirst) << "TLS began before " << command;
        EXPECT_TRUE(client.Ftp.Success()) << ::testing::PrintToString(client.Log.Lines);
        client.Ftp.AbandonSession();
        WaitFor([&] { return server.Handled() >= 2; }, kWaitMs);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }
}

// A protected stream that stops without the server's close_notify may have been cut by
// anyone on the way: a listing then fails whole (half a directory passes for all of it),
// while a download is judged by the size its 1xx reply announced, its last bytes included.
TEST(TlsData, AStreamEndsCleanlyOnlyWithCloseNotify) {
    struct Row {
        const char* Name;
        bool Listing;
        bool CloseNotify;
        bool Succeeds;
    };
    const Row rows[] = {
        {"listing with close_notify", true, true, true},
        {"listing cut without it", true, false, false},
        {"download of the announced size, cut without it", false, false, true},
    };
    // Far more than the client reads per event at the default unit, so that the close
    // comes while records are still unread: the last of them arrive with the end.
    const std::string listing = [] {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "-rw-r--r--   1 ftp ftp   10 Jan 01  2020 f" + std::to_string(i) + ".txt\r\n";
        return text;
    }();
    const std::string content = Payload(1024 * 1024 + 333);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::atomic<bool> dataDone{false};
        std::vector<std::string> problems;
        std::uint16_t port = 0;
        TlsTestServer server(Identity(), [&](TlsPeer& peer, int index) {
            if (index == 1) {
                if (peer.Handshake()) {
                    peer.Write(row.Listing ? listing : content);
                    if (!row.CloseNotify) peer.CloseTcp();
                }
                dataDone = true;
                return;
            }
            FtpsConversation control(peer);
            const std::string announce = "150 Opening BINARY mode data connection (" +
                                         std::to_string(content.size()) + " bytes).\r\n";
            if (control.LogIn() &&
                (row.Listing
                     ? control.Expect("PWD", "257 \"/\"\r\n") &&
                           control.Expect("TYPE A", "200 OK\r\n") && control.Passive(port) &&
                           control.Expect("LIST", "150 Here it comes.\r\n")
                     : control.Expect("TYPE I", "200 OK\r\n") && control.Passive(port) &&
                           control.Expect("RETR file.bin", announce)) &&
                AwaitFlag(dataDone)) {
                control.Reply("226 Done.\r\n");
                control.ReadLine(); // until the client goes
            }
            problems = control.Problems();
        });
        port = server.Port();
        FtpsClient client(port);
        ASSERT_TRUE(client.LogIn()) << ::testing::PrintToString(client.Log.Lines);
        if (row.Listing) {
            client.Ftp.ListDirectory();
        } else {
            client.Ftp.RemoteFile = "file.bin";
            client.Ftp.LocalFile = client.Local("file.bin");
            client.Ftp.Retrieve(false);
        }
        ASSERT_TRUE(client.Until(row.Listing ? "ListingDone" : "FileReceived"))
            << ::testing::PrintToString(client.Log.Lines);
        EXPECT_EQ(client.Ftp.Success(), row.Succeeds) << ::testing::PrintToString(client.Log.Lines);
        EXPECT_TRUE(client.Ftp.Connected);
        if (row.Listing)
            EXPECT_EQ(client.Ftp.ListingLines.size(), row.Succeeds ? 2000u : 0u);
        else
            EXPECT_EQ(ReadFile(client.Local("file.bin")), content);
        const bool errorShown =
            std::any_of(client.Log.Lines.begin(), client.Log.Lines.end(),
                        [](const std::string& line) { return line.rfind("error 28 ", 0) == 0; });
        EXPECT_EQ(errorShown, !row.Succeeds) << ::testing::PrintToString(client.Log.Lines);
        client.Ftp.AbandonSession();
        WaitFor([&] { return server.Handled() >= 2; }, kWaitMs);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }
}

} // namespace
} // namespace tern::test
