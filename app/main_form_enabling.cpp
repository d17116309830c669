// Which commands can be used: the connection, the remote list's selection and
// mode, the local list's selection, where the keyboard focus is, and whether a transfer
// or a delete holds the server.

#include "app/main_form.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>

using platform::ui::kDirectoryImage;
using platform::ui::kFileImage;
using platform::ui::kLinkImage;

namespace {

// Works on widgets and actions alike, since both have setEnabled, so one call may cover a button
// or several menu entries. The controls are dereferenced unchecked, so the Build methods must have
// created them first.
template <typename... Controls> void SetEnabled(bool enabled, Controls*... controls) {
    (controls->setEnabled(enabled), ...);
}

} // namespace

// Sets two opposite groups from one flag: what needs a login, and what would start or edit one.
// This is the coarse state; UpdateRemoteCommands narrows it by selection, so call that afterwards.
// The hold comes last because the lines before it switch commands on even while a job runs.
void TForm1::EnableConnectedCommands(bool connected) {
    SetEnabled(connected, MkDirFTPBtn, RmDirFTPBtn, Button12, Button11);
    SetEnabled(connected, MakeDirectory3, RemoveDirectory4, RenameFile4, Disconnect1,
               Makedirectory2, RemoveDirectory3, RenameFile3);
    SetEnabled(!connected, ConnectBtn, Button1, Button17);
    SetEnabled(!connected, New1, Properties1, Connect1, NewServer1, ServerProperties1);
    UpdateStopTransfer();
    HoldServerCommands();
}

void TForm1::UpdateStopTransfer() {
    // Only a job holding the server (a transfer, a delete walk) or the queue has anything to
    // stop.
    SetEnabled(ServerJobRunning() || QueueRunning(), Button4, StopTransfer1);
}

// One condition for all that would add, edit or delete a bookmark. A login under way counts
// through WindowBusy and Ftp1.Busy, before Connected turns true, and so does a read of the saved
// passwords.
bool TForm1::ServerListEditable() const {
    // A bookmark being connected to must stay as it is, and where it is.
    return ShowingServers && !WindowBusy && !Ftp1.Busy && !Ftp1.Connected &&
           !savedPasswords_.Reading();
}

// Derives the commands from the first selected row alone, whatever else is selected. On a server,
// a selected directory gives Remove Directory and Rename but not Delete; a selected link gives
// Rename and Delete but not Remove Directory.
void TForm1::UpdateRemoteCommands() {
    const int selected = FTPView->FirstSelected();
    const bool any = selected >= 0;
    const int image = any ? FTPView->ImageIndex(selected) : -1;
    const bool servers = ServerListEditable();
    SetEnabled(servers, Button1, Button17);
    SetEnabled(servers, New1, Properties1, NewServer1, ServerProperties1);
    SetEnabled(!ShowingServers, MkDirFTPBtn);
    SetEnabled(!ShowingServers, MakeDirectory3, Makedirectory2);
    const bool directory = !ShowingServers && any && image == kDirectoryImage;
    SetEnabled(directory, RmDirFTPBtn);
    SetEnabled(directory, RemoveDirectory4, RemoveDirectory3);
    SetEnabled(!ShowingServers && any, Button12);
    // Among the stored servers Delete removes a bookmark, so it follows ServerListEditable and not
    // the row's image.
    SetEnabled(!ShowingServers && any, RenameFile3, RenameFile4);
    // A link goes with DELE, whatever it leads to.
    const bool deletable =
        any && (ShowingServers ? servers : image == kFileImage || image == kLinkImage);
    SetEnabled(deletable, Button13);
    SetEnabled(deletable, Delete1, DeleteServerFile1);
    SetEnabled(!ShowingServers && any, DownloadSelectedFiles2, DownloadSelectedFiles1);
    SetEnabled(!ShowingServers && Ftp1.Connected, ChandDirect1, CustomCommand1);
    // Has to stay last: the lines above look at selection and mode, and would give commands back
    // in the middle of a job.
    HoldServerCommands();
}

void TForm1::UpdateLocalCommands() {
    const int selected = lvLoc->FirstSelected();
    const bool any = selected >= 0;
    const int image = any ? lvLoc->ImageIndex(selected) : -1;
    const bool file = any && image == kFileImage;
    SetEnabled(file, ViewFile3, MenuItem7, MenuItem8, ViewFile2, DeleteFile1, RenameFile2);
    SetEnabled(file, Button6, Button7, Button9);
    // With no row chosen, the directory list's current item decides about Remove Directory
    // instead. Its index 0 keeps the command off.
    const bool nothingChosen = lvLoc->Count() == 0 || lvLoc->SelectedCount() == 0;
    const bool removable =
        (any && image == kDirectoryImage) || (nothingChosen && dlbx->ItemIndex() != 0);
    SetEnabled(removable, MenuItem5, RemoveDirectory2);
    SetEnabled(removable, Button3);
    SetEnabled(any, UploadSelectedFiles2);
    HoldServerCommands();
}

