// Deleting on the server: the question that names what would go, one command per
// completion, a directory that is not empty emptied depth first once the user agrees,
// Stop Transfer to stop it, one box for whatever the server kept, and the listing of the
// directory the delete began in.

#include "app/main_form.h"
#include "app/server_text.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/screen_cursor.h"

#include <QAction>
#include <QStringList>
#include <utility>

using platform::ui::kDirectoryImage;
using platform::ui::kLinkImage;

namespace {

using Command = RemoteDeletion::Command;

QString Counted(std::size_t count, const char* one, const char* many) {
    return QString::number(count) + ' ' + (count == 1 ? one : many);
}

// "3 files, 1 link and 2 directories"
QString CountedEntries(std::size_t files, std::size_t links, std::size_t directories) {
    QStringList parts;
    if (files > 0) parts << Counted(files, "file", "files");
    if (links > 0) parts << Counted(links, "link", "links");
    if (directories > 0) parts << Counted(directories, "directory", "directories");
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last : parts.join(", ") + " and " + last;
}

// The names the box shows before it says how many more there are.
constexpr int kNamesShown = 5;
constexpr int kFailuresShown = 20;

} // namespace

bool TForm1::ConfirmDelete(const QString& details) {
    return platform::ui::DestructiveQuestion(this, "Delete the selected entries?", details);
}

void TForm1::RemoteDeleteClick() {
    const std::vector<int> selected = FTPView->SelectedIndices();
    if (selected.empty()) return;
    if (!BrowsingFreeFor([this] { RemoteDeleteClick(); })) return;
    if (WindowBusy || Ftp1.Busy || !Ftp1.Connected) {
        SayHeld();
        return;
    }
    std::vector<RemoteDeletion::Entry> chosen;
    std::size_t files = 0, links = 0, directories = 0;
    for (int item : selected) {
        const int image = FTPView->ImageIndex(item);
        chosen.push_back({FTPView->Data(item), image == kDirectoryImage});
        ++(image == kDirectoryImage ? directories : image == kLinkImage ? links : files);
    }
    const QString details =
        chosen.size() == 1
            ? QString("Delete the %1 \"%2\" from the server?")
                  .arg(directories > 0 ? "directory"
                       : links > 0     ? "link"
                                       : "file",
                       ShownServerText(chosen.front().Name))
            : "Delete " + CountedEntries(files, links, directories) + " from the server?";
    if (!ConfirmDelete(details)) return;
    StartDeletion(std::move(chosen), false);
}

void TForm1::StartDeletion(std::vector<RemoteDeletion::Entry> chosen, bool asNamed) {
    deletion_.Start(Ftp1.InitialDirectory, std::move(chosen), asNamed);
    deletionLogsDirectory_ = !asNamed;
    // A directory's dot files are entries too: unlisted, they would keep it from going.
    Ftp1.ListHiddenFiles = true;
    // LIST, not MLSD: pyftpdlib's MLSD shows a link to a directory as a directory, its LIST
    // (and every server's) as the link it is.
    modernListingsBeforeDelete_ = std::exchange(Ftp1.ModernListings, false);
    BeginBusy();
    platform::ui::SetScreenCursor(platform::ui::CursorShape::HourGlass);
    ServerJobChanged();
    NextDeletionStep();
}

void TForm1::NextDeletionStep() {
    const RemoteDeletion::Step step = deletion_.Next();
    const QString shown = ShownServerText(step.Path);
    switch (step.What) {
    case Command::DeleteFile:
        if (step.AsLink)
            AppendLog("  Deleting " + shown + " as a link, in case it is one");
        else
            AppendLog((step.Chosen ? "Deleting file " : "  Deleting file ") + shown);
        deletionLogsDirectory_ = true;
        Ftp1.DeleteFile(step.Path);
        return;
    case Command::RemoveDirectory:
        if (!step.Chosen)
            AppendLog("  Removing directory " + shown);
        else if (deletionLogsDirectory_)
            AppendLog("Deleting directory " + shown);
        deletionLogsDirectory_ = false;
        Ftp1.RemoveDirectory(step.Path);
        return;
    case Command::EnterAndList:
        deletionCameFrom_ = Ftp1.InitialDirectory;
        Ftp1.ChangeDirectory(step.Path);
        return;
    case Command::None:
        FinishDeletion();
        return;
    }
}

