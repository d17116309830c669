// The local pane: the file list of the working directory and the local commands.

#include "app/entry_order.h"
#include "app/local_files.h"
#include "app/local_launch.h"
#include "app/main_form.h"
#include "dialogs/confirm_box.h"
#include "dialogs/input_form.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/text_viewer.h"

#include <QFile>
#include <QLineEdit>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDirectoryImage = 0;
constexpr int kFileImage = 1;

// Where the commands act; the list's own text only if the working directory has gone.
QByteArray PaneDirectory(const platform::ui::DirectoryList* list) {
    const QByteArray dir = WorkingDirectory();
    return dir.isEmpty() ? QFile::encodeName(list->Directory()) : dir;
}

// The bytes go to the system as they are, so a name that is not UTF-8 can be entered too;
// should that fail, the list tries and reports the failure as it reports every other.
bool EnterDirectory(platform::ui::DirectoryList* list, const QByteArray& path) {
    if (::chdir(path.constData()) == 0) return list->SetDirectory(".");
    return list->SetDirectory(QFile::decodeName(path));
}

TInputForm* SharedInputForm(QWidget* owner) {
    if (!InputForm) InputForm = new TInputForm(owner);
    return InputForm;
}

QByteArray NameAt(const platform::ui::ListView* list, int index) {
    return QByteArray::fromStdString(list->Data(index));
}

