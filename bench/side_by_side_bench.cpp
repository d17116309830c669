// Several TOrcaFtp components in one process, on one thread, each moving its own file at
// the same time. bench/run_side_by_side_bench.sh runs it with one component and with two,
// beside the same work done by separate curl or lftp processes.
//
//   side_by_side_bench [--tls[=SHA256]] [--unit=BYTES] download|upload active|passive
//                      PORT USER PASSWORD REMOTE LOCAL [PORT USER PASSWORD REMOTE LOCAL]...
//
// Each group of five arguments is one component, logged in to 127.0.0.1:PORT. Once all
// have logged in, one queued call starts Retrieve or Store on every component in turn,
// so that all begin in the same pass of the event loop; each is timed from its call to
// its completion event. TransferUnit is BYTES, by default the window's own (256 KiB).
// Prints one line per component and one for the process:
//
//   component=I seconds=S bytes=N start=T0 end=T1 progress=P stall=G
//   wall=W cpu=C unit=U origin=E
//
// T0 and T1 count from the first call. G is the longest stretch in which the component
// reported no progress while another one was running (alone: at all), from its call to
// its completion event. W runs from the first call to the last completion, C is the
// process's user + sys seconds (getrusage) over it, E the wall clock at the first call
// (seconds since the epoch), to line up separate processes. Exit 0 when every transfer
// succeeded, else 1 with the reason on stderr. --tls as in transfer_bench: explicit TLS
// required, only the certificate of that SHA-256 fingerprint (or TERN_TLS_CERT_SHA256)
// taken.

#include "bench/process_usage.h"
#include "bench/tls_option.h"
#include "bench/window_transfer_unit.h"
#include "ftp/orca_ftp.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 15 * 60 * 1000;
constexpr int kQuitWaitMs = 2000;
constexpr int kArgsPerComponent = 5;
constexpr int kMaxComponents = 8;

int Usage() {
    std::fprintf(
        stderr,
        "usage: side_by_side_bench [--tls[=SHA256]] [--unit=BYTES] download|upload "
        "active|passive\n"
        "           PORT USER PASSWORD REMOTE LOCAL [PORT USER PASSWORD REMOTE LOCAL]...\n");
    return 2;
}

struct Component {
    TOrcaFtp Ftp;
    bool LoggedIn = false;
    bool Finished = false;
    bool Quit = false;
    double Start = 0;
    double End = 0;
    // Seconds from the first call of every progress event: kept whole, since a stall
    // is only known once the others' ends are.
    std::vector<double> Progress;
};

