#pragma once
// What the benchmarks of the real window share: a window of its own (no settings, server
// list or queue of the user's) with one bookmark, the connection as a double click makes
// it, and a dialog that nobody would answer told as the failure it is.

#include "app/main_form.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace window_bench {

constexpr int kConnectWaitMs = 20000;
constexpr int kQuitWaitMs = 2000;
// Only for the waits before and after the timed part.
constexpr int kPollMs = 10;
// How often a dialog is looked for: rare enough to cost the transfer nothing.
constexpr int kWatchMs = 100;
constexpr const char* kBookmarkName = "Bench";

// Offscreen unless told otherwise; Qt warns without a runtime directory, as under sudo
// or a bare root shell.
inline void PrepareEnvironment(QTemporaryDir& runtimeDir) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toUtf8());
}

// The server file's escapes, so that any path or password reads back as written.
inline std::string Escaped(const std::string& plain) {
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

struct Bookmark {
    int Port = 0;
    std::string User, Password;
    bool Passive = true;
    std::string RemoteDir, LocalDir;
    // "Simultaneous transfers"; 0 leaves the field out.
    int Transfers = 0;
};

// Directories of the run's own for the server file, the settings and the queue file.
class Home {
public:
    bool Valid() const { return app_.isValid() && config_.isValid() && state_.isValid(); }

    // Writes the one bookmark and the setting of where transfers run; false when the
    // files cannot be written.
    bool Prepare(const Bookmark& bookmark, bool onBrowsingConnection) {
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        qputenv("XDG_STATE_HOME", state_.path().toUtf8());
        {
            QSettings settings(config_.path() + "/ftptern/ftptern.conf", QSettings::IniFormat);
            settings.setValue("Transfers/OnBrowsingConnection", onBrowsingConnection);
            settings.sync();
            if (settings.status() != QSettings::NoError) return false;
        }
        std::ofstream file((app_.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
        file << "Name=" << kBookmarkName << ";Server=127.0.0.1;Port=" << bookmark.Port
             << ";User=" << Escaped(bookmark.User) << ";Password=" << Escaped(bookmark.Password)
             << ";Anonymous=0;SavePassword=1;Pasv=" << (bookmark.Passive ? 1 : 0)
             << ";InitialDir=" << Escaped(bookmark.RemoteDir)
             << ";LocalDir=" << Escaped(bookmark.LocalDir) << ";";
        if (bookmark.Transfers > 0) file << "Transfers=" << bookmark.Transfers << ";";
        file << "\r\n";
        return static_cast<bool>(file);
    }
    std::string AppDir() const { return app_.path().toStdString(); }

private:
    QTemporaryDir app_, config_, state_;
};

inline int Row(platform::ui::ListView* list, const std::string& name) {
    for (int i = 0; i < list->Count(); ++i)
        if (list->Data(i) == name) return i;
    return -1;
}

// Runs the event loop until ready() or the time is up; true when ready.
inline bool WaitFor(const std::function<bool()>& ready, int ms) {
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

// A dialog would wait for an answer no one gives: it is what went wrong, told in
// failure (the first one), and it is closed.
class DialogWatch {
public:
    explicit DialogWatch(std::string& failure) : failure_(failure) {
        timer_.callOnTimeout([this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) return;
            if (failure_.empty()) {
                const auto* box = qobject_cast<QMessageBox*>(modal);
                failure_ =
                    "the window asked: " + (box ? box->text() : modal->windowTitle()).toStdString();
            }
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        });
        timer_.start(kWatchMs);
    }

private:
    std::string& failure_;
    QTimer timer_;
};

// Connects to the bookmark as a double click would and waits for the first listing;
// empty when connected, else the reason.
inline std::string Connect(TForm1& form, const std::string& failure) {
    platform::ui::ListView* remote = form.FTPView;
    const int server = Row(remote, kBookmarkName);
    if (server < 0) return "the bookmark is not in the server list";
    remote->ClearSelection();
    remote->SetSelected(server, true);
    form.FTPViewDblClick();
    if (!WaitFor(
            [&] {
                return !failure.empty() || (!form.ShowingServers && !form.WindowBusy &&
                                            !form.Ftp1.Busy && form.FTPPath->count() >= 2);
            },
            kConnectWaitMs))
        return "no listing after connecting";
    return failure;
}

// Logged off as a user would, the server's answer not waited for long.
inline void Disconnect(TForm1& form) {
    form.Button11->click();
    WaitFor([&] { return form.ShowingServers && !form.Ftp1.Connected; }, kQuitWaitMs);
}

} // namespace window_bench
