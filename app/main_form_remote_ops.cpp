// Changing the server's file system from the window: make and remove directories,
// rename, change to a typed directory, and the custom-command bar (a Delete is in
// main_form_deletion.cpp). Every path ends with a fresh listing of the current remote
// directory.

#include "app/main_form.h"
#include "app/server_text.h"
#include "dialogs/confirm_box.h"
#include "dialogs/input_form.h"
#include "dialogs/query_box.h"
#include "ftp/control_lines.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/screen_cursor.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

using platform::ui::CursorShape;
using platform::ui::kDirectoryImage;
using platform::ui::ScreenCursor;
using platform::ui::SetScreenCursor;

namespace {

std::string Bytes(const QString& typed) {
    return typed.toUtf8().toStdString();
}

// Asks in the shared input prompt, unmasked, offering offered (selected, so typing replaces
// it); false unless OK.
bool AskInput(QWidget* parent, const QString& caption, const QString& prompt, QString& answer,
              const QString& offered = {}) {
    if (!InputForm) InputForm = new TInputForm(parent);
    if (InputForm->Ask(caption, prompt, offered, false) != QDialog::Accepted) return false;
    answer = InputForm->Input->text();
    return true;
}

} // namespace

// The component refuses such a line and completes as after a refusal; the log says why,
// since a refusal of the component's own leaves no reply there.
bool TForm1::LogIfNotSendable(const std::string& text) {
    if (!HoldsLineBreakOrZero(text)) return false;
    AppendLog("Not sent: a command cannot hold a line break");
    return true;
}

void TForm1::MkDirFTPBtnClick() {
    if (!Ftp1.Connected) return;
    if (!BrowsingFreeFor([this] { MkDirFTPBtnClick(); })) return;
    // Refused before the name is asked: the server could not take it now.
    if (WindowBusy || Ftp1.Busy || ScreenCursor() == CursorShape::HourGlass) {
        SayHeld();
        return;
    }
    QString typed;
    if (!AskInput(this, "Create Directory", "Enter new directory name", typed)) return;
    const std::string name = Bytes(typed);
    LogIfNotSendable(name);
    SetScreenCursor(CursorShape::HourGlass);
    Ftp1.MakeDirectory(name);
}

void TForm1::RmDirFTPBtnClick() {
    const int selected = FTPView->FirstSelected();
    if (!Ftp1.Connected || selected < 0 || FTPView->ImageIndex(selected) != kDirectoryImage) return;
    if (!BrowsingFreeFor([this] { RmDirFTPBtnClick(); })) return;
    if (WindowBusy || Ftp1.Busy || ScreenCursor() == CursorShape::HourGlass) {
        SayHeld();
        return;
    }
    if (!ConfirmBox("Are you sure you want to remove " + FTPView->Caption(selected) + " ?", this))
        return;
    // One that is not empty is offered to be emptied first.
    StartDeletion({{FTPView->Data(selected), true}}, true);
}

void TForm1::Button12Click() {
    const int selected = FTPView->FirstSelected();
    if (!Ftp1.Connected || selected < 0) return;
    if (!BrowsingFreeFor([this] { Button12Click(); })) return;
    if (WindowBusy || Ftp1.Busy || ScreenCursor() == CursorShape::HourGlass) {
        SayHeld();
        return;
    }
    const QString kind = FTPView->ImageIndex(selected) == kDirectoryImage ? "Directory" : "File";
    const std::string oldName = FTPView->Data(selected);
    const QString offered = DecodeServerText(oldName);
    QString typed;
    if (!AskInput(this, "Rename " + kind, "Enter new " + kind + " name:", typed, offered)) return;
    // The name as it was: nothing to rename.
    if (typed == offered) return;
    const std::string newName = Bytes(typed);
    LogIfNotSendable(newName);
    SetScreenCursor(CursorShape::HourGlass);
    Ftp1.Rename(oldName, newName);
}

void TForm1::ListAfterRemoteCommand() {
    AppendLog("  Waiting for directory listing");
    Ftp1.ListDirectory();
    SetScreenCursor(CursorShape::Default);
}

void TForm1::Ftp1FileDeleted(TOrcaSocket*) {
    if (deletion_.Active()) DeletionAnswered();
}

void TForm1::Ftp1DirectoryDeleted(TOrcaSocket*) {
    if (deletion_.Active()) DeletionAnswered();
}

void TForm1::Ftp1DirectoryCreated(TOrcaSocket*) {
    if (Transfers.DirUploadPending) {
        Ftp1.ChangeDirectory(Transfers.UploadTargetDir);
        return;
    }
    ListAfterRemoteCommand();
}

void TForm1::ChandDirect1Click() {
    if (ShowingServers) return;
    if (!BrowsingFreeFor([this] { ChandDirect1Click(); })) return;
    if (WindowBusy || Ftp1.Busy) {
        SayHeld();
        return;
    }
    const int index = FTPPath->currentIndex();
    QString text;
    std::string shownBytes;
    if (index >= 2) {
        shownBytes = FTPPath->itemData(index).toByteArray().toStdString();
        text = DecodeServerText(shownBytes);
    }
    const QString offered = text;
    if (!QueryBox("Change Directory", "", text, false, this)) return;
    // Taken unchanged, the name goes back as the server wrote it, whatever its encoding.
    const std::string dir = text == offered && index >= 2 ? shownBytes : Bytes(text);
    LogIfNotSendable(dir);
    Ftp1.ChangeDirectory(dir);
}

void TForm1::CustomCommand1Click() {
    Panel17->setVisible(CustomCommand1->isChecked());
}

void TForm1::SpeedButton5Click() {
    const QString text = cbCmd->currentText();
    if (text.isEmpty()) return;
    if (!BrowsingFreeFor([this] { SpeedButton5Click(); })) return;
    const int current = cbCmd->currentIndex();
    const QString selected = current >= 0 ? cbCmd->itemText(current) : QString();
    if (cbCmd->count() == 0 || text != selected) {
        cbCmd->addItem(text);
        cbCmd->setCurrentIndex(cbCmd->count() - 1);
    }
    const int chosen = cbCmd->currentIndex();
    if (chosen < 0 || cbCmd->itemText(chosen).isEmpty()) return;
    const std::string line = Bytes(cbCmd->itemText(chosen));
    if (LogIfNotSendable(line)) return;
    Ftp1.SendCommand(line);
}

void TForm1::cbCmdKeyPress(int key) {
    if (key == 13) SpeedButton5Click();
}
