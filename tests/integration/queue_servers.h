#pragma once
// The real servers as the transfer queue sees them: a ConnectionProfile per account, a
// connection driven one operation at a time, and a directory of the test's own on the
// server and locally.

#include "queue/connection_profile.h"
#include "queue/ftp_connection.h"
#include "tests/integration/transfer_fixture.h"

#include <memory>

namespace tern::test {

// The profile the window would give a further connection to this account: the test
// servers' self-signed certificate accepted by its fingerprint, as a user accepts it.
inline ConnectionProfile ProfileOf(const ServerAccount& account, bool passive = true) {
    ConnectionProfile profile;
    profile.Host = account.Host;
    profile.Port = static_cast<std::uint16_t>(std::stoi(Env(account.Port).value_or("0")));
    profile.User = Resolve(account.User);
    profile.Password = Resolve(account.Password);
    profile.Encryption = account.Encryption;
    profile.Passive = passive;
    if (account.Encryption != FtpEncryption::Plain)
        profile.AcceptedCertificateSha256 = Env("TERN_TLS_CERT_SHA256").value_or("");
    if (std::optional<std::string> unit = Env("TERN_TEST_TRANSFER_UNIT"))
        profile.TransferUnit = std::stoi(*unit);
    return profile;
}

// vsftpd's plain instance that takes two sessions from one address.
inline ServerAccount LimitedVsftpd() {
    return {"vsftpd_limited",        "TERN_VSFTPD_LIMITED_PORT", "$TERN_VSFTPD_USER",
            "$TERN_VSFTPD_PASSWORD", "TERN_VSFTPD_LIMITED_ROOT", "",
            "TERN_VSFTPD_USER"};
}

struct Outcome {
    bool Ended = false; // OnDone came
    bool Ok = false;
    ConnectionError Error = ConnectionError::None;
    std::string Text;
};

// One connection and everything it said.
struct DrivenConnection {
    explicit DrivenConnection(std::unique_ptr<RemoteConnection> connection)
        : Connection(std::move(connection)) {
        Connection->OnDone = [this](bool ok, ConnectionError error, const std::string& text) {
            ++DoneCount;
            Last = {true, ok, error, text};
        };
        Connection->OnSessionEnded = [this](ConnectionError error, const std::string&) {
            Ended = error;
            ++EndCount;
        };
        Connection->OnLog = [this](const std::string& line) { Log.push_back(line); };
    }
    DrivenConnection() : DrivenConnection(std::make_unique<FtpConnection>()) {}

    // Starts an operation and waits for its end.
    Outcome Run(const std::function<void(RemoteConnection&)>& start,
                int timeoutMs = kRealServerWaitMs) {
        const int before = DoneCount;
        Last = {};
        start(*Connection);
        WaitFor([&] { return DoneCount > before; }, timeoutMs);
        return Last;
    }

    bool Logged(const std::string& start) const {
        return std::any_of(Log.begin(), Log.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    std::unique_ptr<RemoteConnection> Connection;
    Outcome Last;
    int DoneCount = 0;
    int EndCount = 0;
    std::optional<ConnectionError> Ended;
    std::vector<std::string> Log;
};

inline std::string Describe(const Outcome& outcome) {
    return (outcome.Ended ? (outcome.Ok ? "ok" : "failed") : std::string("no end")) + " kind " +
           std::to_string(int(outcome.Error)) + ": " + outcome.Text;
}

// A directory of the test's own below the account's writable place on the server, its
// remote path (relative to the login directory) and a local one.
struct Workspace {
    Workspace(const ServerAccount& account, const std::string& tag) : Account(account) {
        std::string name = tag + "-" + account.Label;
        Remote = (account.WritableDir.empty() ? "" : account.WritableDir + "/") + "q-" + name;
        OnServer = fs::path(*Env(account.Home)) / account.WritableDir / ("q-" + name);
        fs::remove_all(OnServer);
        fs::create_directories(OnServer);
        HandOver(account, OnServer);
        Local = fs::temp_directory_path() / ("tern-q-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(Local);
        fs::create_directories(Local);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(Local, ignored);
        fs::remove_all(OnServer, ignored);
    }
    // A file or directory on the server, owned so that the server may change it.
    void Put(const std::string& relative, const std::string& content) {
        fs::path path = OnServer / relative;
        for (fs::path dir = path.parent_path(); dir != OnServer; dir = dir.parent_path())
            if (fs::create_directories(dir)) HandOver(Account, dir);
        fs::create_directories(path.parent_path());
        WriteFile(path, content);
        HandOver(Account, path);
    }
    void PutDirectory(const std::string& relative) {
        fs::create_directories(OnServer / relative);
        for (fs::path dir = OnServer / relative; dir != OnServer; dir = dir.parent_path())
            HandOver(Account, dir);
    }

    ServerAccount Account;
    std::string Remote;
    fs::path OnServer;
    fs::path Local;
};

} // namespace tern::test