void TForm1::DeletionAnswered() {
    // Cut short by the end of the session, which clears up after it.
    if (!Ftp1.Connected) return;
    if (!Ftp1.Success()) deletion_.Failed(lastReply_);
    NextDeletionStep();
}

void TForm1::DeletionEntered() {
    if (!Ftp1.Connected) return;
    if (Ftp1.Success()) {
        Ftp1.ListDirectory();
        return;
    }
    // The server stays where it was.
    Ftp1.InitialDirectory = deletionCameFrom_;
    deletion_.Failed(lastReply_);
    NextDeletionStep();
}

void TForm1::DeletionListed() {
    if (!Ftp1.Connected) return;
    if (!Ftp1.Success()) {
        deletion_.Failed("its listing failed");
    } else {
        std::vector<RemoteDeletion::Entry> entries;
        entries.reserve(listedEntries_.size());
        for (const auto& [name, image] : listedEntries_)
            entries.push_back({name, image == kDirectoryImage});
        // The listing's PWD: where the server says it is.
        if (deletion_.Listed(Ftp1.InitialDirectory, entries))
            deletion_.Consent(AskToEmptyDirectory());
    }
    NextDeletionStep();
}

bool TForm1::AskToEmptyDirectory() {
    const std::vector<RemoteDeletion::Entry>& entries = deletion_.AskedEntries();
    QStringList names;
    for (std::size_t i = 0; i < entries.size() && i < kNamesShown; ++i)
        names << ShownServerText(entries[i].Name);
    if (entries.size() > kNamesShown) names << "...";
    const QString text =
        QString("The directory \"%1\" is not empty, so the server did not remove "
                "it (%2).\n\nDelete it with everything in it?")
            .arg(ShownServerText(deletion_.AskedPath()), ShownServerText(deletion_.AskedReason()));
    const QString details = "It holds " + Counted(entries.size(), "entry", "entries") + ": " +
                            names.join(", ") +
                            ". Everything below them goes too; links are deleted, not followed.";
    return platform::ui::DestructiveQuestion(this, text, details, "Directory not empty");
}

void TForm1::RestoreListingsAfterDelete() {
    Ftp1.ListHiddenFiles = ShowHiddenFiles1->isChecked();
    Ftp1.ModernListings = modernListingsBeforeDelete_;
}

void TForm1::FinishDeletion() {
    RestoreListingsAfterDelete();
    if (deletion_.Stopped()) AppendLog("Delete stopped");
    const std::vector<RemoteDeletion::Failure>& failures = deletion_.Failures();
    QStringList lines;
    for (const RemoteDeletion::Failure& failure : failures) {
        const QString line = ShownServerText(failure.Path) + ": " + ShownServerText(failure.Reason);
        AppendLog("Not deleted: " + line);
        if (lines.size() < kFailuresShown) lines << line;
    }
    ServerJobChanged();
    if (failures.size() == 1) {
        platform::ui::ShowMessage(this, "Not deleted: " + lines.front());
    } else if (!failures.empty()) {
        if (failures.size() > kFailuresShown)
            lines << QString("... and %1 more, named in the log")
                         .arg(failures.size() - kFailuresShown);
        platform::ui::ShowMessage(this, Counted(failures.size(), "entry was", "entries were") +
                                            " not deleted:\n" + lines.join('\n'));
    }
    // A box is no wait: the session may have ended behind it.
    if (!Ftp1.Connected) return;
    if (deletion_.Moved()) {
        StartDirectoryChange(deletion_.StartDirectory(), "Changing directory");
        return;
    }
    ListAfterRemoteCommand();
}
