// Whole directory trees: when a transfer has no file left but directories, the next one
// is a step: a download step makes the local directory, enters the remote one and queues
// its listing; an upload step makes the remote directory, enters it and queues the local
// one. Steps are taken first in, first out, so the tree goes level by level.

#include "app/local_files.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "platform/ui/screen_cursor.h"
#include "queue/remote_names.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// Every missing directory of path, as mkdir -p; the working directory never moves.
// 0 when path is a directory then, else the system's reason.
int MakeDirectories(const std::string& path) {
    int error = 0;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (!prefix.empty()) error = ::mkdir(prefix.c_str(), 0777) == 0 ? 0 : errno;
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
    return error;
}

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

} // namespace

void TForm1::BeginDirectoryDownload(const std::string& RemoteDir, const std::string& LocalDir) {
    if (Transfers.DepthBelowStart(RemoteDir) > TransferQueues::kMaxDepth) {
        AppendLog("Skipped directory " + ShownServerText(RemoteDir) + ": too deep");
        ContinueDownload();
        return;
    }
    // Nothing of the directory could land anywhere: it is one failure, not one a file.
    if (const int error = MakeDirectories(LocalDir); error != 0) {
        AddLocalFailure("Cannot create the directory " + ShownLocalPath(LocalDir), error, LocalDir);
        ContinueDownload();
        return;
    }
    Transfers.DirDownloadPending = true;
    Transfers.DownloadTargetDir = LocalDir;
    RefreshLocalFilesSoon();
    Ftp1.ChangeDirectory(RemoteDir);
}

void TForm1::StartDownloadQueue() {
    Transfers.DirDownloadPending = false;
    // A link back up the tree leads to a directory already walked (where the server
    // resolves links); the depth limit ends the others.
    if (!Transfers.VisitedRemoteDirs.insert(Ftp1.InitialDirectory).second) {
        AppendLog("Skipped directory " + ShownServerText(Ftp1.InitialDirectory) +
                  ": already transferred");
    } else {
        const std::string remoteBase = RemoteBase(Ftp1.InitialDirectory);
        const std::string localBase = WithSlash(Transfers.DownloadTargetDir);
        for (const auto& [name, image] : listedEntries_)
            if (name != "." && name != "..")
                QueueDownloadOf(remoteBase, localBase, name, image, false);
    }
    if (DownloadNextQueuedFile("  Starting transfer of ")) return;
    RefreshLocalFilesSoon();
    platform::ui::SetScreenCursor(platform::ui::CursorShape::Default);
    if (Progress) Progress->FileDone();
    ContinueDownload();
}

void TForm1::BeginDirectoryUpload() {
    auto [local, remote] = Transfers.TakeDirectory();
    if (Transfers.DepthBelowStart(remote) > TransferQueues::kMaxDepth) {
        AppendLog("Skipped directory " + ShownLocalPath(local) + ": too deep");
        ContinueUpload();
        return;
    }
    Transfers.UploadSourceDir = local;
    Transfers.UploadTargetDir = remote;
    RefreshLocalFilesSoon();
    Transfers.DirUploadPending = true;
    Ftp1.MakeDirectory(Transfers.UploadTargetDir);
}

void TForm1::StartUploadQueue() {
    Transfers.DirUploadPending = false;
    // Not entered: the step's files would land in the directory the client is still in.
    if (!Ftp1.Success()) {
        AppendLog("Skipped directory " + ShownServerText(Transfers.UploadTargetDir));
        ContinueUpload();
        return;
    }
    const std::string remoteBase = RemoteBase(Ftp1.InitialDirectory);
    const std::string localBase = WithSlash(Transfers.UploadSourceDir);
    struct stat dir {};
    // A link back up the local tree leads to a directory already read.
    if (::stat(Transfers.UploadSourceDir.c_str(), &dir) == 0 &&
        !Transfers.VisitedLocalDirs.insert({dir.st_dev, dir.st_ino}).second) {
        AppendLog("Skipped directory " + ShownLocalPath(Transfers.UploadSourceDir) +
                  ": already transferred");
        ContinueUpload();
        return;
    }
    for (const LocalEntry& entry :
         ReadLocalDirectory(QByteArray::fromStdString(Transfers.UploadSourceDir))) {
        const std::string name = entry.Name.toStdString();
        const std::string path = localBase + name;
        struct stat info {};
        if (entry.IsDir) {
            if (name.front() != '.') Transfers.AddDirectory(path, remoteBase + name);
        } else if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
            // A pipe would never end; a device or socket is no file to send.
            AppendLog("Skipped " + ShownLocalPath(path) + ": not a regular file");
        } else {
            Transfers.AddFile(path, remoteBase + name);
        }
    }
    // The first file of a directory goes without a question, the later ones ask.
    if (Transfers.HasFiles())
        StartNextUpload("  Starting transfer of ");
    else
        ContinueUpload();
}

void TForm1::ContinueDownload() {
    if (DownloadNextQueuedFile("  Starting transfer of ")) return;
    if (Transfers.HasLinks()) {
        ProbeNextLink();
        return;
    }
    if (Transfers.HasDirectories()) {
        auto [remote, local] = Transfers.TakeDirectory();
        BeginDirectoryDownload(remote, local);
        return;
    }
    FinishDownload();
}

void TForm1::ContinueUpload() {
    if (Transfers.HasFiles()) {
        StartNextUpload({});
    } else if (Transfers.HasDirectories()) {
        BeginDirectoryUpload();
    } else {
        TransferOver(false);
    }
}
