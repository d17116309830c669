// Moving files between the panes: the selection becomes paired queues of full paths,
// the component moves one file at a time, and each completion starts the next file,
// asking first where a target exists. The progress window follows along.

#include "app/local_files.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "dialogs/overwrite_prompt.h"
#include "ftp/download_file.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/screen_cursor.h"
#include "queue/remote_names.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using platform::ui::CursorShape;
using platform::ui::kDirectoryImage;
using platform::ui::kLinkImage;
using platform::ui::SetScreenCursor;

namespace {

// Looks at the name itself and does not follow a link, so a dangling link counts as present too.
// StartNextDownload needs that answer for the part file: whatever held the name before the
// transfer is not DownloadFailed's to remove.
bool LocalPathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Follows links, unlike LocalPathExists: a link to a file counts as a file, while a directory or a
// dangling link does not.
bool LocalFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// The names of entries, for what the panes select once the transfer is over.
template <class Entries> std::vector<std::string> NamesOf(const Entries& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.emplace_back(LastComponent(entry.first));
    return names;
}

// "123456 bytes transferred in 2.045 seconds (60K per second)": bytes per millisecond
// stand for kilobytes per second.
QString StatisticsLine(std::int64_t bytes, std::int64_t ms) {
    // For 123456 bytes in 2045 ms, the whole seconds are 2045 / 1000 = 2, the rest 45 is padded to
    // "045", and 123456 / 2045 gives 60. The division needs ms to be other than zero, which
    // Ftp1FileStored checks before it calls.
    return QString("%1 bytes transferred in %2.%3 seconds (%4K per second)")
        .arg(bytes)
        .arg(ms / 1000)
        .arg(ms % 1000, 3, 10, QChar('0'))
        .arg(bytes / ms);
}

} // namespace

void TForm1::ShowProgressWindow() {
    if (Progress) return;
    Progress = new TProgress(this);
    Progress->OnCancel = [this](QObject*) { CancelTransfer(); };
    Progress->show();
    ServerJobChanged();
}

// May be called with no window open: the log is flushed and the cursor reset all the same, but
// ServerJobChanged is told only if a window really went. That is why its presence is noted before
// the delete.
void TForm1::CloseProgressWindow() {
    const bool shown = !Progress.isNull();
    if (Progress) delete Progress.data();
    Progress = nullptr;
    UpdateStopTransfer();
    FlushLog();
    SetScreenCursor(CursorShape::Default);
    if (shown) ServerJobChanged();
}

// fileStopped_ has to be set before the abort goes out, because DownloadFailed reads it when the
// stopped file completes and would otherwise list the file as refused by the server.
void TForm1::CancelTransfer() {
    fileStopped_ = true;
    CloseProgressWindow();
    Transfers.Forget();
    // A directory step that is cancelled ends in no transfer's completion: told now.
    ReportLocalFailures();
    Ftp1.Abort();
    // Refused while the abort is still being answered; the completion lists after an
    // upload, and a download ends the wait.
    Ftp1.ListDirectory();
}

// Stops one thing per click, tried in this order: the queue when no server job runs, then a
// deletion, then the transfer on this connection. Unlike CancelTransfer, the last case leaves
// Transfers and the progress window as they are and asks for no listing.
void TForm1::Button4Click() {
    if (QueueRunning() && !ServerJobRunning()) {
        StopQueue();
        return;
    }
    // The command being answered ends on its own; nothing after it goes.
    if (deletion_.Active()) {
        AppendLog("Stopping the delete");
        deletion_.Stop();
        return;
    }
    fileStopped_ = true;
    Ftp1.Abort();
    SetScreenCursor(CursorShape::Default);
}

void TForm1::SpeedButton2Click() {
    if (!ShowingServers) StartDownload();
}

void TForm1::SpeedButton1Click() {
    if (!ShowingServers) StartUpload();
}

// Only entries dragged from the remote pane are taken, and only while that pane shows a directory
// and not the servers.
void TForm1::lvLocDragOver(platform::ui::ListView*, platform::ui::ListView* source, bool& accept) {
    accept = source == FTPView && !WindowBusy && !ShowingServers;
}