// "what: the system's reason".
QString Failure(const QString& what, int error) {
    return what + ": " + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void TForm1::dlbxChange() {
    // This read is the one a pending refresh would make.
    localRefresh_.stop();
    // The working directory is read, not the list's text: it is where every command acts.
    const QString shown = QFile::decodeName(WorkingDirectory());
    WatchLocalDirectory(shown);
    // The same directory again (a change on disk, a command's end): the chosen entries stay
    // chosen, as far as they are still there.
    std::vector<std::string> chosen;
    if (shown == localShown_)
        for (const int item : lvLoc->SelectedIndices())
            chosen.push_back(lvLoc->Data(item));
    localShown_ = shown;
    const std::vector<LocalEntry> entries = ReadLocalDirectory(".");
    const QLocale locale;
    std::vector<platform::ui::ListItem> items;
    items.reserve(entries.size());
    for (const LocalEntry& entry : entries)
        items.push_back(LocalListItem(entry, locale));
    // Sorted before it goes in, so the views see one insertion.
    const std::vector<std::size_t> order =
        EntryOrder(items, lvLoc->SortColumn(), lvLoc->SortOrder());
    lvLoc->BeginUpdate();
    lvLoc->Clear();
    for (const std::size_t i : order)
        lvLoc->AddItem(std::move(items[i]));
    for (int item = 0; item < lvLoc->Count() && !chosen.empty(); ++item)
        if (std::find(chosen.begin(), chosen.end(), lvLoc->Data(item)) != chosen.end())
            lvLoc->SetSelected(item, true);
    lvLoc->EndUpdate();
    LocalDirectoryShown();
    // The highlighted row of the directory list may have moved even when the files did not.
    UpdateLocalCommands();
}

void TForm1::RefreshLocalFiles() {
    dlbxChange();
}

void TForm1::WatchLocalDirectory(const QString& dir) {
    const QStringList watched = localWatcher_.directories();
    if (watched == QStringList{dir}) return;
    if (!watched.isEmpty()) localWatcher_.removePaths(watched);
    // A directory that cannot be watched (no inotify left) is still listed; it just does not
    // follow changes made elsewhere.
    if (!dir.isEmpty()) localWatcher_.addPath(dir);
}

void TForm1::RefreshLocalFilesSoon() {
    if (!localRefresh_.isActive()) localRefresh_.start();
}

void TForm1::dlbxClick() {
    UpdateLocalCommands();
}

void TForm1::lvLocDblClick() {
    const int selected = lvLoc->FirstSelected();
    if (selected < 0 || lvLoc->ImageIndex(selected) != kDirectoryImage) return;
    EnterDirectory(dlbx, ChildPath(PaneDirectory(dlbx), NameAt(lvLoc, selected)));
}

void TForm1::SpeedButton4Click() {
    const QByteArray dir = PaneDirectory(dlbx);
    if (dir == "/") return;
    EnterDirectory(dlbx, ParentPath(dir));
}

void TForm1::Button2Click() {
    if (dlbx->ItemIndex() < 0) return;
    // Taken before the prompt: events run while it is open and may move the pane.
    const QByteArray dir = PaneDirectory(dlbx);
    TInputForm* prompt = SharedInputForm(this);
    if (prompt->Ask("Create Directory", "Enter new directory name:", QString(), false) !=
        QDialog::Accepted)
        return;
    const QByteArray typed = QFile::encodeName(prompt->Input->text());
    // Nothing typed asks for nothing; the system would see only the text before a NUL.
    if (typed.isEmpty() || typed.contains('\0')) return;
    const QByteArray path = ChildPath(dir, typed);
    if (::mkdir(path.constData(), 0777) != 0) {
        const int error = errno;
        ReportLocalFailure(Failure("Cannot create the directory " + LocalNameText(path), error));
        return;
    }
    EnterDirectory(dlbx, path);
}

void TForm1::Button3Click() {
    const int selected = lvLoc->FirstSelected();
    const bool directorySelected = selected >= 0 && lvLoc->ImageIndex(selected) == kDirectoryImage;
    const QByteArray dir = PaneDirectory(dlbx);
    // The root is never offered for removal, whichever row is highlighted.
    if (!directorySelected && (dlbx->ItemIndex() == 0 || dir == "/")) return;
    const QByteArray target = directorySelected ? ChildPath(dir, NameAt(lvLoc, selected)) : dir;
    if (!ConfirmBox("Are you sure you want to remove " + LocalNameText(target) + " ?", this))
        return;
    if (!EnterDirectory(dlbx, ParentPath(target))) return;
    if (::rmdir(target.constData()) != 0) {
        const int error = errno;
        ReportLocalFailure(Failure("Cannot remove the directory " + LocalNameText(target), error));
        return;
    }
    dlbx->Update();
}

void TForm1::Button8Click() {
    const int selected = lvLoc->FirstSelected();
    if (selected < 0) return;
    const QByteArray dir = PaneDirectory(dlbx);
    const QByteArray oldName = NameAt(lvLoc, selected);
    const QString shown = lvLoc->Caption(selected);
    TInputForm* prompt = SharedInputForm(this);
    if (prompt->Ask("Rename", "Enter new name:", shown, false) != QDialog::Accepted) return;
    const QString typed = prompt->Input->text();
    if (typed == shown) return;
    // Only the last part of what was typed counts, so the entry stays in its directory.
    const QByteArray newName = PlainNewName(typed);
    const QString what = "Cannot rename " + LocalNameText(ChildPath(dir, oldName)) + " to ";
    if (newName.isEmpty()) {
        ReportLocalFailure(what + "\"" + typed + "\": that is no name for an entry here");
        return;
    }
    int error = 0;
    const bool renamed = RenameNoReplace(ChildPath(dir, oldName), ChildPath(dir, newName), error);
    dlbxChange();
    if (!renamed) ReportLocalFailure(Failure(what + LocalNameText(newName), error));
}

void TForm1::Button9Click() {
    const std::vector<int> chosen = lvLoc->SelectedIndices();
    if (chosen.empty()) return;
    QStringList named;
    std::vector<QByteArray> files;
    for (const int index : chosen) {
        const bool file = lvLoc->ImageIndex(index) == kFileImage;
        if (chosen.size() == 1 || file) named << lvLoc->Caption(index);
        if (file) files.push_back(NameAt(lvLoc, index));
    }
    const QByteArray dir = PaneDirectory(dlbx);
    if (!ConfirmBox("Are you sure you want to delete :" + named.join(',') + " ?", this)) return;
    QStringList failed;
    for (const QByteArray& name : files) {
        if (::unlink(ChildPath(dir, name).constData()) == 0) continue;
        const int error = errno;
        failed << Failure(LocalNameText(name), error);
    }
    dlbxChange();
    // One report for the whole selection.
    if (!failed.isEmpty())
        ReportLocalFailure("Cannot delete in " + LocalNameText(dir) + ":\n" + failed.join('\n'));
}

void TForm1::ReportLocalFailure(const QString& text) {
    AppendLog(text);
    platform::ui::MessageBox(this, text, {}, QMessageBox::Warning);
}

void TForm1::Button6Click() {
    const int selected = lvLoc->FirstSelected();
    if (selected < 0) return;
    platform::ui::ViewFile(ChildPath(PaneDirectory(dlbx), NameAt(lvLoc, selected)), this);
}

void TForm1::Button7Click() {
    const int selected = lvLoc->FirstSelected();
    if (selected < 0) return;
    const QByteArray dir = PaneDirectory(dlbx);
    StartRun(PlanRun(ChildPath(dir, NameAt(lvLoc, selected)), dir));
}
