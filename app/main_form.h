#pragma once
// TForm1: the main window. The local computer on the left, an FTP server (or the
// list of stored servers) on the right, the conversation in the log at the bottom.
//
// One source per concern: main_form_frame.cpp (layout, menus, busy state, view
// styles, fonts, help, closing), main_form_servers.cpp (the stored servers),
// main_form_enabling.cpp (which commands can be used), main_form_connection.cpp,
// main_form_log.cpp and main_form_remote_view.cpp (connecting, the log, the remote
// view), main_form_security.cpp (server certificates, servers that refuse TLS, the
// encryption status),
// main_form_local.cpp with local_files.cpp and local_launch.cpp (the local pane),
// main_form_keys.cpp (the keys of the two panes), main_form_remote_ops.cpp (making,
// removing and renaming remote entries, the command bar), main_form_deletion.cpp (deleting
// remote entries, a directory that is not empty with everything in it), main_form_transfers.cpp
// (moving files between the panes, the progress window, the overwrite questions),
// main_form_desktop_drag.cpp (drops from other programs, drags out to them),
// main_form_status.cpp (the status bar's texts), main_form_queue.cpp (transfers in the
// queue, on connections of their own) with queue_pane.cpp (its tabs beside the log),
// main_form_layout.cpp (the layout kept between sessions, sorting by a header),
// main_form_colours.cpp (colours that follow the palette).

#include "app/drag_out_data.h"
#include "app/keyring_passwords.h"
#include "app/local_failures.h"
#include "app/remote_deletion.h"
#include "app/saved_passwords.h"
#include "app/server_store.h"
#include "app/transfer_queues.h"
#include "app/trusted_certificates.h"
#include "app/unencrypted_servers.h"
#include "app/window_settings.h"
#include "app/window_status.h"
#include "dialogs/progress_window.h"
#include "dialogs/server_bookmark.h"
#include "ftp/orca_ftp.h"
#include "queue/ftp_connection.h"
#include "queue/transfer_queue.h"
#include "queue/transfer_scheduler.h"

#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QueuePane;
class QToolButton;
class QWidget;

namespace platform::ui {
class ListView;
class DirectoryList;
class DriveCombo;
class PathCombo;
struct ListItem;
} // namespace platform::ui

// The window's bytes per read and per block of a transfer: large units cut the system calls
// per GiB by a hundred against the component's default (the benchmark may tune it).
inline constexpr int kWindowTransferUnit = 256 * 1024;

class TForm1 : public QMainWindow {
public:
    // applicationDir: where the program lives (the server file's first choice).
    explicit TForm1(const std::string& applicationDir, QWidget* parent = nullptr);
    ~TForm1() override;
    // Where and as large as the window was left; maximized at the first start.
    void ShowAsLeft();

    // The FTP component and the window-wide state.
    TOrcaFtp Ftp1;
    bool WindowBusy = false;
    bool ShowingServers = false;
    bool QuitAfterDisconnect = false;
    std::vector<TServerBookmark> Servers;
    // The queues and pending steps of a transfer.
    TransferQueues Transfers;
    // The transfer queue and what runs it (main_form_queue.cpp).
    TransferQueue& Queue() { return queue_; }
    TransferScheduler& Scheduler() { return *scheduler_; }
    // Where the server list lives, and the last problem saving it (shown once).
    std::string ServerFilePath;

    // Window-wide operations.
    void BeginBusy();
    void EndBusy();
    void LargeIcons1Click(QAction* sender);
    void MenuItem11Click(QAction* sender);
    void Font1Click(QAction* sender);
    void Help1Click();
    void Exit1Click();
    void CorvidOnline1Click();
    void FormShow();
    void FormResize();
    bool FormCloseQuery();

    // The stored servers.
    void ShowServerList();
    void SaveServerList();
    int FindServer(const std::string& name) const;
    void Server1Click();
    void Button17Click();
    void Delete1Click();

    // Command enabling.
    void EnableConnectedCommands(bool connected);
    void UpdateRemoteCommands();
    // The stored servers are shown and no connection is being made from them.
    bool ServerListEditable() const;
    // Stop Transfer, while a transfer runs.
    void UpdateStopTransfer();
    void UpdateLocalCommands();
    // A transfer or a delete is running: the server takes no other command until it ends.
    bool ServerJobRunning() const;
    void lvLocEnter();
    void lvLocExit();
    void FTPViewEnter();
    void FTPViewExit();
    void pupLocPopup();