void TForm1::lvLocDragDrop(platform::ui::ListView* sender, platform::ui::ListView*) {
    const int row = sender->DropRow();
    if (row < 0 || sender->ImageIndex(row) != kDirectoryImage) {
        StartDownload();
        return;
    }
    // Onto a directory: into it, which is then the new entry to see.
    const std::string folder = sender->Data(row);
    // The folder is noted after the start because StartWalk clears localEntriesAfter_.
    // StartDownloadOf does not fill it here, since the target differs from LocalBase(), and a
    // refused start leaves it alone.
    if (StartDownloadOf(SelectedRemoteEntries(), LocalBase() + folder + "/"))
        localEntriesAfter_ = {folder};
}

void TForm1::FTPViewDragOver(platform::ui::ListView*, platform::ui::ListView* source,
                             bool& accept) {
    accept = source == lvLoc && !ShowingServers && !WindowBusy;
}

void TForm1::FTPViewDragDrop(platform::ui::ListView* sender, platform::ui::ListView*) {
    const int row = sender->DropRow();
    if (row < 0 || sender->ImageIndex(row) != kDirectoryImage) {
        StartUpload();
        return;
    }
    UploadIntoDirectory(sender->Data(row), SelectedLocalPaths());
}

// Without the queue, a drop onto a directory takes several steps: the paths are kept, the
// directory is entered, DropUploadEntered judges the answer, and StartDropUpload sends the files
// once the directory is listed. With the queue, the connection stays where it is and the full
// target path is handed over.
void TForm1::UploadIntoDirectory(const std::string& name,
                                 std::vector<std::pair<std::string, bool>> paths) {
    if (paths.empty() || !Ftp1.Connected) return;
    // The queue's workers find out for themselves what is in the directory.
    if (TransfersQueued()) {
        if (QueueUploadsOf(paths, RemoteBase(Ftp1.InitialDirectory) + name))
            remoteEntriesAfter_ = {name};
        return;
    }
    if (WindowBusy || Ftp1.Busy) return;
    // All four fields are set before the directory change is asked for, because the steps that
    // follow its answer read them. dropReturnDir_ must be taken now, while InitialDirectory is
    // still the directory of the drop.
    dropUploadPending_ = std::move(paths);
    dropReturnDir_ = Ftp1.InitialDirectory;
    dropFolder_ = name;
    dropUploadEntering_ = true;
    // A change that was not started brings no answer to clear these fields, and paths left pending
    // would be uploaded by the next StartDropUpload, wherever the user is by then.
    if (!StartDirectoryChange(name, "Changing directory")) {
        dropUploadPending_.clear();
        dropUploadEntering_ = false;
    }
}

// dropUploadEntering_ tells the directory change of a drop from any other and is lowered first, so
// one answer is judged once. On failure the pending paths go too, which makes a later
// StartDropUpload return at once.
void TForm1::DropUploadEntered() {
    if (!dropUploadEntering_) return;
    dropUploadEntering_ = false;
    if (Ftp1.Success()) return; // the upload starts from the directory's listing
    dropUploadPending_.clear();
    ReportLocalFailure("Cannot upload into " + ShownServerText(dropFolder_) +
                       ": the server did not let the directory be entered");
}

void TForm1::StartDropUpload() {
    if (dropUploadPending_.empty()) return;
    // A moved-from vector has no promised content, so it is cleared as well: the emptiness test
    // above must hold when the next listing arrives.
    const auto paths = std::move(dropUploadPending_);
    dropUploadPending_.clear();
    // Handed to StartWalk, which would otherwise take the directory just entered as the place to
    // return to.
    nextReturnDir_ = dropReturnDir_;
    if (StartUploadOf(paths)) {
        // Replaces the names StartUploadOf has just noted: they lie inside the folder, while the
        // pane goes back to the directory that shows the folder itself.
        remoteEntriesAfter_ = {dropFolder_};
        return;
    }
    // Nothing went (every file skipped): back where the drop was made all the same.
    nextReturnDir_.reset();
    // StartUploadOf may have given up before StartWalk ran, so returnDir_ is set here. For the
    // same reason nextReturnDir_ is reset, or the next transfer would take it as its own.
    returnDir_ = dropReturnDir_;
    remoteSelectionToShow_ = {dropFolder_};
    ReturnToStart();
}

// The image index travels with the name because it is what tells QueueDownloadOf a directory or a
// link from a file.
std::vector<std::pair<std::string, int>> TForm1::SelectedRemoteEntries() const {
    std::vector<std::pair<std::string, int>> entries;
    for (int item : FTPView->SelectedIndices())
        entries.emplace_back(FTPView->Data(item), FTPView->ImageIndex(item));
    return entries;
}

