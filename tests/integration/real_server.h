#pragma once
// The real servers that the test command starts on loopback (pyftpdlib, vsftpd
// and pure-ftpd), as accounts a test can log in to. Ports, users and home directories
// come from the TERN_* variables of tests/servers/start_servers.sh.

#include "ftp/orca_ftp.h"
#include "tests/support/event_wait.h"
#include "tests/support/ftp_event_log.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tern::test {

inline constexpr int kRealServerWaitMs = 30000; // one server serves every test at once

struct ServerAccount {
    std::string Label;       // names the test case: "pyftpdlib_named"
    std::string Port;        // the variable that holds the port
    std::string User;        // the variable that holds the user, or "anonymous"
    std::string Password;    // the variable that holds the password, or a literal for anonymous
    std::string Home;        // the variable that holds the login directory on disk
    std::string WritableDir; // below Home: where this account may create things ("" = Home)
    std::string SystemUser;  // the variable naming the owner files must have, "" when any
    FtpEncryption Encryption = FtpEncryption::Plain;
    std::string Host = "127.0.0.1"; // what the session connects to
    bool Ipv6() const { return Host.find(':') != std::string::npos; }
};

inline void PrintTo(const ServerAccount& account, std::ostream* os) {
    *os << account.Label;
}

inline std::vector<ServerAccount> AllAccounts() {
    return {
        {"pyftpdlib_named", "TERN_PYFTPD_PORT", "$TERN_FTP_USER", "$TERN_FTP_PASSWORD",
         "TERN_PYFTPD_ROOT", "", ""},
        {"pyftpdlib_anonymous", "TERN_PYFTPD_PORT", "anonymous", "guest@example.invalid",
         "TERN_PYFTPD_ANON_ROOT", "", ""},
        {"vsftpd_named", "TERN_VSFTPD_PORT", "$TERN_VSFTPD_USER", "$TERN_VSFTPD_PASSWORD",
         "TERN_VSFTPD_ROOT", "", "TERN_VSFTPD_USER"},
        {"vsftpd_anonymous", "TERN_VSFTPD_PORT", "anonymous", "guest@example.invalid",
         "TERN_VSFTPD_ANON_ROOT", "incoming", "ftp"},
        {"pureftpd_named", "TERN_PUREFTPD_PORT", "$TERN_PUREFTPD_USER", "$TERN_PUREFTPD_PASSWORD",
         "TERN_PUREFTPD_ROOT", "", "TERN_PUREFTPD_SYSTEM_USER"},
    };
}

// The plain servers again on ::1, where every data connection is EPSV or EPRT.
inline std::vector<ServerAccount> Ipv6Accounts() {
    return {
        {"pyftpdlib6_named", "TERN_PYFTPD6_PORT", "$TERN_FTP_USER", "$TERN_FTP_PASSWORD",
         "TERN_PYFTPD6_ROOT", "", "", FtpEncryption::Plain, "::1"},
        {"pyftpdlib6_anonymous", "TERN_PYFTPD6_PORT", "anonymous", "guest@example.invalid",
         "TERN_PYFTPD6_ANON_ROOT", "", "", FtpEncryption::Plain, "::1"},
        {"vsftpd6_named", "TERN_VSFTPD6_PORT", "$TERN_VSFTPD_USER", "$TERN_VSFTPD_PASSWORD",
         "TERN_VSFTPD6_ROOT", "", "TERN_VSFTPD_USER", FtpEncryption::Plain, "::1"},
        {"vsftpd6_anonymous", "TERN_VSFTPD6_PORT", "anonymous", "guest@example.invalid",
         "TERN_VSFTPD6_ANON_ROOT", "incoming", "ftp", FtpEncryption::Plain, "::1"},
    };
}