    void FTPViewChange();
    void lvLocChange();

    // The connection workflow and the remote view (main_form_connection.cpp).
    void ConnectBtnClick();
    void Button11Click();
    void FTPOneLevelUpClick();
    void FTPViewDblClick();
    void Ftp1FtpNeedInfo(TOrcaSocket* Sender, TFtpInfoNeeded need, std::string& value);
    void Ftp1LoggedIn(TOrcaSocket* Sender);
    void Ftp1DirectoryChanged(TOrcaSocket* Sender);
    void NeedNewFTPListing(TOrcaSocket* Sender);
    void Ftp1FtpQuit(TOrcaSocket* Sender);
    // Server certificates and the encryption status (main_form_security.cpp). True
    // accepts the certificate: one trusted for this host and port, one that verifies
    // where none is trusted, or one the user trusts when asked.
    bool Ftp1FtpCertificate(TOrcaSocket* Sender, const PeerCertificate& certificate);
    // The server refused AUTH TLS: true goes on unencrypted, where the user allowed it now
    // or before; never for a host and port with a trusted certificate.
    bool Ftp1FtpUnencrypted(TOrcaSocket* Sender, const std::string& refusal);
    void UpdateSecurityStatus();
    // The log and the error boxes (main_form_log.cpp).
    void Ftp1FtpInfo(TOrcaSocket* Sender, FtpInfo info, const std::string& addinfo);
    void Ftp1FtpError(TOrcaSocket* Sender, FtpError error, const std::string& addinfo);
    // The remote listing and the path combo (main_form_remote_view.cpp).
    void Ftp1ListingDone(TOrcaSocket* Sender);
    void FTPPathChange();
    // The indentation of one path item: the deeper the directory, the further right.
    int FTPPathDrawItem(platform::ui::PathCombo* Sender, int index);
    // Directories before files, then by name, letters a to z without regard to case;
    // names compare as the bytes kept in the items' Data (the captions where Data is
    // empty). The order both file lists start in; a header orders them by the same rules.
    int FTPViewCompare(platform::ui::ListView* Sender, const platform::ui::ListItem& Item1,
                       const platform::ui::ListItem& Item2);
    // A click on a header of either list: its items in the order the header shows
    // (main_form_layout.cpp).
    void FTPViewColumnClick(platform::ui::ListView* Sender, int Column);

    // The local pane (main_form_local.cpp).
    void SpeedButton4Click();
    void Button2Click();
    void Button3Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void dlbxChange();
    void dlbxClick();
    void lvLocDblClick();
    // Does what dlbxChange does, for the other parts of the window. The items' Data hold
    // the entries' names as the system spells them.
    void RefreshLocalFiles();
    // RefreshLocalFiles within kLocalRefreshMs, once for all the calls until then: a
    // transfer of many small files would otherwise reread and redraw the pane per file.
    // Changes on disk in the shown directory, by this program or any other, call it too.
    void RefreshLocalFilesSoon();
    static constexpr int kLocalRefreshMs = 250;
    // A local command failed: said in the log and in a box.
    void ReportLocalFailure(const QString& text);

    // The keys of the two panes (main_form_keys.cpp). A key the pane uses is set to 0, so
    // the list does not act on it as well.
    void lvLocKeyDown(platform::ui::ListView* sender, int& key, Qt::KeyboardModifiers modifiers);
    void dlbxKeyDown(platform::ui::DirectoryList* sender, int& key,
                     Qt::KeyboardModifiers modifiers);
    void FTPViewKeyDown(platform::ui::ListView* sender, int& key, Qt::KeyboardModifiers modifiers);

