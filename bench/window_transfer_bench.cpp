// One download or upload through the real main window, offscreen, for
// bench/run_transfer_bench.sh, which runs it beside the engine alone (transfer_bench),
// curl and lftp on the same file or directory and server and prints the ratios.
//
//   window_transfer_bench PORT USER PASSWORD download|upload active|passive REMOTEDIR LOCALDIR
//                         NAME
//   window_transfer_bench --transfer-unit
//
// Starts TForm1 with a fresh application directory whose server file holds one bookmark
// for 127.0.0.1:PORT (REMOTEDIR its initial directory, empty for the login directory;
// LOCALDIR its local directory), connects to it as a double click would, selects NAME in
// the remote list (download) or the local list (upload) and clicks the download or upload
// button, the window set to transfer on the browsing connection (window_queue_bench times
// the queue). The progress window is shown as a user sees it. Times from the click to the
// window being idle again (nothing busy, no progress window; an upload's listing that
// follows included) and to the transfer's completion event: for a directory NAME, the
// whole tree's and its last file's. Checks a file's size: the local file against the
// listed size, or the new listing against the local file; a tree is left for the caller
// to compare, every file's transfer having succeeded. Prints
// "seconds=S bytes=N done=D cpu=C files=F unit=U" (C: user + sys CPU seconds of the
// process from the click to idle; F files moved; U the window's TransferUnit), exit 0;
// anything else exits 1 with the reason on stderr. --transfer-unit prints the
// TransferUnit the window gives its component.

#include "bench/process_usage.h"
#include "bench/window_bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

using namespace window_bench;

namespace {

// Far beyond any loopback transfer of a few GiB; ends a hung run.
constexpr int kDeadlineMs = 15 * 60 * 1000;
// The list's image of a directory entry.
constexpr int kDirectoryImage = 0;

using Clock = std::chrono::steady_clock;

int Usage() {
    std::fprintf(stderr, "usage: window_transfer_bench PORT USER PASSWORD download|upload "
                         "active|passive REMOTEDIR LOCALDIR NAME\n"
                         "       window_transfer_bench --transfer-unit\n");
    return 2;
}

long long FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<long long>(info.st_size)
               : -1;
}