// The longest stretch between two of its marks (its call, its progress events, its
// completion) that overlaps the time another component was running, as that overlap.
double LongestStall(const std::vector<std::unique_ptr<Component>>& all, std::size_t self) {
    const Component& c = *all[self];
    std::vector<double> marks;
    marks.reserve(c.Progress.size() + 2);
    marks.push_back(c.Start);
    marks.insert(marks.end(), c.Progress.begin(), c.Progress.end());
    marks.push_back(c.End);
    double othersFrom = c.End;
    double othersTo = c.Start;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == self) continue;
        othersFrom = std::min(othersFrom, all[i]->Start);
        othersTo = std::max(othersTo, all[i]->End);
    }
    if (all.size() == 1) {
        othersFrom = c.Start;
        othersTo = c.End;
    }
    double longest = 0;
    for (std::size_t i = 1; i < marks.size(); ++i) {
        const double from = std::max(marks[i - 1], othersFrom);
        const double to = std::min(marks[i], othersTo);
        longest = std::max(longest, to - from);
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool tls = false;
    std::string fingerprint;
    int unit = kWindowTransferUnit;
    while (argc > 1 && std::string(argv[1]).starts_with("--")) {
        const std::string option = argv[1];
        --argc;
        ++argv;
        if (option.starts_with("--unit=")) {
            unit = std::atoi(option.c_str() + 7);
            if (unit <= 0) return Usage();
            continue;
        }
        if (!option.starts_with("--tls")) return Usage();
        const std::optional<std::string> taken = TlsFingerprintOption(option);
        if (!taken) {
            std::fprintf(stderr, "side_by_side_bench: --tls needs a fingerprint "
                                 "(--tls=SHA256 or TERN_TLS_CERT_SHA256)\n");
            return 2;
        }
        fingerprint = *taken;
        tls = true;
    }
    if (argc < 3 + kArgsPerComponent || (argc - 3) % kArgsPerComponent != 0) return Usage();
    const std::string direction = argv[1];
    const std::string mode = argv[2];
    const int count = (argc - 3) / kArgsPerComponent;
    if ((direction != "download" && direction != "upload") ||
        (mode != "active" && mode != "passive") || count > kMaxComponents)
        return Usage();
    const bool download = direction == "download";

    std::string failure;
    const auto fail = [&](std::size_t index, const std::string& why) {
        if (failure.empty()) failure = "component " + std::to_string(index) + ": " + why;
        app.quit();
    };

    std::vector<std::unique_ptr<Component>> components;
    Clock::time_point origin;
    const auto now = [&] { return std::chrono::duration<double>(Clock::now() - origin).count(); };
    std::size_t loggedIn = 0;
    std::size_t finished = 0;
    double cpuAtStart = 0;
    double cpuAtEnd = 0;
    double originEpoch = 0;
    bool transferring = false;

    const auto startAll = [&] {
        cpuAtStart = CpuSeconds();
        origin = Clock::now();
        originEpoch =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        transferring = true;
        for (auto& c : components) {
            c->Start = now();
            if (download)
                c->Ftp.Retrieve(false);
            else
                c->Ftp.Store(false);
        }
    };

    for (int i = 0; i < count; ++i) {
        char** group = argv + 3 + i * kArgsPerComponent;
        const int port = std::atoi(group[0]);
        if (port <= 0 || port > 65535) return Usage();
        auto component = std::make_unique<Component>();
        Component& c = *component;
        TOrcaFtp& ftp = c.Ftp;
        const std::size_t index = components.size();
        ftp.SetFtpServer("127.0.0.1");
        ftp.FtpPort = static_cast<std::uint16_t>(port);
        ftp.UserName = group[1];
        ftp.UserPassword = group[2];
        ftp.RemoteFile = group[3];
        ftp.LocalFile = group[4];
        ftp.TimeOutConnect = 10;
        ftp.Passive = mode == "passive";
        ftp.TransferUnit = unit;
        if (tls) {
            ftp.Encryption = FtpEncryption::RequireExplicit;
            ftp.OnFtpCertificate = [&fingerprint](TOrcaSocket*, const PeerCertificate& cert) {
                return cert.Sha256Fingerprint == fingerprint;
            };
        }
        ftp.OnFtpInfo = [&, index](TOrcaSocket*, FtpInfo info, const std::string&) {
            if (info == ftpiProgress && transferring) components[index]->Progress.push_back(now());
        };
        ftp.OnFtpError = [&, index](TOrcaSocket*, FtpError code, const std::string& addinfo) {
            fail(index, "error " + std::to_string(code) + " " + addinfo);
        };
        ftp.OnFtpQuit = [&, index](TOrcaSocket*) {
            Component& self = *components[index];
            self.Quit = true;
            if (!self.Finished) fail(index, "session ended");
            if (std::all_of(components.begin(), components.end(),
                            [](const auto& other) { return other->Quit; }))
                app.quit();
        };
        ftp.OnLoggedIn = [&, index](TOrcaSocket*) {
            Component& self = *components[index];
            if (!self.Ftp.Success()) return fail(index, "login failed");
            if (tls && !self.Ftp.Encrypted()) return fail(index, "logged in without TLS");
            self.LoggedIn = true;
            // Queued, so that every transfer starts outside a login's completion event.
            if (++loggedIn == components.size()) QTimer::singleShot(0, &app, startAll);
        };
        const auto done = [&, index](TOrcaSocket*) {
            Component& self = *components[index];
            self.End = now();
            self.Finished = true;
            if (!self.Ftp.Success()) return fail(index, "transfer failed");
            if (++finished == components.size()) {
                cpuAtEnd = CpuSeconds();
                app.quit();
            }
        };
        ftp.OnFileReceived = done;
        ftp.OnFileStored = done;
        components.push_back(std::move(component));
    }

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &app, [&] {
        std::string running;
        for (std::size_t i = 0; i < components.size(); ++i)
            if (!components[i]->Finished) running += ' ' + std::to_string(i);
        if (failure.empty()) failure = "no completion within the deadline:" + running;
        app.quit();
    });
    deadline.start(kDeadlineMs);

    for (std::size_t i = 0; i < components.size() && failure.empty(); ++i)
        if (!components[i]->Ftp.Connect()) fail(i, "connect failed");
    if (failure.empty()) app.exec();
    if (failure.empty() && finished != components.size()) failure = "not finished";
    if (!failure.empty()) {
        std::fprintf(stderr, "side_by_side_bench: %s\n", failure.c_str());
        return 1;
    }

    double first = components.front()->Start;
    double last = 0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Component& c = *components[i];
        first = std::min(first, c.Start);
        last = std::max(last, c.End);
        std::printf("component=%zu seconds=%.6f bytes=%lld start=%.6f end=%.6f progress=%zu "
                    "stall=%.6f\n",
                    i, c.End - c.Start, static_cast<long long>(c.Ftp.BytesTransferred), c.Start,
                    c.End, c.Progress.size(), LongestStall(components, i));
    }
    std::printf("wall=%.6f cpu=%.6f unit=%d origin=%.6f\n", last - first, cpuAtEnd - cpuAtStart,
                components.front()->Ftp.TransferUnit, originEpoch);
    std::fflush(stdout);

    for (auto& c : components) {
        c->Quit = false;
        c->Ftp.OnFtpError = nullptr;
        c->Ftp.Quit();
    }
    QTimer::singleShot(kQuitWaitMs, &app, [&] { app.quit(); });
    app.exec();
    return 0;
}
