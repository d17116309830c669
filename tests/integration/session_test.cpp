// Logging in and the simple commands against pyftpdlib and vsftpd, checked by the
// events and by what the server did on disk.

#include "tests/integration/real_server.h"

#include <fstream>

namespace tern::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Drives one RealSession per test through login, the directory and file commands and quit, for
// plain accounts over IPv4 and, for login only, IPv6. Each step goes through Run, which starts an
// operation, waits for its ending event and leaves just that step's events in Since, while Log
// keeps the whole session. Ending events come for refused operations too, so a step's outcome is
// read from Success() and from the disk. Tests reach the same directories twice: by server path
// over FTP and by Home on the local disk.
struct LoginVariant {
    ServerAccount Account;
    bool Passive;
    bool WithInitialDirectory;
};

std::vector<LoginVariant> LoginVariants() {
    std::vector<LoginVariant> variants;
    std::vector<ServerAccount> accounts = AllAccounts();
    for (const ServerAccount& account : Ipv6Accounts())
        accounts.push_back(account);
    for (const ServerAccount& account : accounts)
        for (bool passive : {false, true})
            for (bool initial : {false, true})
                variants.push_back({account, passive, initial});
    return variants;
}

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the struct's
// raw bytes.
void PrintTo(const LoginVariant& row, std::ostream* os) {
    *os << row.Account.Label;
}

class RealLogin : public ::testing::TestWithParam<LoginVariant> {};

TEST_P(RealLogin, LogsInDetectsUnixAndQuits) {
    const LoginVariant& variant = GetParam();
    // Has to come before the session and before Home is read: without a port the session would
    // fall back to port 0, and *Env(Home) needs a value.
    REQUIRE_SERVER(variant.Account);
    RealSession session(variant.Account);
    session.Ftp.Passive = variant.Passive;
    const bool v6 = variant.Account.Ipv6();
    Lines expected = {"info Connected " + variant.Account.Host, "sent USER " + session.Ftp.UserName,
                      "sent PASS ********", "sent SYST"};
    // The passive command goes out during login, after SYST and before any CWD; active mode adds
    // nothing here. The comparison is case-sensitive, so "Pasv" must match the log's spelling.
    if (variant.Passive) expected.push_back(v6 ? "sent EPSV" : "sent Pasv");
    if (variant.WithInitialDirectory) {
        // Relative, so it means the same on a chrooted and an unchrooted account.
        fs::path start = fs::path(*Env(variant.Account.Home)) / variant.Account.WritableDir /
                         ("start-" + variant.Account.Label + (variant.Passive ? "-p" : "-a"));
        // Label and mode keep parallel variants apart: vsftpd_anonymous in passive mode gets
        // Home/incoming/start-vsftpd_anonymous-p on disk and sends CWD
        // incoming/start-vsftpd_anonymous-p.
        fs::create_directories(start);
        HandOver(variant.Account, start);
        session.Ftp.InitialDirectory =
            (variant.Account.WritableDir.empty() ? "" : variant.Account.WritableDir + "/") +
            start.filename().string();
        expected.push_back("sent CWD " + session.Ftp.InitialDirectory);
    }
    expected.insert(expected.end(), {"info LoggedIn Logged in", "ready", "LoggedIn"});

    // A "quit" also ends the wait but makes Run return false, so a session that ends early fails
    // without using up the 30 seconds.
    ASSERT_TRUE(session.Run([&] { session.Ftp.Connect(); }, "LoggedIn"))
        << ::testing::PrintToString(session.Since);
    // Whole-list equality: an extra, missing or reordered event fails, not just a wrong one.
    EXPECT_EQ(session.Since, expected);
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_EQ(session.Ftp.ServerType, ftpstUNIX);
    // An EPSV reply carries only a port, a PASV reply an address and a port, hence the two fields.
    if (variant.Passive && v6) {
        EXPECT_NE(session.Ftp.ExtendedPassivePort.value_or(0), 0);
    } else if (variant.Passive) {
        ASSERT_TRUE(session.Ftp.PassiveReplyEndpoint.has_value());
        EXPECT_NE(session.Ftp.PassiveReplyEndpoint->Port, 0);
    }

    ASSERT_TRUE(session.Run([&] { session.Ftp.Quit(); }, "quit"));
    EXPECT_EQ(session.Since,
              (Lines{"sent QUIT", "info Disconnected Disconnected", "ready", "quit"}));
    EXPECT_FALSE(session.Ftp.Connected);
    EXPECT_FALSE(session.Ftp.Busy);
}

INSTANTIATE_TEST_SUITE_P(Integration, RealLogin, ::testing::ValuesIn(LoginVariants()),
                         [](const auto& info) {
                             // Test names must be unique within the suite, so both flags take
                             // part: "vsftpd6_named_passive_initialdir".
                             return info.param.Account.Label +
                                    (info.param.Passive ? "_passive" : "_active") +
                                    (info.param.WithInitialDirectory ? "_initialdir" : "");
                         });

class RealCommands : public ::testing::TestWithParam<ServerAccount> {};

