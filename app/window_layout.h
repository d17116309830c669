#pragma once
// How the window was left: its place and size, the splitters, the columns the user sized,
// the view styles and the local directory. Read back with every value checked, so a
// value that is missing, foreign or nonsense leaves that part as at the first start.

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <vector>

// The column and direction a list's header sorts by: by name, ascending, at first.
struct ListSort {
    int Column = 0;
    Qt::SortOrder Order = Qt::AscendingOrder;
    bool operator==(const ListSort&) const = default;
};

struct WindowLayout {
    // QMainWindow::saveGeometry and saveState; empty: the first start's size.
    QByteArray Geometry;
    QByteArray State;
    // Splitter1 (the panes over the log), Splitter3 (local and remote), Splitter2 (the
    // directory column and the files); empty: as at the first start.
    QList<int> BodySizes;
    QList<int> PaneSizes;
    QList<int> LocalSizes;
    // Per column the width the user set, 0 where the column follows its content.
    std::vector<int> RemoteColumns;
    std::vector<int> LocalColumns;
    // View styles as the menus' tags: the remote list of a server's files, of the stored
    // servers, and the local list.
    int RemoteFilesStyle = 3;
    int ServerListStyle = 2;
    int LocalStyle = 1;
    // The same three lists' orders.
    ListSort RemoteFilesSort;
    ListSort ServerListSort;
    ListSort LocalSort;
    // Empty: where the program was started.
    QByteArray LocalDirectory;
};

WindowLayout ReadWindowLayout(QSettings& settings);
void WriteWindowLayout(QSettings& settings, const WindowLayout& layout);