// On entry the upload entries follow whether the list has rows, not whether one is selected; the
// next selection change narrows UploadSelectedFiles2 through UpdateLocalCommands.
void TForm1::lvLocEnter() {
    FocusPaneStatus(lvLoc);
    UploadSelectedFiles1->setEnabled(lvLoc->Count() > 0);
    UploadSelectedFiles2->setEnabled(UploadSelectedFiles1->isEnabled());
    HoldServerCommands();
}

// No hold is needed here, as this switches entries off and none on.
void TForm1::lvLocExit() {
    SetEnabled(false, UploadSelectedFiles1, UploadSelectedFiles2);
}

void TForm1::FTPViewEnter() {
    FocusPaneStatus(FTPView);
    DownloadSelectedFiles1->setEnabled(FTPView->Count() > 0);
    DownloadSelectedFiles2->setEnabled(DownloadSelectedFiles1->isEnabled());
    HoldServerCommands();
}

void TForm1::FTPViewExit() {
    SetEnabled(false, DownloadSelectedFiles1, DownloadSelectedFiles2);
}

// Runs as either the Local Computer menu or the list's popup is about to open, so both show the
// state of that moment.
void TForm1::pupLocPopup() {
    UpdateLocalCommands();
}

void TForm1::FTPViewChange() {
    UpdateRemoteCommands();
    UpdatePaneStatus(FTPView);
}

void TForm1::lvLocChange() {
    UpdateLocalCommands();
    UpdatePaneStatus(lvLoc);
}

// A transfer counts for as long as its progress window exists, a delete for as long as its walk is
// active. The queue is not part of this; UpdateStopTransfer asks for it separately.
bool TForm1::ServerJobRunning() const {
    return !Progress.isNull() || deletion_.Active();
}

// Apart from the three buttons set first, this switches commands off and never back on. After a
// job, the Update and Enter methods must run again to restore them, as ServerJobChanged does.
void TForm1::HoldServerCommands() {
    // Never off for any other reason: they follow the job alone.
    const bool free = !ServerJobRunning();
    SetEnabled(free, SpeedButton1, SpeedButton2, FTPOneLevelUp);
    if (free) return;
    SetEnabled(false, MkDirFTPBtn, RmDirFTPBtn, Button12, Button13);
    SetEnabled(false, MakeDirectory3, Makedirectory2, RemoveDirectory4, RemoveDirectory3,
               RenameFile4, RenameFile3, Delete1, DeleteServerFile1, ChandDirect1);
    SetEnabled(false, DownloadSelectedFiles1, DownloadSelectedFiles2, UploadSelectedFiles1,
               UploadSelectedFiles2);
}

namespace {

// Short, beside the connection and the activity; the tooltip says the rest.
QString HeldText(bool transfer) {
    return transfer ? QStringLiteral("Server commands wait for this transfer")
                    : QStringLiteral("Server commands wait for this delete");
}

QString HeldDetails(bool transfer) {
    return transfer ? QStringLiteral("Browsing the server, other transfers and the server's "
                                     "commands are off until this transfer ends; Stop Transfer "
                                     "or Cancel ends it.")
                    : QStringLiteral("Browsing the server, transfers and the server's commands "
                                     "are off until this delete ends; Stop Transfer stops it.");
}

} // namespace

// Call this when a job starts and when it ends. It replaces the status note, then recomputes the
// commands from selection and focus, because HoldServerCommands alone cannot give them back.
void TForm1::ServerJobChanged() {
    // The timeout was meant for an earlier note, which is replaced here.
    heldNote_.stop();
    if (ServerJobRunning())
        status_->ShowHeld(HeldText(!Progress.isNull()), HeldDetails(!Progress.isNull()));
    else
        status_->ShowHeld({});
    if (!ShowingServers) UpdateRemoteCommands();
    UpdateLocalCommands();
    // The focused pane's own entries, as its focus set them.
    if (FTPView->hasFocus() || FTPView->isAncestorOf(QApplication::focusWidget())) FTPViewEnter();
    if (lvLoc->hasFocus() || lvLoc->isAncestorOf(QApplication::focusWidget())) lvLocEnter();
    UpdateStopTransfer();
    HoldServerCommands();
}

// Answers a command that cannot run now, trying the reasons in order: the queue handing the
// connection back, a job, then a reply still due. The first two notes stay up; the last starts
// heldNote_, which clears it after its interval.
void TForm1::SayHeld() {
    QApplication::beep();
    if (reclaiming_) {
        status_->ShowHeld(QStringLiteral("Waiting for the transfer to finish"),
                          QStringLiteral("This server takes one login only: the queue moves "
                                         "files on the browsing connection between your "
                                         "commands. The command given runs once the file "
                                         "moving now is through; others wait until then."));
        return;
    }
    if (ServerJobRunning()) {
        status_->ShowHeld(HeldText(!Progress.isNull()), HeldDetails(!Progress.isNull()));
        return;
    }
    // A command of its own is still being answered: a moment, not a job to wait for.
    status_->ShowHeld(QStringLiteral("The server is still answering: try again"),
                      QStringLiteral("The server has not yet answered the last command; what "
                                     "was asked for now was not sent."));
    // A further refused command starts the interval again, so the note stays while the user keeps
    // trying.
    heldNote_.start();
}
