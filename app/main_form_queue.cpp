// Transfers in the queue: what the user moves becomes items that run on connections of
// their own, logged in as the browsing session is, while the user goes on browsing. The
// queue is kept on disk, so that a restart or a crash loses none of it.

#include "app/local_files.h"
#include "app/main_form.h"
#include "app/queue_pane.h"
#include "app/server_text.h"
#include "dialogs/overwrite_prompt.h"
#include "ftp/download_file.h"
#include "platform/ui/list_images.h"
#include "platform/ui/message_boxes.h"
#include "queue/ftp_connection.h"
#include "queue/item_dates.h"
#include "queue/queue_file.h"
#include "queue/remote_names.h"

#include <QApplication>
#include <QFile>
#include <sys/stat.h>

using platform::ui::kDirectoryImage;

namespace {

// The slash stays on, so the result compares directly with the bases the queue joins names to:
// "/pub/a.txt" gives "/pub/", "/a.txt" gives "/", and a path with no slash gives an empty string.
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

// Creates the scheduler and connects the queue, the panel and the timers to the window. It has to
// run before anything is queued or logged in, because most methods here use scheduler_ unchecked;
// only QueueRunning and StopQueue allow for its absence.
void TForm1::SetUpQueue() {
    queueFilePath_ = queue_file::DefaultPath();
    scheduler_ = std::make_unique<TransferScheduler>(
        queue_, [] { return std::make_unique<FtpConnection>(); });
    scheduler_->OnLog = [this](const std::string& line) { AppendLog(ShownServerText(line)); };
    scheduler_->OnItemFinished = [this](const TransferItem& item) { QueueItemLanded(item); };
    scheduler_->OnNoFurtherLogin = [this](const std::string& server) {
        // The key is kept so that LendBrowsingWhenIdle can tell whether the server that takes no
        // more logins is the one being browsed. The lending itself waits for the timer, outside
        // the scheduler's callback.
        noFurtherLogin_ = server;
        lendSoon_.start();
    };
    // The server ended the session while the queue had it: the window's own end of it.
    scheduler_->OnLentEnded = [this](const std::string&) {
        // The lent state is cleared first, so that the window's end of session does not run while
        // the connection still counts as the queue's.
        BrowsingGivenBack();
        if (!Ftp1.Connected && !Ftp1.Busy) Ftp1FtpQuit(&Ftp1);
    };
    lendSoon_.setSingleShot(true);
    lendSoon_.setInterval(50);
    connect(&lendSoon_, &QTimer::timeout, this, [this] { LendBrowsingWhenIdle(); });
    reclaimPatience_.setSingleShot(true);
    connect(&reclaimPatience_, &QTimer::timeout, this, [this] {
        // The connection may have come back by the time this fires; then there is nothing left to
        // interrupt. The second Reclaim carries no command of its own, only the flag that
        // BrowsingFreeFor passes at once when the patience is zero.
        if (!reclaiming_) return;
        AppendLog("Stopping the transfer for your command; it goes on from where it stopped");
        scheduler_->Reclaim(sessionServerKey_, {}, true);
    });
    scheduler_->OnOverwriteQuestion = [this](const OverwriteQuestion& question) {
        // Asked from the window's own turn: the scheduler is not inside its prompt.
        QTimer::singleShot(0, this, [this, question] { AskQueueOverwrite(question); });
    };
    queue_.OnChanged = [this](bool persistent) {
        // A running timer is left alone. Restarting it at each change would put the save off for
        // as long as changes kept coming; this way one save covers all the changes of an interval.
        if (persistent && !queueSave_.isActive()) queueSave_.start();
        QueueChanged(persistent);
    };
    QueuePanel->OnPauseToggled = [this](bool paused) {
        if (paused)
            scheduler_->Pause();
        else
            scheduler_->Resume();
    };
    QueuePanel->OnStopItem = [this](ItemId id) { scheduler_->Abort(id); };
    QueuePanel->OnPolicyChanged = [this](OverwritePolicy policy) { scheduler_->Policy = policy; };
    QueuePanel->OnOpenRemoteDirectory = [this](const std::string& path) {
        if (!Ftp1.Connected || ShowingServers) return;
        // If the connection is lent, the handler itself is the held command, with its own copy of
        // the path. When it runs later it makes every check again, since the session may have
        // ended or the pane changed in the meantime.
        if (!BrowsingFreeFor([this, path] { QueuePanel->OnOpenRemoteDirectory(path); })) return;
        if (Ftp1.Busy || WindowBusy) {
            SayHeld();
            return;
        }
        StartDirectoryChange(path, "Changing directory");
    };
    queueSave_.setSingleShot(true);
    queueSave_.setInterval(kQueueSaveMs);
    connect(&queueSave_, &QTimer::timeout, this, [this] { SaveQueue(); });
    remoteRefresh_.setSingleShot(true);
    remoteRefresh_.setInterval(kLocalRefreshMs);
    connect(&remoteRefresh_, &QTimer::timeout, this, [this] {
        // A pane the user is working in is not pulled away; it lists once the server is free.
        if (ShowingServers || !Ftp1.Connected) return;
        // A patience of -1 neither stops the transfer at once nor starts the patience timer: a
        // mere refresh is not worth interrupting a file for.
        if (!BrowsingFreeFor([this] { RefreshRemoteList(); }, -1)) return;
        if (Ftp1.Busy || WindowBusy || ServerJobRunning()) {
            // The timer fires once only, so it is started again here; otherwise the refresh would
            // be lost because the window happened to be busy.
            remoteRefresh_.start();
            return;
        }
        RefreshRemoteList();
    });
}

// True means the connection is the window's and the caller goes on at once. False means the caller
// must return: either the command is held and runs when the connection comes back, or another one
// is waiting already and this one is dropped. With patienceMs 0 the transfer is stopped at once,
// with 3000 it gets three seconds to finish, and with a negative value it is given all the time it
// needs.
bool TForm1::BrowsingFreeFor(std::function<void()> command, int patienceMs) {
    if (!lentBrowsing_) return true;
    if (reclaiming_) { // one command waits; a further one is told why it cannot run
        SayHeld();
        return false;
    }
    reclaiming_ = true;
    AppendLog("Waiting for the transfer to finish");
    SayHeld();
    scheduler_->Reclaim(
        sessionServerKey_,
        [this, command = std::move(command)] {
            // This comes before the command, which usually asks BrowsingFreeFor again and would be
            // held once more if the connection still counted as lent. The timer started afterwards
            // offers the connection to the queue again as soon as the command is through.
            BrowsingGivenBack();
            if (command) command();
            lendSoon_.start();
        },
        patienceMs == 0);
    if (patienceMs > 0) reclaimPatience_.start(patienceMs);
    return false;
}

// May be called when nothing is lent: the flags and the timer are reset in any case, but the
// status line is touched only if there was a loan to end.
void TForm1::BrowsingGivenBack() {
    const bool lent = lentBrowsing_ != nullptr;
    lentBrowsing_.reset();
    reclaiming_ = false;
    reclaimPatience_.stop();
    if (!lent) return;
    status_->ShowHeld({});
    ShowIdleActivity();
}

// A check that fails does not try again by itself; the next queue change or the end of a held
// command starts the timer anew.
void TForm1::LendBrowsingWhenIdle() {
    // Only between the user's commands: a job, a question or a command still answered
    // keeps the connection the window's.
    if (lentBrowsing_ || reclaiming_ || !TransfersQueued() || sessionServerKey_.empty() ||
        noFurtherLogin_ != sessionServerKey_ || ShowingServers || !Ftp1.Connected || Ftp1.Busy ||
        WindowBusy || ServerJobRunning() || quitWhenIdle_ ||
        QApplication::activeModalWidget() != nullptr)
        return;
    // This wraps the window's own socket instead of opening a new connection. The pointer doubles
    // as the mark that browsing is lent, and the object must outlive the loan, so only
    // BrowsingGivenBack releases it.
    lentBrowsing_ = std::make_unique<FtpConnection>(Ftp1);
    scheduler_->Lend(sessionServerKey_, *lentBrowsing_);
}

bool TForm1::TransfersQueued() const {
    return !settings_.TransferOnBrowsingConnection();
}

// Copies what a worker needs to log in as this session did, including the user's decisions on the
// certificate and on an unencrypted login. A session without a bookmark has no limit of its own
// and gets the default number of transfers.
ConnectionProfile TForm1::SessionProfile() const {
    ConnectionProfile profile;
    profile.Host = Ftp1.FtpServer();
    profile.Port = Ftp1.FtpPort;
    profile.User = Ftp1.UserName;
    profile.Password = Ftp1.UserPassword;
    profile.Account = Ftp1.UserAccount;
    profile.Encryption = Ftp1.Encryption;
    profile.Passive = Ftp1.Passive;
    // The configured mode and the one the session really used are passed separately, as they can
    // differ.
    profile.DataModeThatWorked = Ftp1.SessionPassive;
    profile.AcceptedCertificateSha256 = acceptedCertificate_;
    profile.UnencryptedAccepted = unencryptedAccepted_;
    profile.TransferUnit = Ftp1.TransferUnit;
    profile.ReplyTimeOut = Ftp1.ReplyTimeOut;
    profile.ModernListings = true;
    profile.ListHiddenFiles = Ftp1.ListHiddenFiles;
    profile.TransferMode = Ftp1.TransferMode;
    const int index = FindServer(sessionBookmark_);
    profile.MaxConnections = index >= 0
                                 ? Servers[static_cast<std::size_t>(index)].SimultaneousTransfers
                                 : TServerBookmark::kDefaultTransfers;
    return profile;
}

// Reads the session's final values, so it belongs after the login. The key stored here is written
// into every item queued later, which ties the items to this profile; while it is empty, nothing
// can be queued.
void TForm1::QueueLoggedIn() {
    const ConnectionProfile profile = SessionProfile();
    sessionServerKey_ = profile.ServerKey();
    scheduler_->SetProfile(profile);
}

// Both bases must end in a slash, as names are simply appended: "/pub/" and "a.txt" give
// "/pub/a.txt". False means that nothing was queued, whether for want of a session or because
// every entry was skipped.
bool TForm1::QueueDownloadsOf(const std::vector<std::pair<std::string, int>>& entries,
                              const std::string& localBase) {
    if (!Ftp1.Connected || sessionServerKey_.empty()) return false;
    const BatchId batch = queue_.NewBatch();
    const std::string remoteBase = RemoteBase(Ftp1.InitialDirectory);
    int queued = 0;
    for (const auto& [name, image] : entries) {
        // The name comes from the server and becomes part of a local path, where a slash or ".."
        // would lead out of localBase.
        if (!IsPlainName(name)) {
            AppendLog("Skipped " + ShownServerText(name) + ": not a plain file name");
            continue;
        }
        TransferItem item;
        item.Batch = batch;
        item.Server = sessionServerKey_;
        item.Direction = TransferDirection::Download;
        item.Kind = image == kDirectoryImage ? ItemKind::Directory : ItemKind::File;
        item.RemotePath = remoteBase + name;
        item.LocalPath = localBase + name;
        if (item.Kind == ItemKind::File) item.Size = ListedRemoteSize(item.RemotePath);
        queue_.Add(std::move(item));
        ++queued;
    }
    if (queued == 0) return false;
    AppendLog(QString::number(queued) + (queued == 1 ? " entry" : " entries") +
              " queued for download");
    ShowQueue();
    return true;
}

// Each path keeps only its last component on the server: "/home/me/a.txt" sent to "/pub/" becomes
// "/pub/a.txt". Entries that cannot be used are logged and skipped, and the rest still go; false
// means none was left.
bool TForm1::QueueUploadsOf(const std::vector<std::pair<std::string, bool>>& paths,
                            const std::string& remoteDir) {
    if (!Ftp1.Connected || sessionServerKey_.empty()) return false;
    const BatchId batch = queue_.NewBatch();
    const std::string remoteBase = RemoteBase(remoteDir);
    // Targets the remote list shows are known to exist; others of another directory are
    // found by the worker.
    const bool listedHere = remoteDir == listedDirectory_;
    int queued = 0;
    for (const auto& [path, isDir] : paths) {
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is sent as that file, while a
        // broken link is skipped with the system's reason.
        if (::stat(path.c_str(), &info) != 0) {
            AppendLog("Skipped " + ShownLocalPath(path) + ": " +
                      QString::fromLocal8Bit(strerror(errno)));
            continue;
        }
        // A pipe or a device has no fixed content to send, and opening one could block.
        if (!isDir && !S_ISREG(info.st_mode)) {
            AppendLog("Skipped " + ShownLocalPath(path) + ": not a regular file");
            continue;
        }
        TransferItem item;
        item.Batch = batch;
        item.Server = sessionServerKey_;
        item.Direction = TransferDirection::Upload;
        item.Kind = isDir ? ItemKind::Directory : ItemKind::File;
        item.LocalPath = path;
        item.RemotePath = remoteBase + std::string(LastComponent(path));
        if (!isDir) {
            item.Size = static_cast<std::int64_t>(info.st_size);
            // In UTC, as the queue compares dates (MLSD gives the server's so).
            item.Date = UtcDateText(info.st_mtime);
            if (listedHere && RemoteFileExists(item.RemotePath)) {
                item.TargetExists = true;
                item.TargetSize = ListedRemoteSize(item.RemotePath);
            }
        }
        queue_.Add(std::move(item));
        ++queued;
    }
    if (queued == 0) return false;
    AppendLog(QString::number(queued) + (queued == 1 ? " entry" : " entries") +
              " queued for upload");
    ShowQueue();
    return true;
}

// Only an entry directly in the shown directory refreshes a pane. With "/home/me/" shown,
// "/home/me/a.txt" does and "/home/me/sub/b.txt" does not.
void TForm1::QueueItemLanded(const TransferItem& item) {
    if (item.Direction == TransferDirection::Download) {
        if (ParentOf(item.LocalPath) == LocalBase()) RefreshLocalFilesSoon();
    } else if (ParentOf(item.RemotePath) == RemoteBase(listedDirectory_)) {
        // Not restarted while running, so a long series of small files still shows up along the
        // way.
        if (!remoteRefresh_.isActive()) remoteRefresh_.start();
    }
}

void TForm1::AskQueueOverwrite(const OverwriteQuestion& question) {
    // The question was put off by a turn, so its item may be gone by now. The pointer is used only
    // before the prompt opens: events run while it is open and may change the queue, so the answer
    // goes by question.Item.
    const TransferItem* item = queue_.Find(question.Item);
    if (!item) return;
    const bool download = item->Direction == TransferDirection::Download;
    QString shown = download ? ShownLocalPath(question.Target) : ShownServerText(question.Target);
    const QString offered = shown;
    OverwriteSides sides;
    sides.SourceSize = question.SourceSize;
    sides.TargetSize = question.TargetSize;
    sides.SourceDate = QString::fromStdString(question.SourceDate);
    sides.TargetDate = QString::fromStdString(question.TargetDate);
    sides.Server = ShownServerText(item->Server);
    sides.AllForBatch = true;
    std::optional<PartFileNote> part;
    if (download)
        if (const std::optional<std::int64_t> size = PartFileSize(question.Target)) {
            // lstat also counts a broken link as an existing target, since the name is taken all
            // the same.
            struct stat info {};
            part = PartFileNote{ShownLocalPath(std::string(LastComponent(question.Target)) +
                                               DownloadFile::kPartSuffix),
                                *size, ::lstat(question.Target.c_str(), &info) == 0};
        }
    // The prompt may change shown to the name the user typed, which is why the offered name was
    // kept for comparison.
    const int answer = AskOverwrite(shown, this, part, sides);
    std::string renamed;
    // A local name goes back to the file system's encoding, a remote one to UTF-8. It stays empty
    // if the name was not changed, and answer 4 then means a plain overwrite.
    if (answer == 4 && shown != offered)
        renamed = download ? QFile::encodeName(shown).toStdString() : shown.toUtf8().toStdString();
    switch (answer) {
    case 0:
        scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Overwrite, false);
        break;
    case 1:
        scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Overwrite, true);
        break;
    case 2:
        scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Skip, false);
        break;
    case 4:
        if (renamed.empty())
            scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Overwrite, false);
        else
            scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Rename, false, renamed);
        break;
    case 5:
        scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Resume, false);
        break;
    default:
        // Any other answer ends here, 3 included, and is given with the same flag as "overwrite
        // all" in case 1.
        scheduler_->AnswerOverwrite(question.Item, OverwriteAnswer::Cancel, true);
        break;
    }
}

