// The stored servers: the list shown in the remote pane while no server is
// connected, and New, Properties and Delete on it. Every change is saved at once.

#include "app/main_form.h"
#include "dialogs/server_properties.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"

#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <algorithm>

namespace {

constexpr int kServerImage = 2;

} // namespace

// Both callbacks are set before Start, so nothing it reports goes unheard. OnListChanged leads to
// SaveServerList, which after a successful write calls ListSaved on this same object.
void TForm1::WireSavedPasswords() {
    savedPasswords_.OnLog = [this](const std::string& line) {
        AppendLog(QString::fromStdString(line));
    };
    savedPasswords_.OnListChanged = [this] { SaveServerList(); };
    savedPasswords_.Start();
}

// The name is stored twice: as the caption to show and as the item's data, the bytes by which
// FindServer gets from a row back to its record.
void TForm1::AddServerItem(const TServerBookmark& bookmark) {
    FTPView->AddItem(QString::fromStdString(bookmark.Name), kServerImage, {}, bookmark.Name);
}

void TForm1::FillServerItems() {
    // The selection stays on the same servers, whatever another copy changed around them.
    std::vector<std::string> selected;
    for (const int item : FTPView->SelectedIndices())
        selected.push_back(FTPView->Data(item));
    FTPView->BeginUpdate();
    FTPView->Clear();
    for (const TServerBookmark& bookmark : Servers)
        AddServerItem(bookmark);
    // In the order the header shows, as a new or renamed one takes its place at once:
    // the list never moves between sessions.
    SortByHeader(FTPView);
    for (int item = 0; item < FTPView->Count(); ++item)
        if (std::find(selected.begin(), selected.end(), FTPView->Data(item)) != selected.end())
            FTPView->SetSelected(item, true);
    FTPView->EndUpdate();
}

void TForm1::ShowServerList() {
    listedFileSizes_.clear();
    bool sealAnew = false;
    if (!QFileInfo::exists(QString::fromStdString(ServerFilePath))) {
        FTPView->Clear();
        return;
    }
    ServerFileReadResult read = ReadServerFile(ServerFilePath);
    serverFileUnreadable_ = !read.Ok;
    if (read.Ok) {
        // A change this copy could not save yet stays, over what the file holds now.
        Servers = MergeServerLists(serversOnDisk_, Servers, read.Servers);
        serversOnDisk_ = std::move(read.Servers);
        sealAnew = read.OlderPasswordsOpened;
    } else {
        AppendLog(QString::fromStdString("Could not read the server list: " + read.Problem));
    }
    FTPView->ClearSelection();
    FillServerItems();
    // An older form opens only now: saved at once, it is bound to the encryption as well.
    if (sealAnew) {
        AppendLog("Saved passwords of an older form are sealed anew, bound to their encryption "
                  "setting too");
        SaveServerList();
    }
}

void TForm1::SaveServerList() {
    std::string problem;
    // Read again first: another copy of the program may have saved the list meanwhile.
    ServerFileReadResult onDisk;
    if (!serverFileUnreadable_) onDisk = ReadServerFile(ServerFilePath);
    if (serverFileUnreadable_ || !onDisk.Ok) {
        // Writing now would replace a list that could not be read with this one.
        problem = "the file " + ServerFilePath + " could not be read" +
                  (onDisk.Ok ? "" : " (" + onDisk.Problem + ")") + ", so it is not overwritten";
    } else {
        std::vector<TServerBookmark> merged =
            MergeServerLists(serversOnDisk_, Servers, onDisk.Servers);
        const bool theirsToo = merged != Servers;
        ServerFileWriteResult written = WriteServerFile(ServerFilePath, merged);
        if (written.Ok) {
            // As the file reads back, so that the next merge finds this copy's bookmarks there.
            ServerFileReadResult saved = ReadServerFile(ServerFilePath);
            serversOnDisk_ = saved.Ok ? std::move(saved.Servers) : merged;
            Servers = serversOnDisk_;
        } else {
            // Still this copy's changes against the file as it is, for the next save.
            serversOnDisk_ = std::move(onDisk.Servers);
            Servers = std::move(merged);
        }
        if (theirsToo && ShowingServers) FillServerItems();
        if (written.Ok) {
            lastSaveProblem_.clear();
            // Only once the list holds a password sealed may it move into the keyring.
            savedPasswords_.ListSaved();
            return;
        }
        problem = written.Problem;
    }
    // The change stays in memory; the user hears of each new problem once.
    if (problem == lastSaveProblem_) return;
    lastSaveProblem_ = problem;
    AppendLog(QString::fromStdString("Could not save the server list: " + problem));
    platform::ui::MessageBox(this,
                             QString::fromStdString("Could not save the server list:\n" + problem),
                             {}, QMessageBox::Critical);
}