    // Transfers (main_form_transfers.cpp).
    void Button4Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void FTPViewDragOver(platform::ui::ListView* sender, platform::ui::ListView* source,
                         bool& accept);
    void FTPViewDragDrop(platform::ui::ListView* sender, platform::ui::ListView* source);
    void lvLocDragOver(platform::ui::ListView* sender, platform::ui::ListView* source,
                       bool& accept);
    void lvLocDragDrop(platform::ui::ListView* sender, platform::ui::ListView* source);
    // Files dropped from another program upload by their full paths, wherever they are.
    void FTPViewExternalDragOver(platform::ui::ListView* sender, const QList<QUrl>& files,
                                 bool& accept);
    void FTPViewExternalDrop(platform::ui::ListView* sender, const QList<QUrl>& files);
    void Ftp1FileReceived(TOrcaSocket* sender);
    void Ftp1FileStored(TOrcaSocket* sender);
    void ResolveOverwrites(bool Download);
    bool RemoteFileExists(const std::string& Path) const;
    void ShowProgressWindow();
    void CloseProgressWindow();
    void CancelTransfer();
    // The progress window while a transfer runs; null otherwise.
    QPointer<TProgress> Progress;
    // Remote commands (main_form_remote_ops.cpp).
    void SpeedButton5Click();
    void MkDirFTPBtnClick();
    void RmDirFTPBtnClick();
    void Button12Click();
    void ChandDirect1Click();
    void CustomCommand1Click();
    void cbCmdKeyPress(int key);
    void Ftp1DirectoryCreated(TOrcaSocket* sender);
    void Ftp1DirectoryDeleted(TOrcaSocket* sender);
    void Ftp1FileDeleted(TOrcaSocket* sender);

