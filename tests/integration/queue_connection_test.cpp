// FtpConnection against the real servers: one end per operation, entries as the queue
// reads them, files byte for byte, the kinds of refusal the queue acts on, and a
// component lent by its owner given back with the owner's events.

#include "tests/integration/queue_servers.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace tern::test {
namespace {

// Puts the plain variants first and the TLS ones after them, so the same test body runs over both
// kinds of session.
std::vector<TransferVariant> ConnectionVariants() {
    std::vector<TransferVariant> variants = TransferVariants();
    for (const TransferVariant& variant : TlsTransferVariants())
        variants.push_back(variant);
    return variants;
}

class QueueConnection : public ::testing::TestWithParam<TransferVariant> {};

// One session runs through the whole sequence, so each step depends on the state left by the one
// before. The steps whose failure would make later checks meaningless use ASSERT, the others
// EXPECT.
TEST_P(QueueConnection, OpensListsMovesFilesAndCloses) {
    const ServerAccount& account = GetParam().Account;
    REQUIRE_SERVER(account);
    // The "conn-" prefix matters further down, where the directory reported after the CWD has to
    // contain "/q-conn-". The last letter keeps passive and active runs apart.
    Workspace ws(account, std::string("conn-") + (GetParam().Passive ? "p" : "a"));
    // 200 * 1024 + 3 is 204803 bytes, an odd length that does not end on a 1 KiB boundary. The
    // listing, the progress reports and the downloaded file are all held to it.
    const std::string content = RandomBytes(200 * 1024 + 3, 7);
    ws.Put("data.bin", content);
    ws.PutDirectory("sub dir");

    DrivenConnection driven;
    // Starting at -1 means that a progress callback that never ran fails the comparison after the
    // download.
    std::int64_t progressBytes = -1, progressTotal = -1;
    driven.Connection->OnProgress = [&](std::int64_t bytes, std::int64_t total) {
        progressBytes = bytes;
        progressTotal = total;
    };
    RemoteConnection& connection = *driven.Connection;
    Outcome opened =
        driven.Run([&](RemoteConnection& c) { c.Open(ProfileOf(account, GetParam().Passive)); });
    ASSERT_TRUE(opened.Ok) << Describe(opened) << ::testing::PrintToString(driven.Log);
    EXPECT_TRUE(connection.IsOpen());
    EXPECT_FALSE(connection.IsBusy());
    const std::string home = connection.CurrentDirectory();
    // rfind with position 0 can match only at the very start, so this tests that the path is
    // absolute.
    EXPECT_EQ(home.rfind("/", 0), 0u) << home;

    // The server's own name for where a CWD led, as a link loop is told by.
    ASSERT_TRUE(driven.Run([&](RemoteConnection& c) { c.ChangeDirectory(ws.Remote); }).Ok);
    const std::string inside = connection.CurrentDirectory();
    EXPECT_EQ(inside.rfind("/", 0), 0u) << inside;
    EXPECT_NE(inside.find("/q-conn-"), std::string::npos) << inside;
    Outcome listed = driven.Run([](RemoteConnection& c) { c.List(); });
    ASSERT_TRUE(listed.Ok) << Describe(listed);
    // Listing must not move the session or change the name it reports for its directory.
    EXPECT_EQ(connection.CurrentDirectory(), inside);
    // Exactly the two items put there above. An entry for "." or "..", or a name split at the
    // blank in "sub dir", would break this count or the name check in the loop.
    ASSERT_EQ(connection.Entries().size(), 2u);
    for (const RemoteEntry& entry : connection.Entries()) {
        SCOPED_TRACE(entry.Name);
        if (entry.Name == "data.bin") {
            EXPECT_FALSE(entry.IsDir);
            EXPECT_EQ(entry.Size, static_cast<std::int64_t>(content.size()));
            EXPECT_FALSE(entry.Date.empty());
        } else {
            EXPECT_EQ(entry.Name, "sub dir");
            EXPECT_TRUE(entry.IsDir);
        }
    }

    Outcome down = driven.Run([&](RemoteConnection& c) {
        // The last argument is the size known from the listing. The later calls that have none to
        // give pass -1.
        c.Download("data.bin", (ws.Local / "data.bin").string(), false,
                   static_cast<std::int64_t>(content.size()));
    });
    ASSERT_TRUE(down.Ok) << Describe(down);
    EXPECT_FALSE(driven.Logged("SIZE ")) << "the listed size spares asking";
    EXPECT_EQ(ReadFile(ws.Local / "data.bin"), content);
    // A finished download must leave nothing behind under the ".filepart" name.
    EXPECT_FALSE(fs::exists(ws.Local / "data.bin.filepart"));
    // Each report overwrites the one before, so these are the values of the last one: 204803 of
    // 204803.
    EXPECT_EQ(progressBytes, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(progressTotal, static_cast<std::int64_t>(content.size()));

    const std::string upload = RandomBytes(70 * 1024 + 1, 8);
    WriteFile(ws.Local / "up.bin", upload);
    Outcome up = driven.Run([&](RemoteConnection& c) {
        c.Upload((ws.Local / "up.bin").string(), "up.bin", false, -1);
    });
    ASSERT_TRUE(up.Ok) << Describe(up);
    // Read from the server's directory on disk and not through the connection, so the upload is
    // not checked by the code that made it. The relative name "up.bin" lands there because the
    // session is still in ws.Remote.
    EXPECT_EQ(ReadFile(ws.OnServer / "up.bin"), upload);

    // Refusals of a running session: it goes on.
    Outcome noDir = driven.Run([](RemoteConnection& c) { c.ChangeDirectory("no-such-dir"); });
    EXPECT_FALSE(noDir.Ok);
    EXPECT_EQ(noDir.Error, ConnectionError::NotFound) << Describe(noDir);
    Outcome noFile = driven.Run([&](RemoteConnection& c) {
        c.Download("no-such.bin", (ws.Local / "no-such.bin").string(), false, -1);
    });
    EXPECT_FALSE(noFile.Ok);
    EXPECT_EQ(noFile.Error, ConnectionError::NotFound) << Describe(noFile);
    // Checked after both refusals, since neither a missing directory nor a missing file may end
    // the session.
    EXPECT_TRUE(connection.IsOpen());

    connection.Close();
    // Close is called directly, outside Run, and its completion is seen through Ended. The ASSERT
    // guards the dereference on the next line.
    ASSERT_TRUE(WaitFor([&] { return driven.Ended.has_value(); }, kRealServerWaitMs));
    EXPECT_EQ(*driven.Ended, ConnectionError::None);
    EXPECT_FALSE(connection.IsOpen());
    for (const std::string& line : driven.Log)
        EXPECT_EQ(line.find(Resolve(account.Password)), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Integration, QueueConnection, ::testing::ValuesIn(ConnectionVariants()),
                         VariantName);

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedPort() {
    // Port 0, left by the zero initialisation, makes the kernel pick a free port, which
    // getsockname then reads back. The socket is bound but never put to listen, and closing it
    // gives the port up. The result is in host byte order.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// One row of the refusal table: Change is applied to the profile built from Account before the
// session is opened with it.
struct RefusalCase {
    const char* Label;
    ServerAccount Account;
    std::function<void(ConnectionProfile&)> Change;
    ConnectionError Expected;
};

TEST(QueueConnectionRefusal, EachRefusalHasItsKindAndEndsTheSession) {
    // The accounts are picked by position, so reordering AllAccounts or TlsAccounts changes which
    // server a row runs against.
    const ServerAccount pyftpd = AllAccounts()[0];
    const ServerAccount vsftpd = AllAccounts()[2];
    const ServerAccount tls = TlsAccounts()[0];
    ServerAccount otherCertificate = tls;
    // Port holds the name of an environment variable, not a number. Only the port differs from the
    // TLS account, so the profile still comes from that account while the server behind the port
    // presents another certificate.
    otherCertificate.Port = "TERN_PYFTPD_TLS_OTHER_CERT_PORT";
    // A refused connect is expected as TooManyConnections, the same kind as a login over the
    // server's limit in the next test.
    const std::vector<RefusalCase> cases = {
        {"wrong password", pyftpd, [](ConnectionProfile& p) { p.Password = "wrong"; },
         ConnectionError::LoginRefused},
        {"wrong password", vsftpd, [](ConnectionProfile& p) { p.Password = "wrong"; },
         ConnectionError::LoginRefused},
        {"no password to give", pyftpd, [](ConnectionProfile& p) { p.Password.clear(); },
         ConnectionError::LoginRefused},
        {"self-signed, nothing accepted", tls,
         [](ConnectionProfile& p) { p.AcceptedCertificateSha256.clear(); },
         ConnectionError::Certificate},
        {"another certificate than the accepted one", otherCertificate, [](ConnectionProfile&) {},
         ConnectionError::Certificate},
        {"nothing listens", pyftpd, [](ConnectionProfile& p) { p.Port = ClosedPort(); },
         ConnectionError::TooManyConnections},
    };
    for (const RefusalCase& row : cases) {
        SCOPED_TRACE(std::string(row.Label) + " on " + row.Account.Label);
        // A server that is not configured skips only its own rows, unless TERN_REQUIRE_SERVERS is
        // set, which turns the gap into a failure. The "nothing listens" row needs its variable
        // too, although Change replaces the port.
        if (!Env(row.Account.Port)) {
            if (Env("TERN_REQUIRE_SERVERS")) ADD_FAILURE() << row.Account.Port << " is not set";
            continue;
        }
        ConnectionProfile profile = ProfileOf(row.Account);
        row.Change(profile);
        DrivenConnection driven;
        Outcome opened = driven.Run([&](RemoteConnection& c) { c.Open(profile); });
        EXPECT_FALSE(opened.Ok);
        EXPECT_EQ(opened.Error, row.Expected) << Describe(opened);
        EXPECT_FALSE(opened.Text.empty());
        EXPECT_FALSE(driven.Connection->IsOpen());
        // The end of the session may come after the outcome of Open, so it is waited for.
        // DoneCount is read afterwards, so that a second completion reported along with the end
        // would be counted.
        EXPECT_TRUE(WaitFor([&] { return driven.EndCount == 1; }, kRealServerWaitMs));
        EXPECT_EQ(driven.DoneCount, 1);
        // Searching for an empty string succeeds at position 0, so the row without a password
        // would fail this check for no reason.
        if (!profile.Password.empty()) {
            EXPECT_EQ(opened.Text.find(profile.Password), std::string::npos) << opened.Text;
        }
    }
}

TEST(QueueConnectionRefusal, ALoginBeyondTheServersLimitIsTooManyConnections) {
    const ServerAccount account = LimitedVsftpd();
    REQUIRE_SERVER(account);
    // Holding the sessions here keeps the first two logged in while the third tries. A connection
    // local to the loop would be destroyed on each pass and free its place.
    std::vector<std::unique_ptr<DrivenConnection>> sessions;
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(std::make_unique<DrivenConnection>());
        Outcome opened =
            sessions.back()->Run([&](RemoteConnection& c) { c.Open(ProfileOf(account)); });
        SCOPED_TRACE(i);
        // Passes 0 and 1 take the two places the server has; pass 2 is the one refused.
        if (i < 2) {
            EXPECT_TRUE(opened.Ok) << Describe(opened);
        } else {
            EXPECT_FALSE(opened.Ok);
            EXPECT_EQ(opened.Error, ConnectionError::TooManyConnections) << Describe(opened);
            EXPECT_NE(opened.Text.find("too many connections"), std::string::npos) << opened.Text;
        }
    }
    // Logged out before the next test, which counts on both places.
    for (const auto& session : sessions)
        session->Connection->Close();
    EXPECT_TRUE(WaitFor(
        [&] {
            // The refused third session counts as well: it must have reported its end like the two
            // that were closed.
            return std::all_of(sessions.begin(), sessions.end(),
                               [](const auto& s) { return s->EndCount > 0; });
        },
        kRealServerWaitMs));
}

TEST(QueueConnectionLent, RunsOnItsOwnersComponentAndGivesItsEventsBack) {
    const ServerAccount account = AllAccounts().at(2); // vsftpd_named
    REQUIRE_SERVER(account);
    Workspace ws(account, "lent");
    const std::string content = RandomBytes(90 * 1024 + 5, 11);
    ws.Put("data.bin", content);

    // The owner's component, every event heard by the owner.
    TOrcaFtp ftp;
    std::vector<std::string> heard;
    // Pointers to members let one loop hook every event that shares this signature. OnFtpInfo and
    // OnFtpError carry more arguments and are set separately below.
    const std::vector<std::pair<const char*, TNotifyEvent TOrcaFtp::*>> notifications = {
        {"OnFtpReady", &TOrcaFtp::OnFtpReady},
        {"OnLoggedIn", &TOrcaFtp::OnLoggedIn},
        {"OnDirectoryChanged", &TOrcaFtp::OnDirectoryChanged},
        {"OnDirectoryCreated", &TOrcaFtp::OnDirectoryCreated},
        {"OnDirectoryDeleted", &TOrcaFtp::OnDirectoryDeleted},
        {"OnFileDeleted", &TOrcaFtp::OnFileDeleted},
        {"OnFileReceived", &TOrcaFtp::OnFileReceived},
        {"OnFileStored", &TOrcaFtp::OnFileStored},
        {"OnListingDone", &TOrcaFtp::OnListingDone},
        {"OnFileRenamed", &TOrcaFtp::OnFileRenamed},
        {"OnFtpQuit", &TOrcaFtp::OnFtpQuit},
    };
    // The name is copied into each handler, because the handlers outlive the loop variables.
    for (const auto& [name, event] : notifications)
        ftp.*event = [&heard, name = std::string(name)](TOrcaSocket*) { heard.push_back(name); };
    ftp.OnFtpInfo = [&](TOrcaSocket*, FtpInfo, const std::string&) {
        heard.push_back("OnFtpInfo");
    };
    ftp.OnFtpError = [&](TOrcaSocket*, FtpError, const std::string&) {
        heard.push_back("OnFtpError");
    };
    const auto heardOf = [&](const std::string& name) {
        return std::find(heard.begin(), heard.end(), name) != heard.end();
    };
    const ConnectionProfile profile = ProfileOf(account);
    ftp.SetFtpServer(profile.Host);
    ftp.FtpPort = profile.Port;
    ftp.UserName = profile.User;
    ftp.UserPassword = profile.Password;
    ftp.Passive = true;
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(WaitFor([&] { return heardOf("OnLoggedIn"); }, kRealServerWaitMs));
    ftp.ListDirectory();
    ASSERT_TRUE(WaitFor([&] { return heardOf("OnListingDone"); }, kRealServerWaitMs));
    // Together with the LocalFile value set next, this is the owner's state that must survive the
    // loan.
    const std::string ownersDirectory = ftp.InitialDirectory;
    ftp.LocalFile = "owner's local";
    // Emptied right before the loan, so whatever is in the list afterwards was heard during it.
    heard.clear();

    // The component is already logged in, so no Open is needed: the connection must report itself
    // open at once, in the owner's directory.
    auto lent = std::make_unique<DrivenConnection>(std::make_unique<FtpConnection>(ftp));
    EXPECT_TRUE(lent->Connection->IsOpen());
    EXPECT_EQ(lent->Connection->CurrentDirectory(), ownersDirectory);
    ASSERT_TRUE(lent->Run([&](RemoteConnection& c) { c.ChangeDirectory(ws.Remote); }).Ok);
    Outcome listed = lent->Run([](RemoteConnection& c) { c.List(); });
    ASSERT_TRUE(listed.Ok) << Describe(listed);
    ASSERT_EQ(lent->Connection->Entries().size(), 1u);
    // The connection tracks its own directory. It moves to the workspace while the component's
    // InitialDirectory keeps the owner's value.
    EXPECT_NE(lent->Connection->CurrentDirectory(), ownersDirectory);
    EXPECT_EQ(ftp.InitialDirectory, ownersDirectory) << "the owner's name for its directory";
    Outcome down = lent->Run([&](RemoteConnection& c) {
        c.Download("data.bin", (ws.Local / "data.bin").string(), false, -1);
    });
    ASSERT_TRUE(down.Ok) << Describe(down);
    EXPECT_EQ(ReadFile(ws.Local / "data.bin"), content);
    // A CWD, a listing and a download have run by now, and none of their events may have reached
    // the owner's handlers.
    EXPECT_TRUE(heard.empty()) << "the owner heard " << ::testing::PrintToString(heard);

    // Destroying the borrower is what hands the component back, so this must come before the
    // owner's fields and events are checked.
    lent.reset();
    // The session goes on as the owner's, its fields as the owner left them.
    EXPECT_TRUE(ftp.Connected);
    EXPECT_EQ(ftp.InitialDirectory, ownersDirectory);
    EXPECT_EQ(ftp.LocalFile, "owner's local");
    ftp.ListDirectory();
    // The list was empty until now, so this name can appear only if the owner's handler is in
    // place again.
    ASSERT_TRUE(WaitFor([&] { return heardOf("OnListingDone"); }, kRealServerWaitMs));
    EXPECT_TRUE(heardOf("OnFtpReady"));
    EXPECT_TRUE(heardOf("OnFtpInfo"));
    ftp.Quit();
    EXPECT_TRUE(WaitFor([&] { return heardOf("OnFtpQuit"); }, kRealServerWaitMs));
}

} // namespace
} // namespace tern::test
