// One file or tree moved through the real main window's queue, offscreen, for
// bench/run_queue_bench.sh, which runs it beside queue_bench (the queue without a window)
// and lftp's mirror.
//
//   window_queue_bench [--workers=N] download|upload active|passive PORT USER PASSWORD
//                      REMOTEDIR LOCALDIR NAME
//
// Starts TForm1 with directories of its own (settings, server list, queue file) and one
// bookmark for 127.0.0.1:PORT whose "Simultaneous transfers" is N (1..10, default 4),
// REMOTEDIR its initial directory and LOCALDIR its local one; connects as a double click
// would, selects NAME in the remote list (download) or the local list (upload) and clicks
// the download or upload button. No worker is logged in before the click, so their logins
// are part of the time. Times from the click to the queue having no Queued or Running
// item, and prints
//
//   seconds=S files=F bytes=B cpu=C cpu_per_file_ms=M rss_idle_kib=I rss_peak_kib=P
//   gap_max_ms=G probes=K connections=X
//
// as queue_bench does (F files Done, B their bytes, C the process's user + sys seconds over
// the timed part, I the resident size before the click, P the process's peak), and the
// answer time of the window's event loop: every kProbeMs a zero-timer is posted; G is the
// longest time between when one was due and when it ran, over K of them; X the most
// connections of the queue open at once. An item Failed or Skipped, a dialog (an overwrite
// question, a message) or the deadline exit 1 with the reason and the log's last lines.

#include "bench/process_usage.h"
#include "bench/queue_figures.h"
#include "bench/window_bench_support.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace window_bench;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 30 * 60 * 1000;
// A click is answered within 200 ms when every zero-timer of this period runs in time.
constexpr auto kProbePeriod = std::chrono::milliseconds(50);
constexpr int kLogLinesShown = 20;

int Usage() {
    std::fprintf(stderr, "usage: window_queue_bench [--workers=N] download|upload active|passive "
                         "PORT USER PASSWORD\n"
                         "                          REMOTEDIR LOCALDIR NAME\n");
    return 2;
}

// How long the event loop leaves a posted event waiting: a timer due every period posts a
// zero-timer; the gap runs from when the post was due (so a late timer counts too) to when
// the zero-timer ran. After a long gap the next one is due a period later, not at once.
class AnswerProbe {
public:
    AnswerProbe() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.callOnTimeout([this] { QTimer::singleShot(0, &timer_, [this] { Ran(); }); });
    }
    void Start() {
        due_ = Clock::now() + kProbePeriod;
        Arm();
    }
    void Stop() { stopped_ = true; }
    double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
    int Count() const { return count_; }

