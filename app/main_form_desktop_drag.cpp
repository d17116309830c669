// The desktop's drag and drop: files dropped from a file manager onto the remote pane
// upload as an in-window drop does, and remote entries dragged out to one download
// into a staging directory when the drop asks for them (see app/drag_out_data.h).

#include "app/drag_out_data.h"
#include "app/main_form.h"
#include "platform/ui/list_view.h"
#include "queue/remote_names.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <sys/stat.h>

void TForm1::FTPViewExternalDragOver(platform::ui::ListView*, const QList<QUrl>&, bool& accept) {
    accept = !ShowingServers && !WindowBusy && Ftp1.Connected;
}

void TForm1::FTPViewExternalDrop(platform::ui::ListView* sender, const QList<QUrl>& files) {
    std::vector<std::pair<std::string, bool>> paths;
    for (const QUrl& url : files) {
        std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
        // A file manager names a directory with a "/" after it at times.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // "/" itself has no name to upload it under.
        if (!IsPlainName(std::string(LastComponent(path)))) continue;
        struct stat info {};
        paths.emplace_back(path, ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
    }
    const int row = sender->DropRow();
    if (row >= 0 && sender->ImageIndex(row) == platform::ui::kDirectoryImage)
        UploadIntoDirectory(sender->Data(row), std::move(paths));
    else
        StartUploadOf(paths);
}

QMimeData* TForm1::FTPViewDragData() {
    if (ShowingServers || !Ftp1.Connected) return new QMimeData;
    const std::vector<std::pair<std::string, int>> entries = SelectedRemoteEntries();
    QPointer<TForm1> window(this);
    const std::string remoteDir = Ftp1.InitialDirectory;
    return new DragOutData([window, remoteDir, entries] {
        return window ? window->FetchForDragOut(remoteDir, entries) : QList<QUrl>();
    });
}

QList<QUrl> TForm1::FetchForDragOut(const std::string& remoteDir,
                                    const std::vector<std::pair<std::string, int>>& entries) {
    // The names were chosen in a directory the window may have left since.
    if (remoteDir != Ftp1.InitialDirectory) return {};
    const std::string staging = dragOutStaging_.NewDirectory();
    if (staging.empty() || !StartDownloadOf(entries, staging)) return {};
    // The drop target waits for the URLs; the transfer goes on in this loop, with its
    // progress window and its Cancel.
    QPointer<TForm1> window(this);
    while (window && WindowBusy)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QList<QUrl> files;
    if (!window) return files;
    for (const auto& [name, image] : entries) {
        const std::string path = staging + name;
        struct stat info {};
        if (IsPlainName(name) && ::lstat(path.c_str(), &info) == 0)
            files << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)));
    }
    return files;
}
