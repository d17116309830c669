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
// button. The progress window is shown as a user sees it. Times from the click to the
// window being idle again (nothing busy, no progress window; an upload's listing that
// follows included) and to the transfer's completion event: for a directory NAME, the
// whole tree's and its last file's. Checks a file's size: the local file against the
// listed size, or the new listing against the local file; a tree is left for the caller
// to compare, every file's transfer having succeeded. Prints
// "seconds=S bytes=N done=D cpu=C files=F unit=U" (C: user + sys CPU seconds of the
// process from the click to idle; F files moved; U the window's TransferUnit), exit 0;
// anything else exits 1 with the reason on stderr. --transfer-unit prints the
// TransferUnit the window gives its component.

#include "app/main_form.h"
#include "bench/process_usage.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace {

// Far beyond any loopback transfer of a few GiB; ends a hung run.
constexpr int kDeadlineMs = 15 * 60 * 1000;
constexpr int kConnectWaitMs = 20000;
constexpr int kQuitWaitMs = 2000;
// Only for the waits before and after the timed part; the timed end is seen in the
// completion events themselves.
constexpr int kPollMs = 10;
// How often a dialog, or an end the wrapped events missed, is looked for: rare enough
// to cost the transfer nothing.
constexpr int kWatchMs = 100;
constexpr const char* kBookmarkName = "Bench";
// The list's image of a directory entry.
constexpr int kDirectoryImage = 0;

using Clock = std::chrono::steady_clock;

int Usage() {
    std::fprintf(stderr, "usage: window_transfer_bench PORT USER PASSWORD download|upload "
                         "active|passive REMOTEDIR LOCALDIR NAME\n"
                         "       window_transfer_bench --transfer-unit\n");
    return 2;
}

// The server file's escapes, so that any path or password reads back as written.
std::string Escaped(const std::string& plain) {
    std::string value;
    for (const char c : plain) {
        switch (c) {
        case ';':
            value += "%3B";
            break;
        case '\r':
            value += "%0D";
            break;
        case '\n':
            value += "%0A";
            break;
        case '%':
            value += "%25";
            break;
        default:
            value += c;
        }
    }
    return value;
}

long long FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
               ? static_cast<long long>(info.st_size)
               : -1;
}

int Row(platform::ui::ListView* list, const std::string& name) {
    for (int i = 0; i < list->Count(); ++i)
        if (list->Data(i) == name) return i;
    return -1;
}

long long ListedSize(platform::ui::ListView* list, int row) {
    if (row < 0) return -1;
    bool ok = false;
    const long long size = list->SubItems(row).value(0).toLongLong(&ok);
    return ok ? size : -1;
}

// Runs the event loop until ready() or the time is up; true when ready.
bool WaitFor(const std::function<bool()>& ready, int ms) {
    QEventLoop loop;
    QTimer poll;
    poll.callOnTimeout([&] {
        if (ready()) loop.quit();
    });
    poll.start(kPollMs);
    QTimer::singleShot(ms, &loop, [&] { loop.quit(); });
    if (!ready()) loop.exec();
    return ready();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns without one, as under sudo or a bare root shell.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
    QApplication app(argc, argv);
    if (argc == 2 && std::string(argv[1]) == "--transfer-unit") {
        QTemporaryDir appDir, configDir;
        if (!appDir.isValid() || !configDir.isValid()) return 1;
        qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
        TForm1 form(appDir.path().toStdString());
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

    // Nothing of the user's own settings or server list may take part.
    QTemporaryDir appDir, configDir;
    if (!appDir.isValid() || !configDir.isValid()) return fail("no temporary directory");
    qputenv("XDG_CONFIG_HOME", configDir.path().toUtf8());
    {
        std::ofstream file((appDir.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
        file << "Name=" << kBookmarkName << ";Server=127.0.0.1;Port=" << port
             << ";User=" << Escaped(user) << ";Password=" << Escaped(password)
             << ";Anonymous=0;SavePassword=1;Pasv=" << (mode == "passive" ? 1 : 0)
             << ";InitialDir=" << Escaped(remoteDir) << ";LocalDir=" << Escaped(localDir)
             << ";\r\n";
        if (!file) return fail("cannot write the server file");
    }

    auto form = std::make_unique<TForm1>(appDir.path().toStdString());
    form->show();

    // A dialog would wait for an answer no one gives: it is what went wrong.
    QTimer dialogs;
    dialogs.callOnTimeout([&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        if (failure.empty()) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            failure =
                "the window asked: " + (box ? box->text() : modal->windowTitle()).toStdString();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    dialogs.start(kWatchMs);

    platform::ui::ListView* remote = form->FTPView;
    const int server = Row(remote, kBookmarkName);
    if (server < 0) return fail("the bookmark is not in the server list");
    remote->ClearSelection();
    remote->SetSelected(server, true);
    form->FTPViewDblClick();
    if (!WaitFor(
            [&] {
                return !failure.empty() || (!form->ShowingServers && !form->WindowBusy &&
                                            !form->Ftp1.Busy && form->FTPPath->count() >= 2);
            },
            kConnectWaitMs) ||
        !failure.empty())
        return fail(failure.empty() ? "no listing after connecting" : failure);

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

    // Logged off as a user would, the server's answer not waited for long.
    form->Button11->click();
    WaitFor([&] { return form->ShowingServers && !form->Ftp1.Connected; }, kQuitWaitMs);
    form.reset();
    return 0;
}
