// The end of a transfer: the remote pane goes back to the directory the user was in
// (a tree walk leaves the server in its deepest directory), and the entries moved show
// selected in the pane they went to.

#include "app/main_form.h"
#include "app/server_text.h"
#include "platform/ui/list_view.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <algorithm>

void TForm1::TransferOver(bool Download) {
    // The pane shows every file received the moment the transfer is over; nothing may
    // stay pending either way.
    if (Download || localRefresh_.isActive()) RefreshLocalFiles();
    if (Download) SelectEntries(lvLoc, localEntriesAfter_);
    CloseProgressWindow();
    const bool returning = ReturnToStart();
    // A download that stayed where it began leaves the remote list as the user left it.
    if (returning || !Download) remoteSelectionToShow_ = remoteEntriesAfter_;
    if (!returning) {
        if (Download)
            EndBusy();
        else
            Ftp1.ListDirectory(); // the new entries; refused while an abort is answered
    }
    ReportLocalFailures();
}

bool TForm1::ReturnToStart() {
    if (returnDir_.empty() || Ftp1.InitialDirectory == returnDir_) return false;
    return StartDirectoryChange(returnDir_,
                                "Changing directory back to " + ShownServerText(returnDir_));
}

void TForm1::TransferSessionEnded() {
    dropUploadPending_.clear();
    dropUploadEntering_ = false;
    remoteSelectionToShow_.clear();
    ReportLocalFailures();
}

void TForm1::SelectEntries(platform::ui::ListView* pane, const std::vector<std::string>& names) {
    if (names.empty()) return;
    int first = -1;
    pane->ClearSelection();
    for (int i = 0; i < pane->Count(); ++i) {
        if (std::find(names.begin(), names.end(), pane->Data(i)) == names.end()) continue;
        pane->SetSelected(i, true);
        if (first < 0) first = i;
    }
    if (first < 0) return;
    QAbstractItemView* view = pane->ActiveView();
    const QModelIndex index = view->model()->index(first, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view->scrollTo(index);
}