void TForm1::StartDownload() {
    StartDownloadOf(SelectedRemoteEntries(), LocalBase());
}

// The flag is true for a directory. It comes from the image in the pane, not from a fresh look at
// the disk.
std::vector<std::pair<std::string, bool>> TForm1::SelectedLocalPaths() const {
    const std::string localBase = LocalBase();
    std::vector<std::pair<std::string, bool>> paths;
    for (int item : lvLoc->SelectedIndices())
        paths.emplace_back(localBase + lvLoc->Data(item),
                           lvLoc->ImageIndex(item) == kDirectoryImage);
    return paths;
}

// Returns true once something is queued or a walk has begun, even if the overwrite answers then
// leave no file to fetch. The caller's own notes, such as localEntriesAfter_, belong after a true
// result.
bool TForm1::StartDownloadOf(const std::vector<std::pair<std::string, int>>& entries,
                             const std::string& localBase, bool onBrowsingConnection) {
    if (!Ftp1.Connected) return false;
    if (TransfersQueued() && !onBrowsingConnection) return QueueDownloadsOf(entries, localBase);
    // A second transfer would replace the queues of the one running.
    if (!BrowsingFreeFor({}) || WindowBusy || Ftp1.Busy) {
        SayHeld();
        return false;
    }
    Transfers.Clear();
    const std::string remoteBase = RemoteBase(Ftp1.InitialDirectory);
    for (const auto& [name, image] : entries)
        QueueDownloadOf(remoteBase, localBase, name, image, true);
    // Left before StartWalk, so a selection with nothing to fetch opens no progress window and
    // keeps the return directory and the noted entries of the transfer before.
    if (!Transfers.HasFiles() && !Transfers.HasDirectories() && !Transfers.HasLinks()) return false;
    StartWalk();
    // Has to follow StartWalk, which clears both lists of entries.
    remoteEntriesAfter_ = NamesOf(entries);
    // A fetch for a drag out lands elsewhere: nothing of it is in the local pane.
    if (localBase == LocalBase()) localEntriesAfter_ = remoteEntriesAfter_;
    BeginBusy();
    // False means that only directories or links were chosen, or that every file was skipped;
    // ContinueDownload then carries on with what is left.
    if (!DownloadNextQueuedFile("Starting transfer of ")) ContinueDownload();
    return true;
}

std::string TForm1::LocalBase() {
    return RemoteBase(WorkingDirectory().toStdString());
}

// The name comes from the remote pane and becomes part of a local path, so one that IsPlainName
// turns down is logged and left out while the other entries still go.
void TForm1::QueueDownloadOf(const std::string& remoteBase, const std::string& localBase,
                             const std::string& name, int image, bool followLinks) {
    if (!IsPlainName(name))
        AppendLog("Skipped " + ShownServerText(name) + ": not a plain file name");
    else if (image == kDirectoryImage)
        Transfers.AddDirectory(remoteBase + name, localBase + name);
    else if (image == kLinkImage)
        Transfers.AddLink(remoteBase + name, localBase + name, followLinks);
    else
        Transfers.AddFile(remoteBase + name, localBase + name);
}

// HasFiles is asked twice because the overwrite questions can take the last file out of the queue,
// and StartNextDownload needs one to take.
bool TForm1::DownloadNextQueuedFile(const QString& logText) {
    if (!Transfers.HasFiles()) return false;
    if (!Transfers.OverwriteAll) ResolveOverwrites(true);
    if (!Transfers.HasFiles()) return false;
    StartNextDownload(logText);
    return true;
}

// Sets up the state shared by one whole transfer. It must run while InitialDirectory is still the
// starting point, and before the callers note the entries to select, since it empties those lists.
void TForm1::StartWalk() {
    ShowProgressWindow();
    Transfers.OverwriteAll = false;
    Transfers.StartDir = Ftp1.InitialDirectory;
    Transfers.VisitedRemoteDirs = {Ftp1.InitialDirectory};
    // After a drop made in /pub onto its directory new, InitialDirectory is /pub/new but
    // nextReturnDir_ holds /pub, so /pub wins. The value serves one walk and is then reset; an
    // ordinary transfer returns to InitialDirectory.
    returnDir_ = nextReturnDir_.value_or(Ftp1.InitialDirectory);
    nextReturnDir_.reset();
    remoteEntriesAfter_.clear();
    localEntriesAfter_.clear();
    localFailures_.Clear();
    transferRunning_ = true;
}

