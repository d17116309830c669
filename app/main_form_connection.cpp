// Connecting to a stored server or to one asked for, the login prompts, moving
// between directories, disconnecting, and the way back to the server list.

#include "app/host_and_port.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "dialogs/input_form.h"
#include "dialogs/query_box.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/screen_cursor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <utility>

using platform::ui::CursorShape;
using platform::ui::kDirectoryImage;
using platform::ui::kLinkImage;
using platform::ui::ScreenCursor;
using platform::ui::SetScreenCursor;

namespace {

QString NeedWord(TFtpInfoNeeded need) {
    switch (need) {
    case ftpnHostname:
        return "Hostname";
    case ftpnUserId:
        return "User ID";
    case ftpnPassword:
        return "Password";
    case ftpnAccount:
        return "Account";
    }
    return {};
}

FtpEncryption EngineEncryption(EncryptionChoice choice) {
    switch (choice) {
    case EncryptionChoice::Plain:
        return FtpEncryption::Plain;
    case EncryptionChoice::ExplicitIfAvailable:
        return FtpEncryption::ExplicitIfAvailable;
    case EncryptionChoice::RequireExplicit:
        return FtpEncryption::RequireExplicit;
    case EncryptionChoice::Implicit:
        return FtpEncryption::Implicit;
    }
    return FtpEncryption::RequireExplicit; // a number no choice has: the safe side
}

// Whose password is asked for: the bookmark's name, then user, host and port.
QString PasswordPromptLabel(const TServerBookmark& bookmark, std::uint16_t port) {
    const QString destination =
        ShownServerText(bookmark.User + "@" + HostAndPortText(bookmark.Server, port));
    const QString server = bookmark.Name.empty()
                               ? destination
                               : ShownServerText(bookmark.Name) + " (" + destination + ")";
    return server + "\nPassword:";
}

} // namespace

void TForm1::ConnectBtnClick() {
    // Busy: a connection from a bookmark is under way and not yet Connected.
    if (Ftp1.Connected || Ftp1.Busy || ScreenCursor() == CursorShape::HourGlass) return;
    EnableConnectedCommands(true);
    if (FTPView->FirstSelected() >= 0) {
        FTPViewDblClick();
        return;
    }
    sessionBookmark_.clear();
    endTold_ = false;
    Ftp1.SetFtpServer("");
    Ftp1.FtpPort = 21; // or the port typed with the host; never the last bookmark's
    // A typed server has no setting of its own: TLS where it offers it.
    Ftp1.Encryption = FtpEncryption::ExplicitIfAvailable;
    ForgetLoginDecisions();
    Ftp1.UserName.clear();
    Ftp1.UserPassword.clear();
    Ftp1.UserAccount.clear();
    SetScreenCursor(CursorShape::HourGlass);
    Ftp1.Connect();
    UpdateRemoteCommands();
}

void TForm1::FTPViewDblClick() {
    if (ShowingServers && !BrowsingFreeFor([this] { FTPViewDblClick(); })) return;
    if (ShowingServers && !Ftp1.Busy) {
        ConnectToStoredServer();
        return;
    }
    const int selected = FTPView->FirstSelected();
    if (selected < 0) return;
    if (WindowBusy) {
        SayHeld();
        return;
    }
    const int image = FTPView->ImageIndex(selected);
    if (image == kLinkImage)
        OpenLink(FTPView->Data(selected));
    else if (image == kDirectoryImage)
        StartDirectoryChange(FTPView->Data(selected), "Changing directory");
    else
        StartDownloadOf({{FTPView->Data(selected), image}}, LocalBase());
}

