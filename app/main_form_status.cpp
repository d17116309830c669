// The status bar: the connection from its login to its end, the focused pane's entries
// and selection from its change events, and the activity from the commands that start
// a listing or a transfer and the reports that end them.

#include "app/host_and_port.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "platform/ui/list_view.h"
#include "queue/remote_names.h"

#include <QStatusBar>

namespace {

// The verb of a command line as sent, in capitals.
std::string Verb(const std::string& line) {
    std::string verb = line.substr(0, line.find_first_of(" \r\n"));
    for (char& c : verb)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return verb;
}

} // namespace

void TForm1::BuildWindowStatus() {
    status_ = std::make_unique<WindowStatus>(statusBar());
    // The local pane is counted until a pane takes the focus.
    status_->SetPane(lvLoc);
}

void TForm1::UpdateConnectionStatus() {
    if (!Ftp1.Connected) {
        status_->ShowNotConnected();
        return;
    }
    status_->ShowConnected(ShownServerText(HostAndPortText(Ftp1.FtpServer(), Ftp1.FtpPort)),
                           ShownServerText(Ftp1.UserName), Ftp1.Passive);
}

void TForm1::FocusPaneStatus(platform::ui::ListView* pane) {
    status_->SetPane(pane);
    UpdatePaneStatus(pane);
}

void TForm1::UpdatePaneStatus(platform::ui::ListView* pane) {
    if (pane != status_->Pane()) return;
    if (pane == lvLoc)
        status_->ShowPane("Local", true);
    else if (ShowingServers)
        status_->ShowPane("Servers", false);
    else
        status_->ShowPane("Remote", true);
}

void TForm1::ActivityFromFtpInfo(FtpInfo info, const std::string& addinfo) {
    using Activity = WindowStatus::Activity;
    if (info == ftpiResolving || (info == ftpiConnected && !Ftp1.Connected)) {
        status_->ShowActivity(Activity::Connecting);
        return;
    }
    if (info != ftpiSent) return;
    const std::string verb = Verb(addinfo);
    const QString name = ShownServerText(LastComponent(Ftp1.RemoteFile));
    // The engine's listing starts with PWD and sends it for nothing else.
    if (verb == "PWD" || verb == "LIST" || verb == "MLSD" || verb == "NLST") {
        status_->ShowActivity(Activity::Listing);
        activityWords_ = "while the directory was being listed";
    } else if (verb == "RETR") {
        status_->ShowActivity(Activity::Downloading, name);
        activityWords_ = "during the download of " + name;
    } else if (verb == "STOR" || verb == "APPE") {
        status_->ShowActivity(Activity::Uploading, name);
        activityWords_ = "during the upload of " + name;
    } else if (verb == "DELE" || verb == "RMD") {
        const std::string line = addinfo.substr(0, addinfo.find_first_of("\r\n"));
        const std::size_t space = line.find(' ');
        const std::string path =
            space == std::string::npos ? std::string() : line.substr(space + 1);
        const QString target = ShownServerText(LastComponent(path));
        status_->ShowActivity(Activity::Deleting, target);
        activityWords_ = "while " + target + " was being deleted";
    }
}

void TForm1::ShowIdleActivity() {
    status_->ShowActivity(WindowStatus::Activity::Idle);
    activityWords_.clear();
}