void TForm1::StartUpload() {
    StartUploadOf(SelectedLocalPaths());
}

// False means no transfer was started or queued; StartDropUpload relies on that to leave the
// directory it entered.
bool TForm1::StartUploadOf(const std::vector<std::pair<std::string, bool>>& paths) {
    if (!Ftp1.Connected) return false;
    if (TransfersQueued()) return QueueUploadsOf(paths, Ftp1.InitialDirectory);
    if (!BrowsingFreeFor({}) || WindowBusy || Ftp1.Busy) {
        SayHeld();
        return false;
    }
    Transfers.Clear();
    const std::string remoteBase = RemoteBase(Ftp1.InitialDirectory);
    for (const auto& [path, isDir] : paths) {
        const std::string remote = remoteBase + std::string(LastComponent(path));
        struct stat info {};
        // Only something that exists and is not a regular file, such as a pipe or a device, is
        // left out. A path that stat cannot read is still queued, so its failure shows up at its
        // own turn.
        if (isDir)
            Transfers.AddDirectory(path, remote);
        else if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            AppendLog("Skipped " + ShownLocalPath(path) + ": not a regular file");
        else
            Transfers.AddFile(path, remote);
    }
    if (!Transfers.HasFiles() && !Transfers.HasDirectories()) return false;
    StartWalk();
    remoteEntriesAfter_ = NamesOf(paths);
    if (Transfers.HasFiles()) {
        ResolveOverwrites(false);
        if (Transfers.HasFiles()) {
            StartNextUpload("Starting transfer of ");
            return true;
        }
    }
    // Reached with directories alone or after every file was skipped. BeginBusy is called here
    // because StartNextUpload, which does it for files, has not run.
    if (Transfers.HasDirectories()) {
        BeginBusy();
        BeginDirectoryUpload();
        return true;
    }
    // Every file was skipped and no directory remains. ResolveOverwrites has closed the progress
    // window already, so only the flag raised by StartWalk and the cursor are put back.
    transferRunning_ = false;
    SetScreenCursor(CursorShape::Default);
    return false;
}

// The queue must hold a file. Source comes first in each pair, so a download takes remote and then
// local, and StartNextUpload the other way round.
void TForm1::StartNextDownload(const QString& logText) {
    auto [remote, local] = Transfers.TakeFile();
    Ftp1.RemoteFile = remote;
    Ftp1.LocalFile = local;
    AppendLog(logText + ShownLocalPath(std::string(LastComponent(local))));
    Transfers.Uploading = false;
    // Told to the progress window before the data: pyftpdlib's reply to RETR names none.
    Ftp1.RemoteFileSize = ListedRemoteSize(remote);
    // Noted before Retrieve starts, as afterwards a part file of this transfer could not be told
    // from one that was there before.
    partExisted_ = LocalPathExists(local + DownloadFile::kPartSuffix);
    // Both flags speak of one file only; left set, they would keep DownloadFailed silent about
    // this one.
    fileFailureTold_ = false;
    fileStopped_ = false;
    Ftp1.Retrieve(Transfers.ResumeTransfer);
}

void TForm1::StartNextUpload(const QString& logText) {
    auto [local, remote] = Transfers.TakeFile();
    Ftp1.LocalFile = local;
    Ftp1.RemoteFile = remote;
    if (!logText.isEmpty()) AppendLog(logText + ShownLocalPath(std::string(LastComponent(local))));
    BeginBusy();
    Transfers.Uploading = true;
    // The listed size is passed on for a resume only. Otherwise it is -1, the value
    // ListedRemoteSize also gives for a size it does not know.
    Ftp1.RemoteFileSize = Transfers.ResumeTransfer ? ListedRemoteSize(remote) : -1;
    Ftp1.Store(Transfers.ResumeTransfer);
}