void TForm1::SaveQueue() {
    if (queueFilePath_.empty()) return;
    std::string error;
    if (queue_file::Save(queueFilePath_, queue_.Items(), error)) {
        queueSaveFailureTold_ = false;
        return;
    }
    // Told once until it works again: a full disk would otherwise ask every second.
    AppendLog("Cannot keep the transfer queue: " + QString::fromStdString(error));
    // The exchange yields the old value: false at the first failure, so the box appears, and true
    // at later ones, which are only logged. The flag is set before the box opens, so a save
    // failing meanwhile does not open a second one.
    if (!std::exchange(queueSaveFailureTold_, true))
        platform::ui::ShowMessage(this, "The transfer queue cannot be kept on disk (" +
                                            QString::fromStdString(error) +
                                            "): what is left of it would be lost if the "
                                            "program ended now.");
}

void TForm1::OfferQueueFromLastTime() {
    if (queueFilePath_.empty()) return;
    queue_file::Loaded loaded = queue_file::Load(queueFilePath_);
    if (!loaded.Message.empty())
        platform::ui::ShowMessage(this, QString::fromStdString(loaded.Message));
    if (loaded.Items.empty()) return;
    int files = 0;
    // Failed items are not counted, but they are restored with the others: of three items with one
    // failed, the question speaks of two and three come back. If all have failed, they return
    // without a question.
    for (const TransferItem& item : loaded.Items)
        if (item.State != ItemState::Failed) ++files;
    const QString question =
        files == 1 ? QStringLiteral("Resume 1 transfer from last time?")
                   : "Resume " + QString::number(files) + " transfers from last time?";
    if (files > 0 && !platform::ui::QuestionBox(this, question)) {
        // Declined: nothing of it runs, and the file no longer offers it.
        SaveQueue();
        return;
    }
    queue_.Restore(std::move(loaded.Items));
    AppendLog("The transfers from last time go on once connected to their server");
    ShowQueue();
}