private:
    void Arm() {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now());
        timer_.start(static_cast<int>(std::max<long long>(wait.count(), 0)));
    }
    void Ran() {
        if (stopped_) return;
        const Clock::time_point now = Clock::now();
        longest_ = std::max(longest_, now - due_);
        ++count_;
        due_ = std::max(due_ + kProbePeriod, now);
        Arm();
    }

    QTimer timer_;
    Clock::time_point due_;
    Clock::duration longest_{};
    int count_ = 0;
    bool stopped_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtimeDir;
    PrepareEnvironment(runtimeDir);
    QApplication app(argc, argv);
    int workers = 4;
    while (argc > 1 && std::string(argv[1]).starts_with("--workers=")) {
        workers = std::atoi(argv[1] + std::string("--workers=").size());
        --argc;
        ++argv;
    }
    if (argc != 9 || workers < TServerBookmark::kMinTransfers ||
        workers > TServerBookmark::kMaxTransfers)
        return Usage();
    const std::string direction = argv[1], mode = argv[2];
    const int port = std::atoi(argv[3]);
    const std::string remoteDir = argv[6], localDir = argv[7], name = argv[8];
    if ((direction != "download" && direction != "upload") ||
        (mode != "active" && mode != "passive") || port <= 0 || port > 65535 ||
        !localDir.starts_with('/') || name.empty() || name.find('/') != std::string::npos)
        return Usage();
    const bool download = direction == "download";

    std::string failure;
    std::unique_ptr<TForm1> form;
    const auto fail = [&](const std::string& reason) {
        std::fprintf(stderr, "window_queue_bench: %s\n", reason.c_str());
        if (form) {
            const QStringList lines = form->Log->toPlainText().split('\n');
            for (qsizetype i = std::max<qsizetype>(lines.size() - kLogLinesShown, 0);
                 i < lines.size(); ++i)
                std::fprintf(stderr, "  %s\n", qPrintable(lines[i]));
        }
        return 1;
    };

    Home home;
    if (!home.Valid()) return fail("no temporary directory");
    Bookmark bookmark;
    bookmark.Port = port;
    bookmark.User = argv[4];
    bookmark.Password = argv[5];
    bookmark.Passive = mode == "passive";
    bookmark.RemoteDir = remoteDir;
    bookmark.LocalDir = localDir;
    bookmark.Transfers = workers;
    if (!home.Prepare(bookmark, false)) return fail("cannot write the server file or the settings");

    form = std::make_unique<TForm1>(home.AppDir());
    form->show();
    DialogWatch dialogs(failure);
    if (const std::string why = Connect(*form, failure); !why.empty()) return fail(why);

    platform::ui::ListView* list = download ? form->FTPView : form->lvLoc;
    const int row = Row(list, name);
    if (row < 0) return fail(name + " is not in the " + (download ? "remote" : "local") + " list");
    if (!download && Row(form->FTPView, name) >= 0)
        return fail(name + " is on the server already: the window would ask");
    list->ClearSelection();
    list->SetSelected(row, true);
    list->setFocus();
    // What the selection repaints is done before the idle size is taken.
    WaitFor([] { return false; }, kWatchMs);

    TransferQueue& queue = form->Queue();
    TransferScheduler& scheduler = form->Scheduler();
    QEventLoop loop;
    Clock::time_point clicked, ended;
    double cpuAtClick = 0, cpu = 0;
    bool finished = false;
    int mostConnections = 0;
    // A scan of every item: only at the gathered changes (at most ten a second), so that
    // the run's own checks stay out of its figures.
    const auto checkFailed = [&] {
        if (failure.empty()) failure = FirstFailure(queue);
        if (!failure.empty()) loop.quit();
    };
    const auto checkEnd = [&] {
        mostConnections = std::max(mostConnections, scheduler.ConnectionCount());
        if (finished || !failure.empty() || queue.Items().empty() || queue.HasWork()) return;
        ended = Clock::now();
        cpu = CpuSeconds() - cpuAtClick;
        finished = true;
        loop.quit();
    };
    // The window's own handlers stay; the timing wraps them.
    scheduler.OnItemFinished = [&, original = scheduler.OnItemFinished](const TransferItem& item) {
        if (original) original(item);
        checkEnd();
    };
    queue.OnChanged = [&, original = queue.OnChanged](bool persistent) {
        if (original) original(persistent);
        checkFailed();
        checkEnd();
    };
    // A dialog is found by its watch, which cannot end the loop itself.
    QTimer failureWatch;
    failureWatch.callOnTimeout([&] {
        if (!failure.empty()) loop.quit();
    });
    failureWatch.start(kWatchMs);
    QTimer::singleShot(kDeadlineMs, &loop, [&] {
        if (failure.empty()) failure = "the queue did not finish within the deadline";
        loop.quit();
    });

    AnswerProbe probe;
    const long rssIdle = ResidentKib();
    clicked = Clock::now();
    cpuAtClick = CpuSeconds();
    probe.Start();
    (download ? form->SpeedButton2 : form->SpeedButton1)->click();
    if (queue.Items().empty() && failure.empty()) failure = "the click queued nothing";
    if (!finished && failure.empty()) loop.exec();
    probe.Stop();
    failureWatch.stop();
    if (finished) checkFailed();
    if (!failure.empty()) return fail(failure);
    if (!finished) return fail("not finished");

    const auto [files, bytes] = FilesOf(queue);
    const double seconds = std::chrono::duration<double>(ended - clicked).count();
    std::printf("seconds=%.6f files=%lld bytes=%lld cpu=%.6f cpu_per_file_ms=%.4f "
                "rss_idle_kib=%ld rss_peak_kib=%ld gap_max_ms=%.1f probes=%d connections=%d\n",
                seconds, files, bytes, cpu, files > 0 ? cpu * 1000 / files : 0.0, rssIdle,
                PeakResidentKib(), probe.LongestMs(), probe.Count(), mostConnections);
    std::fflush(stdout);

    Disconnect(*form);
    form.reset();
    return 0;
}