// Supplies the two callbacks Transfers needs: one tells whether a target exists, the other asks
// the user and may change the target. The queue can be empty afterwards, so callers test HasFiles
// again.
void TForm1::ResolveOverwrites(bool Download) {
    Transfers.ResolveOverwrites(
        [this, Download](const std::string& target) {
            // A part file alone is asked about too: Resume continues it.
            return Download ? LocalFileExists(target) || PartFileSize(target).has_value()
                            : RemoteFileExists(target);
        },
        [this, Download](std::string& target) {
            QString shown = Download ? ShownLocalPath(target) : ShownServerText(target);
            // Kept to see whether the user edited the name. Only an edited name is turned back
            // into bytes, in the local file encoding or in UTF-8 for the server; an untouched
            // target keeps its exact bytes.
            const QString offered = shown;
            std::optional<PartFileNote> part;
            if (Download)
                if (const std::optional<std::int64_t> size = PartFileSize(target))
                    part = PartFileNote{ShownLocalPath(std::string(LastComponent(target)) +
                                                       DownloadFile::kPartSuffix),
                                        *size, LocalFileExists(target)};
            const int answer = AskOverwrite(shown, this, part);
            if (answer == 4 && shown != offered)
                target = Download ? QFile::encodeName(shown).toStdString()
                                  : shown.toUtf8().toStdString();
            return answer;
        });
    // Directories may still follow; the window goes when nothing does.
    if (!Transfers.HasFiles() && !Transfers.HasDirectories()) CloseProgressWindow();
}

// Compares the last component with the names already listed and sends nothing to the server, so
// the answer is about the listed directory whatever directory Path names.
bool TForm1::RemoteFileExists(const std::string& Path) const {
    return listedFileSizes_.count(std::string(LastComponent(Path))) > 0;
}

// Unlike RemoteFileExists, checks the directory as well. "/pub/a.txt" has 10 characters and its
// name 5, so the first 5, "/pub/", must equal the base of the listed directory. -1 means not
// known; 0 is a listed empty file.
std::int64_t TForm1::ListedRemoteSize(const std::string& path) const {
    const std::string_view name = LastComponent(path);
    const std::string_view dir = std::string_view(path).substr(0, path.size() - name.size());
    if (dir != RemoteBase(listedDirectory_)) return -1;
    const auto listed = listedFileSizes_.find(std::string(name));
    return listed == listedFileSizes_.end() ? -1 : listed->second;
}

// The failure is dealt with first: ContinueDownload may start the next file, which replaces the
// Ftp1 paths and partExisted_ that DownloadFailed reads.
void TForm1::Ftp1FileReceived(TOrcaSocket*) {
    if (!Ftp1.Success()) DownloadFailed();
    RefreshLocalFilesSoon();
    SetScreenCursor(CursorShape::Default);
    if (Progress) Progress->FileDone();
    ContinueDownload();
}

// A part file goes only if it is empty and was not there before this transfer; one with data stays
// for a resume, and a missing one does not compare equal to 0.
void TForm1::DownloadFailed() {
    // Nothing arrived that a resume could go on from: no empty file of ours stays behind.
    if (!partExisted_ && PartFileSize(Ftp1.LocalFile) == 0)
        ::unlink((Ftp1.LocalFile + DownloadFile::kPartSuffix).c_str());
    // An error box has said it, or the user stopped it.
    if (fileFailureTold_ || fileStopped_ || !Ftp1.Connected) return;
    const QString line = ShownServerText(Ftp1.RemoteFile) + ": " + ShownServerText(lastReply_);
    AppendLog("Not downloaded: " + line);
    // Gathered here and shown by FinishDownload in one box at the end.
    refusedDownloads_ << line;
}

void TForm1::FinishDownload() {
    // Taken and emptied in one step before anything else runs, so that the next download starts
    // with an empty list.
    const QStringList refused = std::exchange(refusedDownloads_, {});
    TransferOver(true);
    // What the server refused, beside what could not be written here (TransferOver).
    if (refused.size() == 1)
        platform::ui::ShowMessage(this, "Not downloaded: " + refused.front());
    else if (!refused.isEmpty())
        platform::ui::ShowMessage(this, QString::number(refused.size()) +
                                            " files were not downloaded:\n" + refused.join('\n'));
}

// A TransferTime of zero gets no statistics line, because the rate is divided by it.
void TForm1::Ftp1FileStored(TOrcaSocket*) {
    if (Ftp1.TransferTime != 0) AppendLog(StatisticsLine(Ftp1.BytesTransferred, Ftp1.TransferTime));
    if (Progress) Progress->FileDone();
    if (!Transfers.OverwriteAll) ResolveOverwrites(false);
    ContinueUpload();
}