// AppendLog asks this for every line, so it must also work before the scheduler exists.
bool TForm1::QueueRunning() const {
    return scheduler_ && scheduler_->RunningCount() > 0;
}

void TForm1::StopQueue() {
    if (!scheduler_) return;
    scheduler_->Stop();
    QueuePanel->SetPaused(true);
    AppendLog("The transfer queue is paused; its transfers go on from where they stopped "
              "once it is resumed");
}

void TForm1::TransferOnBrowsingConnection1Click() {
    // TransfersQueued reads the setting afresh each time, so the choice holds from the next check
    // on; a connection already lent is not called back.
    settings_.SetTransferOnBrowsingConnection(TransferOnBrowsingConnection1->isChecked());
}

void TForm1::QueueChanged(bool persistent) {
    QueuePanel->Refresh(persistent);
    QueuePanel->SetPaused(scheduler_->Paused());
    ShowQueueStatus(queue_.Counts(), scheduler_->BytesPerSecond());
    UpdateStopTransfer();
    // AppendLog holds lines back while transfers run. Once the last one has ended, they are shown
    // now instead of at the timer's next tick.
    if (!QueueRunning() && !Progress) FlushLog();
    // New items may be what the idle connection was waiting for. Two empty keys would match here
    // too, but LendBrowsingWhenIdle turns an empty one away.
    if (!lentBrowsing_ && noFurtherLogin_ == sessionServerKey_ && !lendSoon_.isActive())
        lendSoon_.start();
}

void TForm1::ShowQueue() {
    // The log stays in front while the user reads it; a first transfer shows the queue.
    if (!queueShownOnce_) QueuePanel->ShowTab(QueueTab::Queue);
    queueShownOnce_ = true;
}