void TForm1::ConnectToStoredServer() {
    const int selected = FTPView->FirstSelected();
    if (selected < 0) return;
    const int index = FindServer(FTPView->Data(selected));
    if (index < 0) {
        ConnectionNotStarted();
        return;
    }
    const TServerBookmark& bookmark = Servers[static_cast<std::size_t>(index)];
    sessionBookmark_ = bookmark.Name;
    if (bookmark.Anonymous || !HoldsKeyringPassword(bookmark)) {
        ConnectToBookmark(bookmark, bookmark.SavePassword || bookmark.Anonymous
                                        ? std::optional<std::string>(bookmark.Password)
                                        : std::nullopt);
        return;
    }
    // The connection waits for the keyring (bounded by its time-out); a second click
    // meanwhile starts nothing.
    if (savedPasswords_.Reading()) return;
    SetScreenCursor(CursorShape::HourGlass);
    savedPasswords_.ReadPassword(bookmark, [this, bookmark](std::optional<std::string> password) {
        SetScreenCursor(CursorShape::Default);
        ConnectToBookmark(bookmark, std::move(password));
    });
    UpdateRemoteCommands();
}

void TForm1::ConnectToBookmark(const TServerBookmark& bookmark,
                               std::optional<std::string> password) {
    // An older list may hold any number; its low 16 bits would name another port.
    if (bookmark.Port < 0 || bookmark.Port > 65535) {
        platform::ui::ShowMessage(this, "The port " + QString::number(bookmark.Port) +
                                            " of this server is not a port from 1 to 65535.");
        ConnectionNotStarted();
        return;
    }
    Ftp1.SetFtpServer(bookmark.Server);
    Ftp1.FtpPort = static_cast<std::uint16_t>(bookmark.Port == 0 ? StandardPort(bookmark.Encryption)
                                                                 : bookmark.Port);
    Ftp1.Encryption = EngineEncryption(bookmark.Encryption);
    ForgetLoginDecisions();
    if (bookmark.Anonymous) {
        Ftp1.UserName = "anonymous";
        Ftp1.UserAccount.clear();
        Ftp1.UserPassword = bookmark.EMail;
    } else {
        Ftp1.UserName = bookmark.User;
        Ftp1.UserAccount = bookmark.Account;
        if (password) {
            Ftp1.UserPassword = *password;
        } else {
            QString typed;
            if (!QueryBox("Enter password", PasswordPromptLabel(bookmark, Ftp1.FtpPort), typed,
                          true, this)) {
                ConnectionNotStarted();
                return;
            }
            Ftp1.UserPassword = typed.toStdString();
        }
    }
    Ftp1.Passive = bookmark.Pasv;
    Ftp1.InitialDirectory = bookmark.InitialDir;
    if (!bookmark.LocalDir.empty() &&
        !dlbx->SetDirectory(QString::fromStdString(bookmark.LocalDir))) {
        ConnectionNotStarted();
        return;
    }
    Transfers.DirDownloadPending = false;
    Transfers.DirUploadPending = false;
    endTold_ = false;
    BeginBusy();
    EnableConnectedCommands(true);
    UpdateRemoteCommands();
    LogConnecting(bookmark.Server, Ftp1.FtpPort);
    // Shows the change; a click now must not start a second connection.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!Ftp1.Connect()) EndBusy();
}

void TForm1::LogConnecting(const std::string& host, std::uint16_t port) {
    AppendLog("Connecting to " + ShownServerText(host) + ", port " + QString::number(port));
}

void TForm1::ConnectionNotStarted() {
    sessionBookmark_.clear();
    EnableConnectedCommands(false);
    UpdateRemoteCommands();
}

bool TForm1::StartDirectoryChange(const std::string& dir, const QString& logLine) {
    if (!BrowsingFreeFor([this, dir, logLine] { StartDirectoryChange(dir, logLine); })) return true;
    // A refused CWD would leave the busy state with no listing to end it.
    if (Ftp1.Busy || !Ftp1.Connected) return false;
    BeginBusy();
    AppendLog(logLine);
    Ftp1.ChangeDirectory(dir);
    return true;
}

