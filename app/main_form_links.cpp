// Symbolic links on the server. A listing does not say whether a link leads to a
// directory, so the window asks the server: CWD to the link, and where that is refused
// the link is fetched like a file.

#include "app/main_form.h"
#include "app/server_text.h"
#include "queue/remote_names.h"

void TForm1::OpenLink(const std::string& name) {
    if (!BrowsingFreeFor([this, name] { OpenLink(name); })) return;
    if (Ftp1.Busy || !Ftp1.Connected) return;
    Transfers.Clear();
    // A name that may not become a local path can still be entered, never fetched.
    if (IsPlainName(name)) {
        const std::string cameFrom = Ftp1.InitialDirectory;
        Transfers.PendingLink = TransferQueues::LinkProbe{
            {RemoteBase(cameFrom) + name, LocalBase() + name, true}, cameFrom, true};
    }
    StartDirectoryChange(name, "Changing directory");
}

void TForm1::ProbeNextLink() {
    TransferQueues::QueuedLink link = std::move(Transfers.LinkQueue.front());
    Transfers.LinkQueue.pop_front();
    Transfers.PendingLink = TransferQueues::LinkProbe{link, Ftp1.InitialDirectory, false};
    Ftp1.ChangeDirectory(link.Remote);
}

bool TForm1::LinkProbeDone() {
    TransferQueues::LinkProbe probe = std::move(*Transfers.PendingLink);
    Transfers.PendingLink.reset();
    if (probe.Returning) {
        ContinueDownload();
        return true;
    }
    if (!Ftp1.Success()) {
        // Not a directory: the server is where it was, and the link is a file to fetch.
        Ftp1.InitialDirectory = probe.CameFrom;
        AppendLog("  " + ShownServerText(probe.Link.Remote) + " is no directory: fetching it");
        if (probe.Opening) StartWalk();
        Transfers.AddFile(std::move(probe.Link.Remote), std::move(probe.Link.Local));
        ContinueDownload();
        return true;
    }
    // A double-click entered a directory: its listing follows as for any other, and tells
    // where the link led, for Up to come back from.
    if (probe.Opening) {
        linkLeftFrom_ = probe.CameFrom;
        return false;
    }
    if (probe.Link.Follow) {
        Transfers.AddDirectory(std::move(probe.Link.Remote), std::move(probe.Link.Local));
        ContinueDownload();
        return true;
    }
    AppendLog("Skipped link " + ShownServerText(probe.Link.Remote) + ": it leads to a directory");
    probe.Returning = true;
    Transfers.PendingLink = std::move(probe);
    Ftp1.ChangeDirectory(Transfers.PendingLink->CameFrom);
    return true;
}

void TForm1::NoteDirectoryListed() {
    if (!linkLeftFrom_) return;
    linkTrail_.emplace_back(Ftp1.InitialDirectory, std::move(*linkLeftFrom_));
    linkLeftFrom_.reset();
}

bool TForm1::UpThroughLink() {
    // Up from a directory entered through a link goes back where the link was: its parent
    // is somewhere else entirely. From deeper down, ".." climbs as usual.
    if (linkTrail_.empty() || linkTrail_.back().first != Ftp1.InitialDirectory) return false;
    if (StartDirectoryChange(linkTrail_.back().second, "Changing directory")) linkTrail_.pop_back();
    return true;
}

void TForm1::ForgetLinkTrail() {
    linkTrail_.clear();
    linkLeftFrom_.reset();
}