// One walk through every simple command, each checked by its events and on disk.
TEST_P(RealCommands, MakeEnterRenameDeleteRemove) {
    const ServerAccount& account = GetParam();
    REQUIRE_SERVER(account);
    // For vsftpd_anonymous base is "incoming/" and disk is Home/incoming; with no WritableDir,
    // base is empty and names are relative to the login directory.
    const std::string base = account.WritableDir.empty() ? "" : account.WritableDir + "/";
    const fs::path disk = fs::path(*Env(account.Home)) / account.WritableDir;
    const std::string dir = "cmds-" + account.Label;
    // A directory left by an interrupted run would make MKD fail; removing a missing one is no
    // error.
    fs::remove_all(disk / dir);

    RealSession session(account);
    ASSERT_TRUE(session.Run([&] { session.Ftp.Connect(); }, "LoggedIn"));

    ASSERT_TRUE(session.Run([&] { session.Ftp.MakeDirectory(base + dir); }, "DirectoryCreated"));
    EXPECT_EQ(session.Since, (Lines{"sent MKD " + base + dir, "ready", "DirectoryCreated"}));
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_TRUE(fs::is_directory(disk / dir));

    ASSERT_TRUE(session.Run([&] { session.Ftp.ChangeDirectory(base + dir); }, "DirectoryChanged"));
    EXPECT_TRUE(session.Ftp.Success());
    // After a successful change InitialDirectory holds the path as it was passed in.
    EXPECT_EQ(session.Ftp.InitialDirectory, base + dir);

    // A refused CWD still ends with DirectoryChanged, so Run is true and only Success() tells the
    // failure. The session stays in the new directory, which the relative names below rely on.
    ASSERT_TRUE(
        session.Run([&] { session.Ftp.ChangeDirectory("no-such-dir"); }, "DirectoryChanged"));
    EXPECT_EQ(session.Since,
              (Lines{"sent CWD no-such-dir", "info CommandFailed", "ready", "DirectoryChanged"}));
    EXPECT_FALSE(session.Ftp.Success());
    EXPECT_TRUE(session.Ftp.Connected);

    { std::ofstream(disk / dir / "old name.txt") << "payload"; }
    // The block above has closed the stream, so the content is written out before the server
    // touches the file.
    HandOver(account, disk / dir / "old name.txt");
    ASSERT_TRUE(
        session.Run([&] { session.Ftp.Rename("old name.txt", "new name.txt"); }, "FileRenamed"));
    EXPECT_EQ(session.Since,
              (Lines{"sent RNFR old name.txt", "sent RNTO new name.txt", "ready", "FileRenamed"}));
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_TRUE(fs::exists(disk / dir / "new name.txt"));

    ASSERT_TRUE(session.Run([&] { session.Ftp.Rename("missing.txt", "x.txt"); }, "FileRenamed"));
    EXPECT_FALSE(session.Ftp.Success());

    ASSERT_TRUE(session.Run([&] { session.Ftp.DeleteFile("new name.txt"); }, "FileDeleted"));
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_FALSE(fs::exists(disk / dir / "new name.txt"));

    // The offset is taken before sending, so a "200" in an earlier reply cannot satisfy the wait.
    // A raw command raises no ending event, which is why Run is not used.
    std::size_t before = session.Log.Received.size();
    session.Ftp.SendCommand("NOOP");
    ASSERT_TRUE(
        WaitFor([&] { return session.Log.Received.find("200", before) != std::string::npos; },
                kRealServerWaitMs));
    // The reply to a raw command adds no event, so the sent line is still the last.
    EXPECT_EQ(session.Log.Lines.back(), "sent NOOP");

    // Up one level first, so the session no longer stands in the directory it removes. The name
    // then goes without base, since the parent is already WritableDir.
    ASSERT_TRUE(session.Run([&] { session.Ftp.ChangeDirectory(".."); }, "DirectoryChanged"));
    ASSERT_TRUE(session.Run([&] { session.Ftp.RemoveDirectory(dir); }, "DirectoryDeleted"));
    EXPECT_TRUE(session.Ftp.Success()) << ::testing::PrintToString(session.Since);
    EXPECT_FALSE(fs::exists(disk / dir));

    ASSERT_TRUE(session.Run([&] { session.Ftp.RemoveDirectory(dir); }, "DirectoryDeleted"));
    EXPECT_FALSE(session.Ftp.Success());

    ASSERT_TRUE(session.Run([&] { session.Ftp.Quit(); }, "quit"));
    // The refused CWD, rename and second removal above must show as failed commands, never as
    // "error" events.
    for (const std::string& line : session.Log.Lines)
        EXPECT_EQ(line.rfind("error", 0), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Integration, RealCommands, ::testing::ValuesIn(AllAccounts()),
                         [](const auto& info) { return info.param.Label; });

TEST(RealLoginFailure, WrongPasswordIsDeniedAndTheSessionEnds) {
    for (const ServerAccount& account : AllAccounts()) {
        // Anonymous logins are left out because they do not depend on a particular password. A
        // loop with continue lets the remaining accounts run when one server is not up.
        if (account.User == "anonymous" || !Env(account.Port)) continue;
        SCOPED_TRACE(account.Label);
        RealSession session(account);
        // Replaces the password the constructor resolved, so it must be set before Connect.
        session.Ftp.UserPassword = "wrong";
        // Here "quit" is the expected end: the component itself sends QUIT after the denial.
        ASSERT_TRUE(session.Run([&] { session.Ftp.Connect(); }, "quit"))
            << ::testing::PrintToString(session.Log.Lines);
        EXPECT_TRUE(session.Log.Has("error 27 Error"));
        EXPECT_TRUE(session.Log.Has("sent QUIT"));
        EXPECT_FALSE(session.Log.Has("LoggedIn"));
        EXPECT_FALSE(session.Ftp.Busy);
    }
}

} // namespace
} // namespace tern::test
