// The remote directory in the remote list and in the path combo, and choosing a
// directory from the path combo.

#include "app/entry_order.h"
#include "app/listed_dates.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "ftp/listing_parser.h"
#include "ftp/mlsd_listing.h"
#include "ftp/transfer_sizes.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/screen_cursor.h"

#include <QByteArray>
#include <algorithm>
#include <vector>

namespace {

using platform::ui::kDirectoryImage;
using platform::ui::kFileImage;
using platform::ui::kLinkImage;

constexpr const char* kServerListItem = "SERVER LIST ...";

int ImageOf(const ListingEntry& entry) {
    return entry.IsDir ? kDirectoryImage : entry.IsLink ? kLinkImage : kFileImage;
}

// "name -> target" as ls writes it; the name alone goes back to the server.
QString ShownName(const ListingEntry& entry) {
    QString shown = ShownServerText(entry.Name);
    if (entry.IsLink && !entry.LinkTarget.empty())
        shown += " -> " + ShownServerText(entry.LinkTarget);
    return shown;
}

int CompareBytesIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const int difference =
            static_cast<unsigned char>(FoldByte(a[i])) - static_cast<unsigned char>(FoldByte(b[i]));
        if (difference != 0) return difference < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace

void TForm1::Ftp1ListingDone(TOrcaSocket*) {
    // Sorted before it reaches the view, in the order its header shows (by name at first).
    std::vector<platform::ui::ListItem> items;
    items.reserve(Ftp1.ListingLines.size());
    // Beside each item: its listed size as a number (-1 for no file or no size).
    std::vector<std::int64_t> sizes;
    sizes.reserve(Ftp1.ListingLines.size());
    listedEntries_.clear();
    // The window's own pass: a VMS half line of another listing must not reach it.
    ListingState state;
    ListingEntry entry;
    const QDateTime now = QDateTime::currentDateTime();
    for (const std::string& line : Ftp1.ListingLines) {
        const bool parsed =
            Ftp1.ListingIsMlsd
                ? ParseMlsdLine(line, entry)
                : ParseModernListingLine(Ftp1.ServerType, Ftp1.WindowsServer, line, entry, state);
        if (!parsed) continue;
        try {
            const int image = ImageOf(entry);
            // A link's own size is the length of its target's path: no size to show.
            platform::ui::ListItem item{
                ShownName(entry),
                {image == kFileImage ? ShownServerText(entry.Size) : QString(),
                 Ftp1.ListingIsMlsd ? ListStyleDate(entry.Modified, now)
                                    : ShownServerText(entry.Date)},
                image,
                entry.Name};
            listedEntries_.emplace_back(item.Data, image);
            sizes.push_back(image == kFileImage ? ParseSize(entry.Size) : -1);
            items.push_back(std::move(item));
        } catch (...) {
            // One entry that cannot be shown costs that entry, not the listing.
            if (listedEntries_.size() > items.size()) listedEntries_.pop_back();
            if (sizes.size() > items.size()) sizes.pop_back();
        }
    }
    // A directory a delete walks through is read, not shown: the view keeps where it began.
    if (deletion_.Active()) {
        DeletionListed();
        return;
    }
    const std::vector<std::size_t> order =
        EntryOrder(items, FTPView->SortColumn(), FTPView->SortOrder());

    FTPView->BeginUpdate();
    FTPView->Clear();
    listedFileSizes_.clear();
    listedFileSizes_.reserve(items.size());
    for (std::size_t i : order) {
        // The first of two files with one name is the one the view shows first.
        if (items[i].ImageIndex == kFileImage) listedFileSizes_.emplace(items[i].Data, sizes[i]);
        FTPView->AddItem(std::move(items[i]));
    }
    RebuildPath();
    NoteDirectoryListed();
    platform::ui::SetScreenCursor(platform::ui::CursorShape::Default);
    // A download step goes on with what it listed; the wait goes on with it.
    if (!Transfers.DirDownloadPending) EndBusy();
    FTPView->EndUpdate();
    // Another directory: the last one's scroll position and selection mean nothing here;
    // after a transfer, what it moved is selected.
    FTPView->ResetPosition();
    listedDirectory_ = Ftp1.InitialDirectory;
    if (!Transfers.DirDownloadPending) {
        SelectEntries(FTPView, remoteSelectionToShow_);
        remoteSelectionToShow_.clear();
    }
    // An empty directory changes nothing in the list, but the commands of a directory apply.
    UpdateRemoteCommands();
    if (Transfers.DirDownloadPending)
        StartDownloadQueue();
    else if (!dropUploadPending_.empty())
        StartDropUpload();
}

void TForm1::RefreshRemoteList() {
    if (!BrowsingFreeFor([this] { RefreshRemoteList(); }, -1)) return;
    if (WindowBusy || ShowingServers || !Ftp1.Connected || Ftp1.Busy) return;
    // Ended by the listing, as after a change of directory.
    BeginBusy();
    NeedNewFTPListing(&Ftp1);
}

void TForm1::ShowHiddenFiles1Click() {
    // A delete lists them all the same, and takes the setting back when it ends.
    if (!deletion_.Active()) Ftp1.ListHiddenFiles = ShowHiddenFiles1->isChecked();
    settings_.SetShowHiddenFiles(ShowHiddenFiles1->isChecked());
    RefreshRemoteList();
}

void TForm1::RebuildPath() {
    FTPPath->clear();
    FTPPath->addItem(kServerListItem);
    FTPPath->addItem(ShownServerText(Ftp1.FtpServer()));
    std::string_view rest = Ftp1.InitialDirectory;
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        // The bytes go back to the server when the item is chosen.
        FTPPath->addItem(ShownServerText(piece),
                         QByteArray(piece.data(), static_cast<qsizetype>(piece.size())));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    FTPPath->setCurrentIndex(FTPPath->count() - 1);
}

void TForm1::FTPPathChange() {
    if (!WindowBusy) {
        const int index = FTPPath->currentIndex();
        if (index < 1) {
            Button11Click();
        } else {
            // A level chosen by its path leaves the links' way back behind.
            ForgetLinkTrail();
            std::string path = "/";
            for (int item = 2; item <= index; ++item) {
                if (item > 2) path += '/';
                path += FTPPath->itemData(item).toByteArray().toStdString();
            }
            // Nothing changes, so the combo goes on showing where the server is.
            if (!StartDirectoryChange(path, "  Changing directory"))
                FTPPath->setCurrentIndex(FTPPath->count() - 1);
        }
    }
    UpdateRemoteCommands();
}

int TForm1::FTPPathDrawItem(platform::ui::PathCombo*, int index) {
    return 18 + 5 * index;
}

int TForm1::FTPViewCompare(platform::ui::ListView*, const platform::ui::ListItem& Item1,
                           const platform::ui::ListItem& Item2) {
    const int byKind = SortRank(Item1.ImageIndex) - SortRank(Item2.ImageIndex);
    if (byKind != 0) return byKind;
    // One key per item, so the order stays consistent whichever pair is compared.
    auto key = [](const platform::ui::ListItem& item) {
        return item.Data.empty() ? item.Caption.toStdString() : item.Data;
    };
    if (!Item1.Data.empty() && !Item2.Data.empty())
        return CompareBytesIgnoringCase(Item1.Data, Item2.Data);
    return CompareBytesIgnoringCase(key(Item1), key(Item2));
}