long long ListedSize(platform::ui::ListView* list, int row) {
    if (row < 0) return -1;
    bool ok = false;
    const long long size = list->SubItems(row).value(0).toLongLong(&ok);
    return ok ? size : -1;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir runtimeDir;
    PrepareEnvironment(runtimeDir);
    QApplication app(argc, argv);
    // Nothing of the user's own settings, server list or queue may take part.
    Home home;
    if (argc == 2 && std::string(argv[1]) == "--transfer-unit") {
        if (!home.Valid() || !home.Prepare({}, true)) return 1;
        TForm1 form(home.AppDir());
        std::printf("%d\n", form.Ftp1.TransferUnit);
        return 0;
    }
    if (argc != 9) return Usage();
    const int port = std::atoi(argv[1]);
    const std::string user = argv[2], password = argv[3], direction = argv[4], mode = argv[5];
    const std::string remoteDir = argv[6], localDir = argv[7], name = argv[8];
    if (port <= 0 || port > 65535 || (direction != "download" && direction != "upload") ||
        (mode != "active" && mode != "passive") || localDir.empty() || localDir[0] != '/' ||
        name.empty() || name.find('/') != std::string::npos)
        return Usage();
    const bool download = direction == "download";

    std::string failure;
    auto fail = [&](const std::string& reason) {
        std::fprintf(stderr, "window_transfer_bench: %s\n", reason.c_str());
        return 1;
    };

    if (!home.Valid()) return fail("no temporary directory");
    // The transfer on the browsing connection, with the busy window and the progress
    // window: the flow this program times (window_queue_bench times the queue's).
    Bookmark bookmark;
    bookmark.Port = port;
    bookmark.User = user;
    bookmark.Password = password;
    bookmark.Passive = mode == "passive";
    bookmark.RemoteDir = remoteDir;
    bookmark.LocalDir = localDir;
    if (!home.Prepare(bookmark, true)) return fail("cannot write the server file or the settings");

    auto form = std::make_unique<TForm1>(home.AppDir());
    form->show();
    DialogWatch dialogs(failure);
    if (const std::string why = Connect(*form, failure); !why.empty()) return fail(why);
    platform::ui::ListView* remote = form->FTPView;

    platform::ui::ListView* list = download ? remote : form->lvLoc;
    const int row = Row(list, name);
    if (row < 0) return fail(name + " is not in the " + (download ? "remote" : "local") + " list");
    const bool tree = list->ImageIndex(row) == kDirectoryImage;
    const long long expected = tree       ? 0
                               : download ? ListedSize(remote, row)
                                          : FileSize(localDir + "/" + name);
    if (expected < 0) return fail("no size for " + name);
    if (!download && Row(remote, name) >= 0)
        return fail(name + " is on the server already: the window would ask");
    list->ClearSelection();
    list->SetSelected(row, true);
    list->setFocus();

    // The window's own handlers stay; the timing wraps them.
    QEventLoop loop;
    Clock::time_point clicked, done, idle;
    double cpuAtClick = 0, cpu = 0;
    long long bytes = -1;
    long long files = 0;
    bool finished = false;
    auto checkIdle = [&] {
        if (finished || files == 0) return;
        if (form->WindowBusy || form->Ftp1.Busy || !form->Progress.isNull()) return;
        idle = Clock::now();
        cpu = CpuSeconds() - cpuAtClick;
        finished = true;
        loop.quit();
    };
    auto wrap = [&](TNotifyEvent& event, bool completion) {
        event = [&, completion, original = event](TOrcaSocket* sender) {
            if (completion && (tree || files == 0)) {
                done = Clock::now();
                // Before the handler: an upload's listing that follows counts its own bytes.
                bytes = std::max(bytes, 0LL) + form->Ftp1.BytesTransferred;
                ++files;
                if (!form->Ftp1.Success() && failure.empty())
                    failure = "transfer failed: " + form->Ftp1.RemoteFile;
            }
            if (original) original(sender);
            checkIdle();
        };
    };
    wrap(form->Ftp1.OnFileReceived, download);
    wrap(form->Ftp1.OnFileStored, !download);
    wrap(form->Ftp1.OnListingDone, false);
    form->Ftp1.OnFtpError = [&, original = form->Ftp1.OnFtpError](
                                TOrcaSocket* sender, FtpError code, const std::string& addinfo) {
        if (failure.empty()) failure = "error " + std::to_string(code) + " " + addinfo;
        loop.quit();
        if (original) original(sender, code, addinfo);
    };
    form->Ftp1.OnFtpQuit = [&, original = form->Ftp1.OnFtpQuit](TOrcaSocket* sender) {
        if (failure.empty()) failure = "session ended";
        loop.quit();
        if (original) original(sender);
    };
    QTimer idlePoll;
    idlePoll.callOnTimeout(checkIdle);
    idlePoll.start(kWatchMs);
    QTimer::singleShot(kDeadlineMs, &loop, [&] {
        if (failure.empty()) failure = "not idle within the deadline";
        loop.quit();
    });

    clicked = Clock::now();
    cpuAtClick = CpuSeconds();
    (download ? form->SpeedButton2 : form->SpeedButton1)->click();
    if (!finished && failure.empty()) loop.exec();
    idlePoll.stop();
    if (!failure.empty()) return fail(failure);
    if (!finished) return fail("not finished");

    if (tree) {
        // The caller compares the tree with its source.
    } else if (download) {
        const long long size = FileSize(localDir + "/" + name);
        if (size != expected)
            return fail("downloaded " + std::to_string(size) + " bytes, listed " +
                        std::to_string(expected));
    } else {
        const long long listed = ListedSize(remote, Row(remote, name));
        if (listed != expected)
            return fail("the listing shows " + std::to_string(listed) + " bytes, sent " +
                        std::to_string(expected));
    }
    if (!tree && bytes != expected)
        return fail("the transfer counted " + std::to_string(bytes) + " bytes of " +
                    std::to_string(expected));

    const auto since = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t - clicked).count();
    };
    std::printf("seconds=%.6f bytes=%lld done=%.6f cpu=%.3f files=%lld unit=%d\n", since(idle),
                bytes, since(done), cpu, files, form->Ftp1.TransferUnit);
    std::fflush(stdout);

    Disconnect(*form);
    form.reset();
    return 0;
}