// The same servers over TLS: explicit (AUTH TLS) on each, implicit on vsftpd; each
// requires TLS for the login and the data.
inline std::vector<ServerAccount> TlsAccounts() {
    return {
        {"pyftpdlib_tls", "TERN_PYFTPD_TLS_PORT", "$TERN_FTP_USER", "$TERN_FTP_PASSWORD",
         "TERN_PYFTPD_TLS_ROOT", "", "", FtpEncryption::RequireExplicit},
        {"vsftpd_tls", "TERN_VSFTPD_TLS_PORT", "$TERN_VSFTPD_USER", "$TERN_VSFTPD_PASSWORD",
         "TERN_VSFTPD_TLS_ROOT", "", "TERN_VSFTPD_USER", FtpEncryption::ExplicitIfAvailable},
        {"vsftpd_implicit", "TERN_VSFTPD_IMPLICIT_PORT", "$TERN_VSFTPD_USER",
         "$TERN_VSFTPD_PASSWORD", "TERN_VSFTPD_IMPLICIT_ROOT", "", "TERN_VSFTPD_USER",
         FtpEncryption::Implicit},
        {"pureftpd_tls", "TERN_PUREFTPD_TLS_PORT", "$TERN_PUREFTPD_USER", "$TERN_PUREFTPD_PASSWORD",
         "TERN_PUREFTPD_TLS_ROOT", "", "TERN_PUREFTPD_SYSTEM_USER", FtpEncryption::RequireExplicit},
    };
}

inline std::optional<std::string> Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value != nullptr && *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

// "$NAME" reads the variable, anything else is taken as it stands.
inline std::string Resolve(const std::string& text) {
    return text.rfind('$', 0) == 0 ? Env(text.substr(1)).value_or("") : text;
}

// Gives a file or directory that the test made as root to the account's owner, so
// that a server which drops its privileges may change it.
inline void HandOver(const ServerAccount& account, const std::filesystem::path& path) {
    if (account.SystemUser.empty()) return;
    std::string user = account.SystemUser == "ftp" ? "ftp" : Resolve("$" + account.SystemUser);
    if (passwd* entry = getpwnam(user.c_str())) {
        // A link itself, not what it leads to: that may be nothing.
        ASSERT_EQ(lchown(path.c_str(), entry->pw_uid, entry->pw_gid), 0) << path;
    }
}

// Skips when the server is not running, unless the test command said both are up.
#define REQUIRE_SERVER(account)                                                                    \
    do {                                                                                           \
        if (!Env((account).Port)) {                                                                \
            if (Env("TERN_REQUIRE_SERVERS"))                                                       \
                FAIL() << (account).Port << " is not set although the servers should be up";       \
            GTEST_SKIP() << (account).Port << " is not set: start tests/servers/start_servers.sh"; \
        }                                                                                          \
    } while (false)

// The component with a hand on its data connection, to break it as a failing
// network would: the server sees a reset, the component no end of the data.
struct ProbedFtp : TOrcaFtp {
    void ResetDataConnection() {
        linger hard{1, 0};
        setsockopt(DataSocket->SocketHandle, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        DataSocket->CloseSocket();
        DataTls.reset(); // as a closed connection's channel goes with it
    }
};

struct RealSession {
    explicit RealSession(const ServerAccount& account) {
        Ftp.SetFtpServer(account.Host);
        Ftp.FtpPort = static_cast<std::uint16_t>(std::stoi(Env(account.Port).value_or("0")));
        Ftp.UserName = Resolve(account.User);
        Ftp.UserPassword = Resolve(account.Password);
        Ftp.TimeOutConnect = 10;
        Ftp.Encryption = account.Encryption;
        // The test servers' certificate is self-signed: it is taken by its fingerprint.
        Ftp.OnFtpCertificate = [](TOrcaSocket*, const PeerCertificate& certificate) {
            return certificate.Sha256Fingerprint == Env("TERN_TLS_CERT_SHA256").value_or("-");
        };
        // The same tests run again at the window's unit (tests/integration/CMakeLists.txt).
        if (std::optional<std::string> unit = Env("TERN_TEST_TRANSFER_UNIT"))
            Ftp.TransferUnit = std::stoi(*unit);
    }

    // Starts an operation and waits for the event that ends it; true when it came.
    bool Run(const std::function<void()>& start, const std::string& until,
             int timeoutMs = kRealServerWaitMs) {
        std::size_t before = Log.Lines.size();
        start();
        bool arrived = WaitFor(
            [&] {
                for (std::size_t i = before; i < Log.Lines.size(); ++i)
                    if (Log.Lines[i] == until || Log.Lines[i] == "quit") return true;
                return false;
            },
            timeoutMs);
        Since = {Log.Lines.begin() + static_cast<std::ptrdiff_t>(before), Log.Lines.end()};
        return arrived && std::find(Since.begin(), Since.end(), until) != Since.end();
    }

    ProbedFtp Ftp;
    FtpEventLog Log{Ftp};
    std::vector<std::string> Since; // the events of the last Run
};

} // namespace tern::test
