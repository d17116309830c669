// What the window keeps of its layout between sessions (ftptern.conf beside the server
// list), and the order of the two file lists by a click on their headers.

#include "app/entry_order.h"
#include "app/local_files.h"
#include "app/main_form.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_view.h"

#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <algorithm>
#include <unistd.h>

namespace {

constexpr int kListColumns = 3;

platform::ui::ViewStyle StyleOf(int tag) {
    return static_cast<platform::ui::ViewStyle>(tag);
}

ListSort SortOf(const platform::ui::ListView* list) {
    return {list->SortColumn(), list->SortOrder()};
}

void ShowSort(platform::ui::ListView* list, const ListSort& sort) {
    list->SetSortIndicator(sort.Column, sort.Order);
}

void RestoreColumns(platform::ui::ListView* list, const std::vector<int>& widths) {
    for (int i = 0; i < kListColumns && i < static_cast<int>(widths.size()); ++i)
        if (widths[static_cast<std::size_t>(i)] > 0)
            list->SetColumnWidth(i, widths[static_cast<std::size_t>(i)]);
}

std::vector<int> UserColumns(const platform::ui::ListView* list) {
    std::vector<int> widths;
    for (int i = 0; i < kListColumns; ++i)
        widths.push_back(list->UserColumnWidth(i));
    return widths;
}

// Enough of the window on some screen to take hold of its title and move it.
bool ReachableOnAScreen(const QRect& frame) {
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect seen = frame.intersected(screen->availableGeometry());
        if (seen.width() >= 100 && seen.height() >= 50) return true;
    }
    return false;
}

// The frame QWidget::saveGeometry recorded; Qt would pull a frame off every screen back
// onto one rather than refuse it.
QRect SavedFrame(const QByteArray& geometry) {
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0, minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    return magic == 0x1D9D0CB && stream.status() == QDataStream::Ok ? frame : QRect();
}

} // namespace

void TForm1::RestoreLayout() {
    lastLayout_ = settings_.Layout();
    const WindowLayout& layout = lastLayout_;
    FTPView->SetViewStyle(StyleOf(layout.ServerListStyle));
    lvLoc->SetViewStyle(StyleOf(layout.LocalStyle));
    ShowSort(FTPView, layout.ServerListSort);
    ShowSort(lvLoc, layout.LocalSort);
    RestoreColumns(FTPView, layout.RemoteColumns);
    RestoreColumns(lvLoc, layout.LocalColumns);
    const QRect firstStart = geometry();
    geometryRestored_ =
        ReachableOnAScreen(SavedFrame(layout.Geometry)) && restoreGeometry(layout.Geometry);
    if (geometryRestored_ &&
        (!ReachableOnAScreen(frameGeometry()) || width() < 200 || height() < 150)) {
        // A screen that has gone, or a value from elsewhere.
        setWindowState(Qt::WindowNoState);
        setGeometry(firstStart);
        geometryRestored_ = false;
    }
    if (geometryRestored_) restoreState(layout.State);
}

void TForm1::RestoreShownLayout() {
    // Splitters laid out before the window has its size would share out the wrong width.
    const WindowLayout& layout = lastLayout_;
    if (!layout.BodySizes.isEmpty()) Splitter1->setSizes(layout.BodySizes);
    if (!layout.PaneSizes.isEmpty())
        Splitter3->setSizes(layout.PaneSizes);
    else
        FitPanes();
    // The directory column starts 133 wide, whatever its contents would like.
    if (!layout.LocalSizes.isEmpty())
        LocalSplitter->setSizes(layout.LocalSizes);
    else
        LocalSplitter->setSizes({133, std::max(LocalSplitter->width() - 133, 100)});
    const QByteArray& dir = layout.LocalDirectory;
    if (!dir.isEmpty() && ::chdir(dir.constData()) == 0) dlbx->SetDirectory(".");
    lastLayout_.LocalDirectory = WorkingDirectory();
}

void TForm1::FitPanes() {
    if (!lastLayout_.PaneSizes.isEmpty()) return;
    // The remote pane's 336 pixels of a 1000-pixel window, in proportion to this one.
    const int panes = width() - Splitter3->handleWidth();
    const int remote = std::max(336, 336 * panes / 995);
    Splitter3->setSizes({panes - remote, remote});
}

void TForm1::ShowAsLeft() {
    if (geometryRestored_)
        show();
    else
        showMaximized();
}

void TForm1::SaveLayout() {
    if (!shownOnce_) return;
    WindowLayout& layout = lastLayout_;
    layout.Geometry = saveGeometry();
    layout.State = saveState();
    layout.BodySizes = Splitter1->sizes();
    // Sizes the user never chose stay unsaved, so the panes go on growing with the window.
    if (!layout.PaneSizes.isEmpty()) layout.PaneSizes = Splitter3->sizes();
    layout.LocalSizes = LocalSplitter->sizes();
    layout.RemoteColumns = UserColumns(FTPView);
    layout.LocalColumns = UserColumns(lvLoc);
    layout.LocalStyle = static_cast<int>(lvLoc->CurrentViewStyle());
    layout.LocalDirectory = WorkingDirectory();
    settings_.SetLayout(layout);
}

void TForm1::LocalDirectoryShown() {
    if (shownOnce_ && isVisible() && WorkingDirectory() != lastLayout_.LocalDirectory) SaveLayout();
}

void TForm1::FTPViewColumnClick(platform::ui::ListView* Sender, int) {
    SortByHeader(Sender);
    // The stored servers and a server's files each keep the order chosen for them.
    if (Sender == lvLoc)
        lastLayout_.LocalSort = SortOf(lvLoc);
    else
        (ShowingServers ? lastLayout_.ServerListSort : lastLayout_.RemoteFilesSort) =
            SortOf(FTPView);
    SaveLayout();
}

void TForm1::ShowRemoteOrder() {
    ShowSort(FTPView, ShowingServers ? lastLayout_.ServerListSort : lastLayout_.RemoteFilesSort);
}

void TForm1::SortByHeader(platform::ui::ListView* list) {
    list->Reorder(EntryOrder(list->Items(), list->SortColumn(), list->SortOrder()));
}