// Compares exactly, case included. Of several servers with one name it finds the first; -1 means
// none.
int TForm1::FindServer(const std::string& name) const {
    for (std::size_t i = 0; i < Servers.size(); ++i)
        if (Servers[i].Name == name) return static_cast<int>(i);
    return -1;
}

void TForm1::Server1Click() {
    if (!ServerListEditable()) return;
    TServerBookmark bookmark = InitServer();
    if (!EditServerProperties(bookmark, this)) return;
    Servers.push_back(bookmark);
    AddServerItem(bookmark);
    SortByHeader(FTPView);
    SaveServerList();
}

void TForm1::Button17Click() {
    if (!ServerListEditable()) {
        QApplication::beep();
        return;
    }
    const int selected = FTPView->FirstSelected();
    TServerBookmark bookmark;
    int index = -1;
    if (selected >= 0) {
        index = FindServer(FTPView->Data(selected));
        if (index >= 0) bookmark = Servers[static_cast<std::size_t>(index)];
    } else {
        // No selection: an entirely empty record, not the defaults.
        bookmark.User.clear();
        bookmark.EMail.clear();
        bookmark.Port = 0;
        bookmark.SavePassword = false;
    }
    const TServerBookmark before = bookmark;
    if (!EditServerProperties(bookmark, this)) return;
    if (selected >= 0) {
        if (index >= 0) {
            Servers[static_cast<std::size_t>(index)] = bookmark;
            savedPasswords_.Edited(before, bookmark);
        }
        FTPView->SetItem(selected,
                         {QString::fromStdString(bookmark.Name), {}, kServerImage, bookmark.Name});
    } else {
        Servers.push_back(bookmark);
        AddServerItem(bookmark);
    }
    SortByHeader(FTPView);
    SaveServerList();
}

void TForm1::Delete1Click() {
    if (!ShowingServers) {
        RemoteDeleteClick();
        return;
    }
    const std::vector<int> selected = FTPView->SelectedIndices();
    if (selected.empty()) return;
    // Its session would end up with no bookmark to come back to, and its password nowhere.
    const bool connecting = Ftp1.Busy || Ftp1.Connected || savedPasswords_.Reading();
    for (int item : selected)
        if (connecting && FTPView->Data(item) == sessionBookmark_) {
            platform::ui::ShowMessage(
                this, "\"" + FTPView->Caption(item) +
                          "\" is being connected to, so it cannot be deleted now. Disconnect "
                          "first, or wait until the connection has ended.");
            return;
        }
    if (!ServerListEditable()) {
        // Its buttons are off; the Delete key still comes here.
        platform::ui::ShowMessage(this, "The server list cannot be changed while a connection "
                                        "is made from it. Disconnect first, or wait until the "
                                        "connection has ended.");
        return;
    }
    const QString details =
        selected.size() == 1
            ? "Delete the server \"" + FTPView->Caption(selected.front()) + "\" from the list?"
            : QString("Delete %1 servers from the list?").arg(selected.size());
    if (!ConfirmDelete(details)) return;
    std::vector<TServerBookmark> removed;
    for (int item : selected) {
        int index = FindServer(FTPView->Data(item));
        if (index < 0) continue;
        removed.push_back(Servers[static_cast<std::size_t>(index)]);
        Servers.erase(Servers.begin() + index);
    }
    for (const TServerBookmark& bookmark : removed)
        savedPasswords_.Removed(bookmark);
    FillServerItems();
    SaveServerList();
}
