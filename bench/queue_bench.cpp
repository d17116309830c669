// The transfer queue without a window: TransferQueue and TransferScheduler with their
// FtpConnection workers, moving one file or one tree as a button press of the window
// would queue it. bench/run_queue_bench.sh runs it beside lftp's mirror and pget and curl.
//
//   queue_bench [--workers=N] [--unit=BYTES] [--size=BYTES] download|upload file|tree
//               active|passive PORT USER PASSWORD REMOTE LOCAL
//
// Logs in to 127.0.0.1:PORT with up to N (1..10, default 4) connections of the queue's
// own; none is open before the item is queued, so their logins are part of the time, as
// a user's click meets them. REMOTE and LOCAL are absolute paths: a file, or a directory
// that the queue walks (downloads: REMOTE's entries into the directory LOCAL, which the
// queue makes; uploads: LOCAL's into REMOTE, likewise). A download of a file needs its
// size (--size), as the window's listing gives it: a large one is split over the
// connections. TransferUnit is BYTES, by default the window's (256 KiB). Times from
// queueing the item to the queue having no work left, and prints
//
//   seconds=S files=F bytes=B cpu=C cpu_per_file_ms=M rss_idle_kib=I rss_peak_kib=P
//   connections=K limit=L
//
// F files Done (directories left out), B their bytes; C the process's user + sys
// seconds (getrusage) over the same time, M that per file; I the resident size just
// before queueing, P the process's peak (ru_maxrss); K the most connections that were
// open at once, L the scheduler's limit at the end. Exit 0 when every item is Done;
// an item Failed or Skipped, an overwrite question or the deadline exit 1 with the
// reason and the last log lines on stderr.

#include "bench/process_usage.h"
#include "bench/queue_figures.h"
#include "bench/window_transfer_unit.h"
#include "queue/connection_profile.h"
#include "queue/ftp_connection.h"
#include "queue/transfer_queue.h"
#include "queue/transfer_scheduler.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 30 * 60 * 1000;
// How often the open connections are counted: the count changes only at logins.
constexpr int kSampleMs = 20;
constexpr std::size_t kLogLinesKept = 40;

int Usage() {
    std::fprintf(stderr, "usage: queue_bench [--workers=N] [--unit=BYTES] [--size=BYTES] "
                         "download|upload file|tree\n"
                         "           active|passive PORT USER PASSWORD REMOTE LOCAL\n");
    return 2;
}