    // Controls, by the names the rest of the program knows them by.
    QLabel* ProductLabel = nullptr;
    QLabel* WebLabel = nullptr;
    QPushButton* ConnectBtn = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button4 = nullptr;
    QToolButton* ExplorerButton1 = nullptr;
    QPlainTextEdit* Log = nullptr;
    static constexpr int kMaxLogLines = 20000;
    // The log and the queue's tabs, below the panes.
    QueuePane* QueuePanel = nullptr;
    // The queue's figures in the status bar, at most ten times a second.
    void ShowQueueStatus(const QueueCounts& counts, double bytesPerSecond);
    QPushButton* Button2 = nullptr; // local MakeDir
    QPushButton* Button3 = nullptr; // Remove Dir
    QPushButton* Button8 = nullptr; // Rename
    QPushButton* Button9 = nullptr; // Delete
    platform::ui::DriveCombo* DriveComboBox1 = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    platform::ui::DirectoryList* dlbx = nullptr;
    QPushButton* Button6 = nullptr; // View
    QPushButton* Button7 = nullptr; // Run
    platform::ui::ListView* lvLoc = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QSplitter* Splitter1 = nullptr; // the panes over the log
    QSplitter* Splitter3 = nullptr;
    QSplitter* LocalSplitter = nullptr;
    QLabel* Panel9 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button17 = nullptr;
    QPushButton* MkDirFTPBtn = nullptr;
    QPushButton* RmDirFTPBtn = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button13 = nullptr;
    QWidget* FTPPathPanel = nullptr;
    QWidget* UpButtonPanel = nullptr;
    platform::ui::PathCombo* FTPPath = nullptr;
    QToolButton* FTPOneLevelUp = nullptr;
    platform::ui::ListView* FTPView = nullptr;
    QWidget* Panel17 = nullptr; // the custom-command bar
    QComboBox* cbCmd = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    // In the status bar while connected: whether the connection is encrypted, with a
    // padlock before it where it is.
    QLabel* SecurityStatus = nullptr;
    QLabel* SecurityIcon = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QMenu* pupLoc = nullptr;
    QMenu* LocalComputerMenu = nullptr;
    // Menu entries that the enabling or the handlers name.
    QAction *Connect1 = nullptr, *Disconnect1 = nullptr, *StopTransfer1 = nullptr;
    QAction *UploadSelectedFiles1 = nullptr, *UploadSelectedFiles2 = nullptr;
    QAction *DownloadSelectedFiles1 = nullptr, *DownloadSelectedFiles2 = nullptr;
    QAction *NewServer1 = nullptr, *ServerProperties1 = nullptr, *Makedirectory2 = nullptr;
    QAction *RemoveDirectory3 = nullptr, *ChandDirect1 = nullptr, *CustomCommand1 = nullptr;
    QAction *DeleteServerFile1 = nullptr, *RenameFile3 = nullptr;
    QAction *New1 = nullptr, *Properties1 = nullptr, *MakeDirectory3 = nullptr;
    QAction *RemoveDirectory4 = nullptr, *RenameFile4 = nullptr, *Delete1 = nullptr;
    QAction *ViewFile2 = nullptr, *DeleteFile1 = nullptr, *RenameFile2 = nullptr;
    QAction *RemoveDirectory2 = nullptr, *RunFile1 = nullptr, *MakeDirectory1 = nullptr;
    QAction *ViewFile3 = nullptr, *MenuItem5 = nullptr, *MenuItem7 = nullptr, *MenuItem8 = nullptr;
    QAction* MakeDirectory4 = nullptr;
    // In both menus of the remote pane; remembered between sessions.
    QAction* ShowHiddenFiles1 = nullptr;
    std::vector<QAction*> RemoteViewStyleItems, LocalViewStyleItems;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildTopBar(QWidget* parent);
    QWidget* BuildLocalPane();
    QWidget* BuildRemotePane();
    void BuildMenus();
    void BuildPopupMenus();
    void BuildSecurityStatus();
    // The status bar (main_form_status.cpp).
    void BuildWindowStatus();
    void UpdateConnectionStatus();
    // Focus came to pane: the bar counts its entries from now on.
    void FocusPaneStatus(platform::ui::ListView* pane);
    // The pane's entries or selection changed: the bar follows if it counts that pane.
    void UpdatePaneStatus(platform::ui::ListView* pane);
    void ActivityFromFtpInfo(FtpInfo info, const std::string& addinfo);
    void ShowIdleActivity();
    // What the connection is doing, as words that end "The server closed the connection"
    // ("during the download of a.bin"); empty when idle.
    QString activityWords_;
    std::unique_ptr<WindowStatus> status_;
    // The emphasised texts and the grey panels in colours the palette can be read on
    // (main_form_colours.cpp).
    void ApplyPaletteColours();
    // The layout of the last session, and saving this one's (main_form_layout.cpp).
    void RestoreLayout();
    // The splitters and the local directory, once the window has its size.
    void RestoreShownLayout();
    // Until the user moves the splitter between the panes, both grow with the window.
    void FitPanes();
    void SaveLayout();
    // The items of list in the order its header shows.
    void SortByHeader(platform::ui::ListView* list);
    // The remote list's header shows the order kept for what it lists now (the stored
    // servers or a server's files).
    void ShowRemoteOrder();
    // After the local pane has moved: saved, so a crash keeps the directory too.
    void LocalDirectoryShown();
    WindowLayout lastLayout_;
    bool geometryRestored_ = false;
    void WireFtp();
    void AddServerItem(const TServerBookmark& bookmark);
    void FillServerItems();
    // While a transfer runs, lines wait up to kLogFlushMs and go in together: laying out
    // and painting the log line by line would cost more than many small files themselves.
    // The transfer's end (CloseProgressWindow) shows them all.
    void AppendLog(const QString& line);
    void FlushLog();
    static constexpr int kLogFlushMs = 100;
    // Lines dropped at once when the log passes kMaxLogLines: one removal of many keeps
    // the cost per line small, where dropping one line per line relays the whole log.
    static constexpr int kLogTrimLines = 2000;
    std::vector<QWidget*> BusyControls() const;
    // While a job runs: what cannot run is off, and the status bar says why
    // (main_form_enabling.cpp).
    void HoldServerCommands();
    void ServerJobChanged();
    // Something the server cannot take now was asked for: the status bar says why.
    void SayHeld();
    QTimer heldNote_;
    // Deleting on the server (main_form_deletion.cpp).
    void RemoteDeleteClick();
    // "Delete the selected entries?", No the default; details name what would go.
    bool ConfirmDelete(const QString& details);
    // chosen: entries of the directory shown; asNamed sends their bare names.
    void StartDeletion(std::vector<RemoteDeletion::Entry> chosen, bool asNamed);
    void NextDeletionStep();
    // The answers of the engine to the delete's commands.
    void DeletionAnswered();
    void DeletionEntered();
    void DeletionListed();
    bool AskToEmptyDirectory();
    void FinishDeletion();
    // The listing settings a delete changes, as the user has them.
    void RestoreListingsAfterDelete();
    bool modernListingsBeforeDelete_ = true;
    RemoteDeletion deletion_;
    // Before a directory walked: where a refused CWD leaves the server.
    std::string deletionCameFrom_;
    // Chosen directories are logged after a file, as they always were.
    bool deletionLogsDirectory_ = true;
    // Directory steps (main_form_directory_transfer.cpp).
    void BeginDirectoryDownload(const std::string& RemoteDir, const std::string& LocalDir);
    void StartDownloadQueue();
    void BeginDirectoryUpload();
    void StartUploadQueue();
    // After a file or a step: the next file, the next directory step, or the end.
    void ContinueDownload();
    void ContinueUpload();
    // The last listing's entries in the server's order: name bytes and picture
    // (directory, file or link).
    std::vector<std::pair<std::string, int>> listedEntries_;
    // Queues one chosen or listed entry of remoteBase for a download into localBase;
    // a name that is no plain name is skipped and said so.
    void QueueDownloadOf(const std::string& remoteBase, const std::string& localBase,
                         const std::string& name, int image, bool followLinks);
    // The current local directory with one "/" after it.
    static std::string LocalBase();
    // Links (main_form_links.cpp): a double-click enters one or fetches it; a queued
    // one is tried as a directory before it is fetched.
    void OpenLink(const std::string& name);
    void ProbeNextLink();
    // The pending probe's CWD has its answer; false when what follows is the usual
    // listing of the directory entered.
    bool LinkProbeDone();
    // The way back from directories entered through links: each one entered (as the
    // server names it) with the directory the link was in, innermost last.
    std::vector<std::pair<std::string, std::string>> linkTrail_;
    // A link was entered: where it was, until its listing names where it led.
    std::optional<std::string> linkLeftFrom_;
    // A listing has named the current directory.
    void NoteDirectoryListed();
    // True when Up goes back through a link (started, or refused while busy).
    bool UpThroughLink();
    void ForgetLinkTrail();
    void ShowHiddenFiles1Click();
    // The remote list again, unless the window waits or there is nothing to list.
    void RefreshRemoteList();
    WindowSettings settings_;
    // The files the remote view lists, by name, with their listed sizes (-1 unknown): the
    // overwrite questions of thousands of queued files look here, not along the view.
    std::unordered_map<std::string, std::int64_t> listedFileSizes_;
    void StartDownload();
    void StartUpload();
    // The entries (name bytes and picture) of the remote directory listed now, into
    // localBase (ending in "/"); false when nothing started.
    // onBrowsingConnection: whatever the setting (a drag out waits for its files).
    bool StartDownloadOf(const std::vector<std::pair<std::string, int>>& entries,
                         const std::string& localBase, bool onBrowsingConnection = false);
    // Local paths, each with whether it is a directory, into the remote directory; false
    // when nothing started.
    bool StartUploadOf(const std::vector<std::pair<std::string, bool>>& paths);
    // A drag of the remote selection out to another program, and the fetch its drop asks
    // for: the entries downloaded into a staging directory, as file URLs.
    // The remote list's selection: name bytes and picture of each entry, in list order.
    std::vector<std::pair<std::string, int>> SelectedRemoteEntries() const;
    QMimeData* FTPViewDragData();
    QList<QUrl> FetchForDragOut(const std::string& remoteDir,
                                const std::vector<std::pair<std::string, int>>& entries);
    DragOutStaging dragOutStaging_;
    // What every transfer starts from: the progress window, no "All" yet, where it began.
    void StartWalk();
    void StartNextDownload(const QString& logText);
    // Asks about the file at the head unless "All" was answered, then starts it; false
    // when no file is left to start.
    bool DownloadNextQueuedFile(const QString& logText);
    void StartNextUpload(const QString& logText);
    // The transfer has nothing left: the window's waits end, and the files the server
    // would not give are named in one box.
    void FinishDownload();
    // The file being downloaded did not arrive.
    void DownloadFailed();
    // Before the download of a file: its part file was there already. For its failure:
    // an error box said it, or Stop or Cancel ended it.
    bool partExisted_ = false;
    bool fileFailureTold_ = false;
    bool fileStopped_ = false;
    // "name: the server's answer", for each file of this transfer the server refused.
    QStringList refusedDownloads_;
    // The size the remote list shows for the file at path; -1 where it shows none (a
    // file of another directory among them).
    std::int64_t ListedRemoteSize(const std::string& path) const;
    // The directory the remote list shows, as the server named it.
    std::string listedDirectory_;

