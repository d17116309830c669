// One download or upload through TOrcaFtp, headless, for bench/run_transfer_bench.sh,
// which runs it beside curl on the same file and server and prints the ratios.
//
//   transfer_bench [--tls[=SHA256]] PORT USER PASSWORD download|upload active|passive
//                  REMOTE LOCAL [UNIT]
//   transfer_bench --default-unit
//
// Logs in to 127.0.0.1:PORT, then times Retrieve or Store from the call to its
// completion event, UNIT bytes moved per receive or send (TransferUnit; the component's
// default without it). Prints "seconds=S bytes=N progress=P unit=U" on success, exit 0;
// anything else exits 1 with the reason on stderr. CPU time is measured by the
// caller over the whole process, as for the peer. --default-unit prints the component's
// default unit.
//
// --tls connects with explicit TLS required (AUTH TLS, PROT P: Encryption =
// RequireExplicit) and accepts only the certificate whose SHA-256 fingerprint
// ("AB:CD:...", as openssl x509 -fingerprint -sha256 prints it) is SHA256, or without
// it TERN_TLS_CERT_SHA256 (tests/servers/start_servers.sh). It then prints one more
// line, "tls=VERSION, CIPHER" (TlsSummary() of the control connection; the data
// connections resume its session).

#include "bench/tls_option.h"
#include "ftp/orca_ftp.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Far beyond any loopback transfer of a few GiB; ends a hung run.
constexpr int kDeadlineMs = 15 * 60 * 1000;
constexpr int kQuitWaitMs = 2000;

int Usage() {
    std::fprintf(stderr, "usage: transfer_bench [--tls[=SHA256]] PORT USER PASSWORD "
                         "download|upload active|passive REMOTE LOCAL [UNIT]\n"
                         "       transfer_bench --default-unit\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--default-unit") {
        std::printf("%d\n", TOrcaFtp::kDefaultTransferUnit);
        return 0;
    }
    // Explicit TLS, and the fingerprint of the one certificate taken.
    bool tls = false;
    std::string fingerprint;
    if (argc > 1 && std::string(argv[1]).starts_with("--tls")) {
        const std::optional<std::string> taken = TlsFingerprintOption(argv[1]);
        if (!taken) {
            std::fprintf(stderr, "transfer_bench: --tls needs a fingerprint "
                                 "(--tls=SHA256 or TERN_TLS_CERT_SHA256)\n");
            return 2;
        }
        fingerprint = *taken;
        tls = true;
        --argc;
        ++argv;
    }
    if (argc != 8 && argc != 9) return Usage();
    const int port = std::atoi(argv[1]);
    const int unit = argc == 9 ? std::atoi(argv[8]) : TOrcaFtp::kDefaultTransferUnit;
    const std::string direction = argv[4];
    const std::string mode = argv[5];
    if (port <= 0 || port > 65535 || (direction != "download" && direction != "upload") ||
        (mode != "active" && mode != "passive") || unit <= 0)
        return Usage();
    const bool download = direction == "download";

    TOrcaFtp ftp;
    ftp.SetFtpServer("127.0.0.1");
    ftp.FtpPort = static_cast<std::uint16_t>(port);
    ftp.UserName = argv[2];
    ftp.UserPassword = argv[3];
    ftp.TimeOutConnect = 10;
    ftp.Passive = mode == "passive";
    ftp.RemoteFile = argv[6];
    ftp.LocalFile = argv[7];
    ftp.TransferUnit = unit;
    if (tls) {
        ftp.Encryption = FtpEncryption::RequireExplicit;
        ftp.OnFtpCertificate = [&](TOrcaSocket*, const PeerCertificate& certificate) {
            return certificate.Sha256Fingerprint == fingerprint;
        };
    }

    // A user interface would do something per progress event; counting is the least.
    long long progress = 0;
    std::string failure;
    bool finished = false;
    std::chrono::steady_clock::time_point started;
    double seconds = 0;
    std::string tlsSummary;

    ftp.OnFtpInfo = [&](TOrcaSocket*, FtpInfo info, const std::string&) {
        if (info == ftpiProgress) ++progress;
    };
    ftp.OnFtpError = [&](TOrcaSocket*, FtpError code, const std::string& addinfo) {
        if (failure.empty()) failure = "error " + std::to_string(code) + " " + addinfo;
    };
    ftp.OnFtpQuit = [&](TOrcaSocket*) {
        if (!finished && failure.empty()) failure = "session ended";
        app.quit();
    };
    ftp.OnLoggedIn = [&](TOrcaSocket*) {
        if (!ftp.Success()) {
            failure = "login failed";
            app.quit();
            return;
        }
        if (tls) {
            if (!ftp.Encrypted()) {
                failure = "logged in without TLS";
                app.quit();
                return;
            }
            tlsSummary = ftp.TlsSummary();
        }
        // Queued, so that the operation starts outside the login's completion event.
        QTimer::singleShot(0, &app, [&] {
            started = std::chrono::steady_clock::now();
            if (download)
                ftp.Retrieve(false);
            else
                ftp.Store(false);
        });
    };
    const auto done = [&](TOrcaSocket*) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        finished = true;
        if (!ftp.Success() && failure.empty()) failure = "transfer failed";
        app.quit();
    };
    ftp.OnFileReceived = done;
    ftp.OnFileStored = done;

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &app, [&] {
        failure = "no completion within the deadline";
        app.quit();
    });
    deadline.start(kDeadlineMs);

    if (!ftp.Connect()) failure = "connect failed";
    if (failure.empty()) app.exec();
    if (!finished || !failure.empty()) {
        std::fprintf(stderr, "transfer_bench: %s\n",
                     failure.empty() ? "not finished" : failure.c_str());
        return 1;
    }
    std::printf("seconds=%.6f bytes=%lld progress=%lld unit=%d\n", seconds,
                static_cast<long long>(ftp.BytesTransferred), progress, ftp.TransferUnit);
    if (tls) std::printf("tls=%s\n", tlsSummary.c_str());
    std::fflush(stdout);

    // A polite end of the session; the server's answer is not waited for long.
    ftp.OnFtpQuit = [&](TOrcaSocket*) { app.quit(); };
    ftp.Quit();
    QTimer::singleShot(kQuitWaitMs, &app, [&] { app.quit(); });
    app.exec();
    return 0;
}