void TForm1::Button11Click() {
    if (!BrowsingFreeFor([this] { Button11Click(); }, 0)) return;
    endTold_ = true;
    EnableConnectedCommands(false);
    // Before the login is through there is nothing to log off from: the attempt ends now.
    if (ShowingServers && (Ftp1.Busy || Ftp1.Connected)) {
        CancelConnection();
        return;
    }
    if (!(Ftp1.Connected || Ftp1.Busy) || ScreenCursor() == CursorShape::HourGlass) return;
    FTPPath->clear();
    SetScreenCursor(CursorShape::HourGlass);
    if (Ftp1.Busy)
        quitWhenIdle_ = true;
    else
        Ftp1.Quit();
}

void TForm1::CancelConnection() {
    endTold_ = true;
    Ftp1.AbandonSession();
    AppendLog("Connection cancelled");
    Ftp1FtpQuit(&Ftp1);
}

void TForm1::FTPOneLevelUpClick() {
    if (!BrowsingFreeFor([this] { FTPOneLevelUpClick(); })) return;
    if (FTPPath->currentIndex() <= 0 || UpThroughLink()) return;
    StartDirectoryChange("..", "Changing directory");
}

void TForm1::Ftp1FtpNeedInfo(TOrcaSocket*, TFtpInfoNeeded need, std::string& value) {
    if (!InputForm) InputForm = new TInputForm(this);
    const QString word = NeedWord(need);
    // The hourglass of a connection by prompting is not meant for the prompt itself.
    const CursorShape waiting = ScreenCursor();
    SetScreenCursor(CursorShape::Default);
    const int result =
        InputForm->Ask(word, "Enter the " + word.toLower() + ".", {}, need == ftpnPassword);
    // Unless the session ended behind the prompt (the host name is asked before it starts).
    if (need == ftpnHostname || Ftp1.Busy) SetScreenCursor(waiting);
    if (result != QDialog::Accepted) {
        // Cancel sends nothing that was typed; at a login prompt it ends the login.
        value.clear();
        if (need != ftpnHostname) Ftp1.CancelLogin();
        return;
    }
    value = InputForm->Input->text().toStdString();
    if (need != ftpnHostname) return;
    std::optional<HostAndPort> server = ParseHostAndPort(value);
    if (!server) {
        hostPromptRefused_ = true;
        platform::ui::ShowMessage(this, "\"" + ShownServerText(value) +
                                            "\" names no server: a port must be a number from 1 "
                                            "to 65535.");
        value.clear();
        return;
    }
    value = server->Host;
    Ftp1.FtpPort = server->Port;
    if (!value.empty()) LogConnecting(value, server->Port);
}

void TForm1::Ftp1LoggedIn(TOrcaSocket*) {
    FTPPathPanel->setVisible(true);
    Panel9->setText(ShownServerText(Ftp1.FtpServer()));
    FTPView->Clear();
    listedFileSizes_.clear();
    FTPView->SetViewStyle(static_cast<platform::ui::ViewStyle>(lastLayout_.RemoteFilesStyle));
    ShowingServers = false;
    ShowRemoteOrder();
    ForgetLinkTrail();
    UpdateSecurityStatus();
    UpdateConnectionStatus();
    UpdatePaneStatus(FTPView);
    QueueLoggedIn();
    AppendLog("Waiting for directory listing");
    Ftp1.ListDirectory();
    EnableConnectedCommands(true);
}

void TForm1::Ftp1DirectoryChanged(TOrcaSocket*) {
    if (deletion_.Active()) {
        DeletionEntered();
        return;
    }
    if (Transfers.PendingLink && LinkProbeDone()) return;
    if (Transfers.DirUploadPending) {
        StartUploadQueue();
        return;
    }
    DropUploadEntered();
    // A step whose directory could not be entered would list where the client still is,
    // and queue those entries again without end: it is left out.
    if (Transfers.DirDownloadPending && !Ftp1.Success()) {
        Transfers.DirDownloadPending = false;
        AppendLog("Skipped directory " + ShownServerText(Ftp1.InitialDirectory));
        ContinueDownload();
        return;
    }
    QueueLoggedIn();
    AppendLog("Waiting for directory listing");
    Ftp1.ListDirectory();
}