    // The end of a transfer: the remote pane back in the directory the transfer started
    // from, the entries it made selected where they went.
    void TransferOver(bool Download);
    // A change of directory back to where the transfer started is on its way: true, and
    // its listing ends the wait.
    bool ReturnToStart();
    // The session ended: nothing of its transfer may act on the next one; what failed
    // locally is told.
    void TransferSessionEnded();
    // Selects the items of pane whose names are among names, the first one in view.
    static void SelectEntries(platform::ui::ListView* pane, const std::vector<std::string>& names);
    // The directory the user was in when the transfer began (the next transfer's, where
    // set before it), and the names of the entries it moved, selected in each pane once
    // it is over; the remote ones once the remote list shows them again.
    std::string returnDir_;
    std::optional<std::string> nextReturnDir_;
    std::vector<std::string> remoteEntriesAfter_, localEntriesAfter_;
    std::vector<std::string> remoteSelectionToShow_;
    // Local files a transfer could not open, write or read (main_form_log.cpp): logged
    // as they fail and told in one box at its end. True when the error was taken so;
    // a full disk stops the transfer as well.
    bool CollectLocalFailure(FtpError error, const std::string& addinfo);
    // what failed at path for the system's reason error.
    void AddLocalFailure(const QString& what, int error, const std::string& path);
    void ReportLocalFailures();
    LocalFailures localFailures_;
    bool transferRunning_ = false;
    // Where a drop onto a directory row of the remote list uploads: that directory is
    // entered first (its listing tells which targets exist), and the upload starts from
    // its listing.
    void UploadIntoDirectory(const std::string& name,
                             std::vector<std::pair<std::string, bool>> paths);
    // The change of directory of such a drop has its answer; the usual listing follows
    // (a refused one cancels the upload, said in a box).
    void DropUploadEntered();
    // The directory's listing is shown: the upload begins.
    void StartDropUpload();
    std::vector<std::pair<std::string, bool>> dropUploadPending_;
    std::string dropReturnDir_, dropFolder_;
    bool dropUploadEntering_ = false;
    // The local list's selection, full paths, each with whether it is a directory.
    std::vector<std::pair<std::string, bool>> SelectedLocalPaths() const;
    void ListAfterRemoteCommand();
    // A typed name or command line with a line break never goes out: said in the log.
    bool LogIfNotSendable(const std::string& text);