// A positive number from "--name=VALUE", or -1.
long long OptionValue(const std::string& option, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    if (!option.starts_with(prefix)) return -1;
    char* end = nullptr;
    const long long value = std::strtoll(option.c_str() + prefix.size(), &end, 10);
    return end != nullptr && *end == '\0' && value > 0 ? value : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int workers = 4;
    int unit = kWindowTransferUnit;
    long long size = -1;
    while (argc > 1 && std::string(argv[1]).starts_with("--")) {
        const std::string option = argv[1];
        --argc;
        ++argv;
        if (const long long n = OptionValue(option, "workers"); n > 0)
            workers = static_cast<int>(std::min<long long>(n, 1000));
        else if (const long long u = OptionValue(option, "unit"); u > 0)
            unit = static_cast<int>(std::min<long long>(u, 1 << 30));
        else if (const long long s = OptionValue(option, "size"); s > 0)
            size = s;
        else
            return Usage();
    }
    if (argc != 9 || workers < ConnectionProfile::kMinConnections ||
        workers > ConnectionProfile::kMaxConnections)
        return Usage();
    const std::string direction = argv[1], kind = argv[2], mode = argv[3];
    const int port = std::atoi(argv[4]);
    const std::string remote = argv[7], local = argv[8];
    if ((direction != "download" && direction != "upload") || (kind != "file" && kind != "tree") ||
        (mode != "active" && mode != "passive") || port <= 0 || port > 65535 ||
        !remote.starts_with('/') || !local.starts_with('/'))
        return Usage();
    const bool download = direction == "download";
    if (download && kind == "file" && size < 0) return Usage();

    ConnectionProfile profile;
    profile.Host = "127.0.0.1";
    profile.Port = static_cast<std::uint16_t>(port);
    profile.User = argv[5];
    profile.Password = argv[6];
    profile.Passive = mode == "passive";
    profile.TransferUnit = unit;
    profile.MaxConnections = workers;

    TransferQueue queue;
    TransferScheduler scheduler(queue, [] { return std::make_unique<FtpConnection>(); });
    scheduler.SetProfile(profile);

    std::deque<std::string> logLines;
    scheduler.OnLog = [&](const std::string& line) {
        logLines.push_back(line);
        if (logLines.size() > kLogLinesKept) logLines.pop_front();
    };

    std::string failure;
    const auto fail = [&](const std::string& why) {
        if (failure.empty()) failure = why;
        app.quit();
    };
    scheduler.OnOverwriteQuestion = [&](const OverwriteQuestion& question) {
        fail("asked whether to overwrite " + question.Target);
    };

    Clock::time_point started, ended;
    double cpuAtStart = 0, cpu = 0;
    long rssIdle = 0;
    bool finished = false;
    int mostConnections = 0;
    const auto sample = [&] {
        mostConnections = std::max(mostConnections, scheduler.ConnectionCount());
    };
    // A scan of every item: only at the gathered changes (at most ten a second) and at
    // the end, so that the run's own checks stay out of its figures.
    const auto checkFailed = [&] {
        if (const std::string why = FirstFailure(queue); !why.empty()) fail(why);
    };
    const auto checkEnd = [&] {
        if (finished || !failure.empty() || queue.HasWork()) return;
        ended = Clock::now();
        cpu = CpuSeconds() - cpuAtStart;
        finished = true;
        app.quit();
    };
    // Every Done file or walked directory reaches OnItemFinished, a failure only OnChanged.
    scheduler.OnItemFinished = [&](const TransferItem&) {
        sample();
        checkEnd();
    };
    queue.OnChanged = [&](bool) {
        checkFailed();
        checkEnd();
    };

    QTimer sampler;
    sampler.callOnTimeout(sample);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &app,
                     [&] { fail("the queue did not finish within the deadline"); });

    QTimer::singleShot(0, &app, [&] {
        TransferItem item;
        item.Batch = queue.NewBatch();
        item.Server = profile.ServerKey();
        item.Direction = download ? TransferDirection::Download : TransferDirection::Upload;
        item.Kind = kind == "tree" ? ItemKind::Directory : ItemKind::File;
        item.RemotePath = remote;
        item.LocalPath = local;
        if (!download && kind == "file") {
            struct stat info {};
            if (::stat(local.c_str(), &info) == 0) size = info.st_size;
        }
        item.Size = size;
        rssIdle = ResidentKib();
        cpuAtStart = CpuSeconds();
        started = Clock::now();
        sampler.start(kSampleMs);
        deadline.start(kDeadlineMs);
        queue.Add(item);
    });
    app.exec();
    sampler.stop();
    deadline.stop();

    if (finished) checkFailed();
    if (failure.empty() && !finished) failure = "not finished";
    if (!failure.empty()) {
        std::fprintf(stderr, "queue_bench: %s\n", failure.c_str());
        for (const std::string& line : logLines)
            std::fprintf(stderr, "  %s\n", line.c_str());
        return 1;
    }

    const auto [files, bytes] = FilesOf(queue);
    const double seconds = std::chrono::duration<double>(ended - started).count();
    std::printf("seconds=%.6f files=%lld bytes=%lld cpu=%.6f cpu_per_file_ms=%.4f "
                "rss_idle_kib=%ld rss_peak_kib=%ld connections=%d limit=%d\n",
                seconds, files, bytes, cpu, files > 0 ? cpu * 1000 / files : 0.0, rssIdle,
                PeakResidentKib(), mostConnections, scheduler.EffectiveLimit(profile.ServerKey()));
    std::fflush(stdout);

    // The connections still open end with the scheduler; nothing after the figures counts.
    return 0;
}