void TForm1::NeedNewFTPListing(TOrcaSocket*) {
    Ftp1.ListDirectory();
    SetScreenCursor(CursorShape::Default);
}

void TForm1::Ftp1FtpQuit(TOrcaSocket*) {
    SetScreenCursor(CursorShape::Default);
    // The application ends once this handler and the message loop return.
    if (QuitAfterDisconnect) QTimer::singleShot(0, qApp, &QApplication::quit);
    quitWhenIdle_ = false;
    ForgetLoginDecisions();
    // Where a new session of this one would begin: where a walk began, not where it was.
    if (!Progress.isNull() && !Transfers.StartDir.empty())
        Ftp1.InitialDirectory = Transfers.StartDir;
    if (deletion_.Active()) Ftp1.InitialDirectory = deletion_.StartDirectory();
    // A transfer or a delete the end cut short: its window and its figures go too.
    CloseProgressWindow();
    if (deletion_.Active()) RestoreListingsAfterDelete();
    deletion_.Forget();
    refusedDownloads_.clear();
    Transfers.Forget();
    TransferSessionEnded();
    FlushReceived();
    UpdateSecurityStatus();
    UpdateConnectionStatus();
    ShowIdleActivity();
    const bool wasShowingFiles = !ShowingServers;
    ShowingServers = true;
    ShowRemoteOrder();
    UpdatePaneStatus(FTPView);
    Panel9->setText("FTP Servers");
    FTPPath->clear();
    EndBusy();
    ShowServerList();
    FTPView->SetViewStyle(static_cast<platform::ui::ViewStyle>(lastLayout_.ServerListStyle));
    EnableConnectedCommands(false);
    ServerJobChanged();
    sessionBookmark_.clear();
    const std::optional<QString> cut = std::exchange(cutWhile_, std::nullopt);
    // A logged-in session the server ended with nobody told why: said, and a way back.
    if (cut && !endTold_ && !QuitAfterDisconnect && wasShowingFiles)
        QTimer::singleShot(0, this, [this, what = *cut] { OfferReconnect(what); });
}