    // The queue (main_form_queue.cpp): transfers on connections of their own, unless the
    // setting keeps them on the browsing connection.
    void SetUpQueue();
    bool TransfersQueued() const;
    // The browsing session as further connections log in with it.
    ConnectionProfile SessionProfile() const;
    void QueueLoggedIn();
    // The chosen entries of the remote directory listed now into localBase, and local
    // paths into remoteDir, as items of one batch; false when nothing was queued.
    bool QueueDownloadsOf(const std::vector<std::pair<std::string, int>>& entries,
                          const std::string& localBase);
    bool QueueUploadsOf(const std::vector<std::pair<std::string, bool>>& paths,
                        const std::string& remoteDir);
    // A file or directory arrived: the pane that shows where refreshes, batched.
    void QueueItemLanded(const TransferItem& item);
    void AskQueueOverwrite(const OverwriteQuestion& question);
    // The queue's items changed (gathered): the pane, the status bar, Stop Transfer.
    void QueueChanged(bool persistent);
    // The queue's tab in front, the first time something is queued.
    void ShowQueue();
    bool queueShownOnce_ = false;
    void SaveQueue();
    // At the first start after a restart or a crash: what was left, offered.
    void OfferQueueFromLastTime();
    bool QueueRunning() const;
    // Pauses the queue and stops its running items, which go back to waiting.
    void StopQueue();
    void TransferOnBrowsingConnection1Click();
    // A server that takes one login only: the queue moves its items on the browsing
    // connection between the user's commands. A command of the user's runs once it is
    // given back (true: free now); the running file gets patienceMs to end before it is
    // stopped and queued again (-1: it ends on its own).
    bool BrowsingFreeFor(std::function<void()> command, int patienceMs = kReclaimPatienceMs);
    void LendBrowsingWhenIdle();
    void BrowsingGivenBack();
    static constexpr int kReclaimPatienceMs = 1000;
    TransferQueue queue_;
    // Lent to the scheduler: before it, so that the scheduler lets go of it first.
    std::unique_ptr<FtpConnection> lentBrowsing_;
    std::unique_ptr<TransferScheduler> scheduler_;
    std::string noFurtherLogin_; // the server that said so
    bool reclaiming_ = false;
    QTimer lendSoon_, reclaimPatience_;
    std::string queueFilePath_;
    QTimer queueSave_;
    static constexpr int kQueueSaveMs = 1000;
    bool queueSaveFailureTold_ = false;
    bool queueStoppedForExit_ = false;
    // Uploads of the queue into the directory the remote list shows list it again, at
    // most this often.
    QTimer remoteRefresh_;
    std::string sessionServerKey_;
    // What the user accepted in this session, for the further connections.
    std::string acceptedCertificate_;
    bool unencryptedAccepted_ = false;
    QAction* TransferOnBrowsingConnection1 = nullptr;