void TForm1::OfferReconnect(const QString& what) {
    // The user may have connected elsewhere meanwhile.
    if (Ftp1.Connected || Ftp1.Busy) return;
    const QString text =
        QString("The server %1 closed the connection%2%3.\n\nConnect again?")
            .arg(ShownServerText(Ftp1.FtpServer()), what.isEmpty() ? "" : " ", what);
    AppendLog(text.section('\n', 0, 0));
    if (platform::ui::MessageBox(this, text, "Connection closed", QMessageBox::Question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes)
        Reconnect();
}

void TForm1::Reconnect() {
    if (Ftp1.Connected || Ftp1.Busy) return;
    // The session's own settings stay in the component: server, port, user, password,
    // encryption, mode, and the directory it was in.
    ForgetLoginDecisions();
    endTold_ = false;
    BeginBusy();
    EnableConnectedCommands(true);
    LogConnecting(Ftp1.FtpServer(), Ftp1.FtpPort);
    if (!Ftp1.Connect()) EndBusy();
}

void TForm1::WireFtp() {
    Ftp1.OnFtpInfo = [this](TOrcaSocket* sender, FtpInfo info, const std::string& addinfo) {
        Ftp1FtpInfo(sender, info, addinfo);
        if (info == ftpiSecured || info == ftpiNotSecured) UpdateSecurityStatus();
        ActivityFromFtpInfo(info, addinfo);
    };
    Ftp1.OnFtpError = [this](TOrcaSocket* sender, FtpError error, const std::string& addinfo) {
        Ftp1FtpError(sender, error, addinfo);
    };
    Ftp1.OnFtpCertificate = [this](TOrcaSocket* sender, const PeerCertificate& certificate) {
        const bool accepted = Ftp1FtpCertificate(sender, certificate);
        if (accepted) acceptedCertificate_ = certificate.Sha256Fingerprint;
        return accepted;
    };
    Ftp1.OnFtpUnencrypted = [this](TOrcaSocket* sender, const std::string& refusal) {
        unencryptedAccepted_ = Ftp1FtpUnencrypted(sender, refusal);
        return unencryptedAccepted_;
    };
    Ftp1.OnFtpNeedInfo = [this](TOrcaSocket* sender, TFtpInfoNeeded need, std::string& value) {
        Ftp1FtpNeedInfo(sender, need, value);
    };
    // A Quit started here replaces the finished operation, so its completion event
    // (a listing to show, a login to greet) does not run on a session being closed.
    Ftp1.OnFtpReady = [this](TOrcaSocket*) {
        ShowIdleActivity();
        lendSoon_.start(); // the queue's turn once nothing of the user's follows
        if (!quitWhenIdle_) return;
        quitWhenIdle_ = false;
        Ftp1.Quit();
    };
    Ftp1.OnLoggedIn = [this](TOrcaSocket* sender) { Ftp1LoggedIn(sender); };
    Ftp1.OnDirectoryChanged = [this](TOrcaSocket* sender) { Ftp1DirectoryChanged(sender); };
    Ftp1.OnListingDone = [this](TOrcaSocket* sender) { Ftp1ListingDone(sender); };
    Ftp1.OnFileRenamed = [this](TOrcaSocket* sender) { NeedNewFTPListing(sender); };
    Ftp1.OnDirectoryCreated = [this](TOrcaSocket* sender) { Ftp1DirectoryCreated(sender); };
    Ftp1.OnDirectoryDeleted = [this](TOrcaSocket* sender) { Ftp1DirectoryDeleted(sender); };
    Ftp1.OnFileDeleted = [this](TOrcaSocket* sender) { Ftp1FileDeleted(sender); };
    Ftp1.OnFileReceived = [this](TOrcaSocket* sender) { Ftp1FileReceived(sender); };
    Ftp1.OnFileStored = [this](TOrcaSocket* sender) { Ftp1FileStored(sender); };
    Ftp1.OnFtpQuit = [this](TOrcaSocket* sender) { Ftp1FtpQuit(sender); };

    // The remote view's own hooks come with it.
    FTPView->OnCompare = [this](platform::ui::ListView* sender, const platform::ui::ListItem& a,
                                const platform::ui::ListItem& b) {
        return FTPViewCompare(sender, a, b);
    };
    FTPPath->OnIndent = [this](platform::ui::PathCombo* sender, int index) {
        return FTPPathDrawItem(sender, index);
    };
    FTPView->OnDragOver = [this](platform::ui::ListView* sender, platform::ui::ListView* source,
                                 bool& accept) { FTPViewDragOver(sender, source, accept); };
    FTPView->OnDragDrop = [this](platform::ui::ListView* sender, platform::ui::ListView* source) {
        FTPViewDragDrop(sender, source);
    };
    lvLoc->OnDragOver = [this](platform::ui::ListView* sender, platform::ui::ListView* source,
                               bool& accept) { lvLocDragOver(sender, source, accept); };
    lvLoc->OnDragDrop = [this](platform::ui::ListView* sender, platform::ui::ListView* source) {
        lvLocDragDrop(sender, source);
    };
    // A drop onto a directory row goes into that directory (main_form_transfers.cpp).
    FTPView->DropsIntoItem = [this](platform::ui::ListView* sender, int row) {
        return !ShowingServers && sender->ImageIndex(row) == kDirectoryImage;
    };
    lvLoc->DropsIntoItem = [](platform::ui::ListView* sender, int row) {
        return sender->ImageIndex(row) == kDirectoryImage;
    };
    FTPView->OnExternalDragOver = [this](platform::ui::ListView* sender, const QList<QUrl>& files,
                                         bool& accept) {
        FTPViewExternalDragOver(sender, files, accept);
    };
    FTPView->OnExternalDrop = [this](platform::ui::ListView* sender, const QList<QUrl>& files) {
        FTPViewExternalDrop(sender, files);
    };
    FTPView->OnCreateDragData = [this](const platform::ui::ListView*) { return FTPViewDragData(); };
}