    bool shownOnce_ = false;
    QTimer localRefresh_;
    // The shown local directory, watched for changes made on disk.
    QFileSystemWatcher localWatcher_;
    QString localShown_;
    void WatchLocalDirectory(const QString& dir);
    QTimer logFlush_;
    QStringList pendingLog_;
    bool serverFileUnreadable_ = false;
    std::string lastSaveProblem_;
    // The server list as this copy last read or wrote it: what it changed since is what a
    // save applies to the file as another copy may have left it.
    std::vector<TServerBookmark> serversOnDisk_;
    // Saved passwords in the desktop keyring, or sealed in the list where none answers.
    KeyringPasswords keyring_;
    SavedPasswords savedPasswords_{Servers, &keyring_};
    void WireSavedPasswords();

    // Connection workflow.
    void ConnectToStoredServer();
    // password: none asks the user for it.
    void ConnectToBookmark(const TServerBookmark& bookmark, std::optional<std::string> password);
    void ConnectionNotStarted();
    void CancelConnection();
    // The bookmark being connected to (or connected): it is not deleted meanwhile.
    std::string sessionBookmark_;
    // The user ended the session (Disconnect, Cancel, Exit), or a box said why it ended:
    // otherwise its end is told, and a new connection offered.
    bool endTold_ = false;
    // What was running when the server closed the session; empty while none was cut.
    std::optional<QString> cutWhile_;
    void OfferReconnect(const QString& what);
    void Reconnect();
    void LogConnecting(const std::string& host, std::uint16_t port);
    bool StartDirectoryChange(const std::string& dir, const QString& logLine);
    void LogReceived(const std::string& chunk);
    void FlushReceived();
    // The server's last complete reply line: why a command it refused failed.
    std::string lastReply_;
    void RebuildPath();
    // The size of the file being transferred, as the server announced it.
    std::int64_t TransferSize = 0;
    // Disconnect was asked while an operation ran: QUIT goes out when it ends.
    bool quitWhenIdle_ = false;
    // The received text after its last line break, until the line is complete.
    std::string receivedRemainder_;
    // A listing, not a file, is the transfer that just finished.
    bool listingFinished_ = false;
    // The typed host was refused (a bad port) and the user told so: the engine's
    // "No server specified" that follows needs no second box.
    bool hostPromptRefused_ = false;

    // The certificates the user trusts always and the servers allowed to log in
    // unencrypted, read once at the start.
    TrustedCertificates trustedCertificates_{TrustedCertificatesFile()};
    UnencryptedServers unencryptedServers_{UnencryptedServersFile()};
    void LoadSecurityDecisions();
    // The user turned the certificate or an unencrypted login down: the engine's error
    // that follows needs no box.
    bool loginDeclined_ = false;
    // A server with a trusted certificate refused TLS: the error box says why no question.
    bool trustedServerRefusedTls_ = false;
    // Both of the above, for a new connection.
    void ForgetLoginDecisions();
};
