// The desktop pieces of platform/ui, each on its own, offscreen.

#include "platform/ui/directory_list.h"
#include "platform/ui/drive_combo.h"
#include "platform/ui/help_window.h"
#include "platform/ui/list_images.h"
#include "platform/ui/list_view.h"
#include "platform/ui/path_combo.h"
#include "platform/ui/screen_cursor.h"
#include "platform/ui/web_launch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace platform::ui;

namespace {

// What Fill needs for one entry. The image number doubles as the sort group in DirectoriesFirst,
// where 0 stands before 1.
struct Row {
    const char* caption;
    int image;
};

std::vector<std::string> Captions(const ListView& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.Count(); ++i)
        captions.push_back(list.Caption(i).toStdString());
    return captions;
}

// Goes from selected rows to captions, so a test can tell whether the selection stayed with the
// items or with the row numbers after a sort.
std::vector<std::string> SelectedCaptions(const ListView& list) {
    std::vector<std::string> captions;
    for (int i : list.SelectedIndices())
        captions.push_back(list.Caption(i).toStdString());
    return captions;
}

// The window's order: directories before files, then names with a to z as capitals.
int DirectoriesFirst(const ListItem& a, const ListItem& b) {
    // The image decides first: a directory with 0 against a file with 1 gives -1 and goes in front
    // whatever the names are.
    const int byImage = a.ImageIndex - b.ImageIndex;
    if (byImage != 0) return byImage;
    // Compares UTF-8 bytes after raising the letters, so "a" and "A" give 0 and their order is
    // left to the sort's stability.
    const QByteArray x = a.Caption.toUtf8().toUpper(), y = b.Caption.toUtf8().toUpper();
    return x < y ? -1 : (x > y ? 1 : 0);
}

// GoogleTest builds a new fixture for each test, so every test here starts with an empty list that
// has three columns, both image sizes and multiple selection.
class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.setObjectName("FTPView");
        list.SetColumns({{"Filename", 120, Qt::AlignLeft},
                         {"Size", 75, Qt::AlignRight},
                         {"Date", 150, Qt::AlignLeft}});
        list.SetSmallImages(StandardImages(kSmallImageSize));
        list.SetLargeImages(StandardImages(kLargeImageSize));
        list.SetMultiSelect(true);
        // A fixed size gives the views a real layout, which the mouse tests need to find a row's
        // rectangle.
        list.resize(400, 300);
    }
    // The caption fills the first column and the two fixed texts fill the others, matching the
    // three columns from SetUp.
    void Fill(std::initializer_list<Row> rows) {
        for (const Row& row : rows)
            list.AddItem(row.caption, row.image, {"1", "2024-01-01"});
    }
    ListView list;
};

TEST_F(ListViewTest, ViewStyleSwitchKeepsItemsSelectionAndCurrent) {
    Fill({{"a", 0}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}});
    list.show();
    list.SetSelected(1, true);
    list.SetSelected(3, true);
    // NoUpdate moves the current item without touching the selection, so rows 1 and 3 stay
    // selected and the two states can be checked separately.
    list.ActiveView()->selectionModel()->setCurrentIndex(list.ActiveView()->model()->index(3, 0),
                                                         QItemSelectionModel::NoUpdate);

    struct Case {
        ViewStyle style;
        bool details;
    };
    // Starts and ends with Details, so both the way out of the tree view and the way back into it
    // are covered. The three other styles must not use a QTreeView.
    for (Case step : {Case{ViewStyle::Details, true}, Case{ViewStyle::List, false},
                      Case{ViewStyle::LargeIcons, false}, Case{ViewStyle::SmallIcons, false},
                      Case{ViewStyle::Details, true}}) {
        list.SetViewStyle(step.style);
        SCOPED_TRACE(static_cast<int>(step.style));
        QAbstractItemView* view = list.ActiveView();
        EXPECT_EQ(list.CurrentViewStyle(), step.style);
        EXPECT_EQ(dynamic_cast<QTreeView*>(view) != nullptr, step.details);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->model()->rowCount(), 5);
        // Asks the list itself; the check further down asks the active view's selection model.
        // Both have to agree after each switch, or the user would see a different selection than
        // the program acts on.
        EXPECT_EQ(list.SelectedIndices(), (std::vector<int>{1, 3}));
        // The view itself shows the same selection.
        EXPECT_TRUE(view->selectionModel()->isSelected(view->model()->index(3, 0)));
        EXPECT_EQ(view->currentIndex().row(), 3);
    }
    // A tag that is no style changes nothing.
    list.SetViewStyle(static_cast<ViewStyle>(7));
    // The value 7 matches no style. The list must stay with the last valid one, Details, instead
    // of ending up without a view.
    EXPECT_EQ(list.CurrentViewStyle(), ViewStyle::Details);
}

// Row 4 is selected before row 2, yet 2 is the answer: the position in the list counts, not the
// order of selecting. With nothing selected the result is -1.
TEST_F(ListViewTest, FirstSelectedIsFirstInListOrder) {
    Fill({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}});
    EXPECT_EQ(list.FirstSelected(), -1);
    list.SetSelected(4, true);
    list.SetSelected(2, true);
    EXPECT_EQ(list.FirstSelected(), 2);
    EXPECT_EQ(list.SelectedCount(), 2);
    list.SetSelected(2, false);
    EXPECT_EQ(list.FirstSelected(), 4);

    // By mouse: a click, then a control click on an earlier item.
    list.ClearSelection();
    list.SetViewStyle(ViewStyle::Details);
    list.show();
    QAbstractItemView* view = list.ActiveView();
    // Takes the middle of the second column, so the clicks also show that a row can be picked
    // outside its caption. The rectangle depends on the layout, hence the style and show calls
    // before it.
    auto centre = [view](int row) {
        return view->visualRect(view->model()->index(row, 1)).center();
    };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(3));
    // The plain click on row 3 selects it alone, and Control adds row 1. The later click is on the
    // earlier row, so FirstSelected must again go by position.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(1));
    EXPECT_EQ(list.SelectedIndices(), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.FirstSelected(), 1);

    // Without multiple selection a new selection replaces the old.
    list.SetMultiSelect(false);
    // Rows 1 and 3 were still selected from the clicks. After the switch to single selection,
    // choosing row 0 has to drop both.
    list.SetSelected(0, true);
    EXPECT_EQ(list.SelectedIndices(), (std::vector<int>{0}));
}

TEST_F(ListViewTest, CompareCallbackSortsOnceStablyAndSelectionFollows) {
    Fill({{"z.txt", 1}, {"b", 0}, {"B.TXT", 1}, {"A", 0}, {"a", 0}, {"Zeta", 0}});
    list.SetSelected(0, true); // z.txt
    list.SetSelected(2, true); // B.TXT
    int calls = 0;
    list.OnCompare = [&calls](ListView*, const ListItem& a, const ListItem& b) {
        ++calls;
        return DirectoriesFirst(a, b);
    };
    // The four entries with image 0 come first as A, a, b, Zeta, then the files as B.TXT, z.txt.
    // The input had "A" before "a", and as they compare equal they must stay that way.
    list.Sort();
    EXPECT_GT(calls, 0);
    // "A" and "a" compare equal and keep their order.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"A", "a", "b", "Zeta", "B.TXT", "z.txt"}));
    // The selected items moved from rows 0 and 2 to rows 5 and 4. Had the selection stayed with
    // the row numbers, "A" and "b" would be listed here.
    EXPECT_EQ(SelectedCaptions(list), (std::vector<std::string>{"B.TXT", "z.txt"}));
    EXPECT_EQ(list.Caption(list.FirstSelected()).toStdString(), "B.TXT");
    // The views see the new order.
    EXPECT_EQ(list.ActiveView()->model()->index(3, 0).data().toString(), "Zeta");

    // Stable beyond the few items a plain sort would keep in order by chance.
    list.Clear();
    // "same" and "SAME" compare equal in the callback, so the sort sees a hundred equal items. The
    // data holds the order of adding, and any item out of place shows up as a wrong number.
    for (int i = 0; i < 100; ++i)
        list.AddItem(i % 2 ? "same" : "SAME", 1, {}, std::to_string(i));
    list.Sort();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(list.Data(i), std::to_string(i));

    // A one-off comparison, here reversing by caption.
    list.AddItem("z.txt", 1);
    // Swapping the operands turns the order round. "z.txt" was added last and is the greatest
    // caption, so it must come out at row 0.
    list.SortItems(
        [](const ListItem& a, const ListItem& b) { return b.Caption.compare(a.Caption); });
    EXPECT_EQ(list.Caption(0).toStdString(), "z.txt");
}

// The data attached to an item is a string of bytes, not text. A round trip through a text type
// could stop at the NUL or alter bytes that are not valid UTF-8, so the samples include both.
TEST_F(ListViewTest, DataBytesComeBackExactly) {
    // The length of 10 is given explicitly because building a std::string from the literal alone
    // would stop at the NUL after three characters.
    const std::vector<std::string> bytes = {"",
                                            "plain",
                                            std::string("nul\0inside", 10),
                                            "\xff\xfe\x80 latin-1",
                                            "caf\xc3\xa9",
                                            "line\r\nbreak"};
    // The captions count down from 6 to 1, so sorting them upwards reverses the rows. Row 0 must
    // then hold the last sample, bytes[5], which proves that the data travels with its item.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        list.AddItem(QString::number(bytes.size() - i), 1, {}, bytes[i]);
    list.SortItems(
        [](const ListItem& a, const ListItem& b) { return a.Caption.toInt() - b.Caption.toInt(); });
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(list.Data(static_cast<int>(i)), bytes[bytes.size() - 1 - i]);
    ListItem changed = list.Item(0);
    // The length is needed again, as the string begins with a NUL and would otherwise be empty.
    changed.Data = std::string("\0\x01", 2);
    list.SetItem(0, changed);
    EXPECT_EQ(list.Data(0), std::string("\0\x01", 2));
}

// Updates nest: the views are filled and OnChange is called when the outermost EndUpdate is
// reached, not at an inner one.
TEST_F(ListViewTest, UpdateHoldsBackRepaintAndChangesUntilTheEnd) {
    int changes = 0;
    list.OnChange = [&changes](ListView*) { ++changes; };
    list.show();
    QAbstractItemView* view = list.ActiveView();

    list.BeginUpdate();
    list.BeginUpdate();
    for (int i = 0; i < 1000; ++i)
        list.AddItem(QString::number(i), 1);
    // Closes the inner level only. The list already counts its 1000 items, while the view's model
    // still shows none and painting stays off.
    list.EndUpdate();
    EXPECT_EQ(list.Count(), 1000);
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_FALSE(view->updatesEnabled());
    EXPECT_EQ(changes, 0);
    // The outer level ends here. The model gets all rows at once and the thousand additions are
    // reported as a single change.
    list.EndUpdate();
    EXPECT_EQ(view->model()->rowCount(), 1000);
    EXPECT_TRUE(view->updatesEnabled());
    EXPECT_EQ(changes, 1);

    // Outside an update every change reports once.
    list.AddItem("one more", 1);
    EXPECT_EQ(changes, 2);
    list.SetSelected(3, true);
    EXPECT_EQ(changes, 3);
    // Removes the items together with the selected row 3. Losing that selection must not be
    // reported as a second change.
    list.Clear();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(list.SelectedCount(), 0);
    list.EndUpdate(); // unmatched: harmless
    EXPECT_TRUE(view->updatesEnabled());
}

TEST_F(ListViewTest, ColumnsKeepWidthsAndAlignmentOverARefill) {
    Fill({{"a", 1}});
    QAbstractItemModel* model = list.ActiveView()->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Filename");
    // The alignment value can carry vertical bits too, so the mask keeps the horizontal part
    // before comparing it with the one set for the "Size" column.
    EXPECT_EQ(model->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // Emptying and refilling the list must not reset the columns, so a width that the list was
    // given is still there afterwards.
    list.Clear();
    Fill({{"b", 1}});
    for (int column : {0, 1, 2})
        EXPECT_EQ(list.ColumnWidth(column), list.Columns()[column].Width);
}

// A drop carries a reference to its source list, and the target's OnDragOver decides by that
// list's Tag. The test sends real drag events with four kinds of data, then repeats the check
// through DragDrop.
TEST(ListViewDrag, DropTargetLearnsTheSourceListByItsTag) {
    ListView lvLoc, FTPView;
    lvLoc.Tag = 2;
    FTPView.Tag = 16;
    for (ListView* list : {&lvLoc, &FTPView})
        list->SetDragSource(true);
    std::vector<int> dropsFrom;
    // The remote list takes uploads from the local list only.
    FTPView.OnDragOver = [](ListView*, ListView* source, bool& accept) {
        accept = source->Tag == 2;
    };
    FTPView.OnDragDrop = [&dropsFrom](ListView*, ListView* source) {
        dropsFrom.push_back(source->Tag);
    };
    // Stands for a list destroyed while its drag data still exists. Its Tag of 2 would pass the
    // check in OnDragOver, so the refusal has to come from noticing that the list is gone.
    auto gone = std::make_unique<ListView>();
    gone->Tag = 2;
    std::unique_ptr<QMimeData> fromGone(gone->CreateDragData());
    gone.reset();
    QMimeData fromElsewhere;
    fromElsewhere.setText("file:///etc/passwd");

    struct Case {
        const char* name;
        QMimeData* data;
        bool accepted;
    };
    std::unique_ptr<QMimeData> fromLocal(lvLoc.CreateDragData());
    std::unique_ptr<QMimeData> fromRemote(FTPView.CreateDragData());
    // Item views receive their drag events on the viewport, the widget that shows the rows, so
    // that is where they are sent.
    QWidget* target = FTPView.ActiveView()->viewport();
    for (const Case& c :
         {Case{"local", fromLocal.get(), true}, Case{"itself", fromRemote.get(), false},
          Case{"another program", &fromElsewhere, false},
          Case{"a list that is gone", fromGone.get(), false}}) {
        SCOPED_TRACE(c.name);
        dropsFrom.clear();
        // The enter event comes first because the drop follows it in a real drag, and both have to
        // give the same verdict.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, c.data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, c.data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        // Lets waiting events run before the count, so a drop that is passed on through the event
        // loop is seen as well.
        QCoreApplication::processEvents();
        EXPECT_EQ(dropsFrom, c.accepted ? std::vector<int>{2} : std::vector<int>{});
    }
    // The same through the call, as a window test may use it.
    EXPECT_EQ(ListView::DragSourceOf(fromLocal.get()), &lvLoc);
    dropsFrom.clear();
    EXPECT_TRUE(FTPView.DragDrop(&lvLoc));
    EXPECT_FALSE(FTPView.DragDrop(&FTPView));
    // lvLoc has no OnDragOver, so the refusal is the default: a list takes nothing from other
    // lists until a handler accepts it.
    EXPECT_FALSE(lvLoc.DragDrop(&FTPView)); // no OnDragOver: refused
    EXPECT_EQ(dropsFrom, std::vector<int>{2});
}

// A drop from a list and one from another program each tell the row they landed on, in
// either style, so that a drop onto a directory can go into it; while the drag is over
// such an item, and only then, that item is framed.
TEST(ListViewDrag, ADropTellsTheRowItLandedOn) {
    ListView source, target;
    target.resize(300, 300);
    target.show();
    for (const char* name : {"a", "b", "c"})
        target.AddItem(name, 0);
    // Drags from a list and drags from outside go through separate handlers. This one accepts the
    // source list alone, while the external one accepts any files.
    target.OnDragOver = [&](ListView*, ListView* from, bool& accept) { accept = from == &source; };
    target.OnExternalDragOver = [](ListView*, const QList<QUrl>&, bool& accept) { accept = true; };
    // Makes row 2 the one item that takes drops into itself, so it alone may be framed. Row 0 is
    // the counterexample.
    target.DropsIntoItem = [](ListView*, int row) { return row == 2; };
    std::vector<int> rows;
    target.OnDragDrop = [&](ListView* sender, ListView*) { rows.push_back(sender->DropRow()); };
    target.OnExternalDrop = [&](ListView* sender, const QList<QUrl>&) {
        rows.push_back(sender->DropRow());
    };
    std::unique_ptr<QMimeData> own(source.CreateDragData());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/etc/hostname")});
    for (const ViewStyle style : {ViewStyle::List, ViewStyle::Details}) {
        target.SetViewStyle(style);
        QAbstractItemView* view = target.ActiveView();
        const QModelIndex third = view->model()->index(2, 0);
        for (QMimeData* data : {own.get(), &files}) {
            SCOPED_TRACE(data == &files ? "another program" : "a list");
            rows.clear();
            // Two pixels inside the lower right corner, well below the three short rows, so the
            // point lies on no item.
            const QPoint bottomRight = view->viewport()->rect().bottomRight() - QPoint(2, 2);
            std::vector<int> framed;
            // Hovers over row 2, which takes drops, and then over row 0, which does not. The
            // recorded rows are 2 and -1, so the frame must go away as soon as the drag moves off.
            for (const QPoint at : {view->visualRect(third).center(),
                                    view->visualRect(view->model()->index(0, 0)).center()}) {
                QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
                QApplication::sendEvent(view->viewport(), &enter);
                QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, {});
                QApplication::sendEvent(view->viewport(), &move);
                framed.push_back(target.DragHoverRow());
            }
            // Goes back onto row 2 before leaving, so a frame is there to be removed. A drag that
            // leaves without dropping must bring the row back to -1.
            QDragEnterEvent again(view->visualRect(third).center(), Qt::CopyAction, data,
                                  Qt::LeftButton, {});
            QApplication::sendEvent(view->viewport(), &again);
            QDragLeaveEvent leave;
            QApplication::sendEvent(view->viewport(), &leave);
            framed.push_back(target.DragHoverRow());
            EXPECT_EQ(framed, (std::vector<int>{2, -1, -1}));
            // One drop on row 2 and one on empty space. The handlers record DropRow as 2 and then
            // -1, so a caller can tell a drop into a directory from one onto the list itself.
            for (const QPoint at : {view->visualRect(third).center(), bottomRight}) {
                QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
                QApplication::sendEvent(view->viewport(), &enter);
                QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
                QApplication::sendEvent(view->viewport(), &drop);
                // Runs any waiting handler now, before the next drop gives DropRow a new value.
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(rows, (std::vector<int>{2, -1}));
        }
    }
}

// The lists share one window, so the focus can pass from one to the other. Both write to one
// record, which checks the order of events across them as well as their number.
TEST(ListViewEvents, DoubleClickFocusAndPopupMenu) {
    QWidget window;
    ListView local(&window), remote(&window);
    local.setGeometry(0, 0, 200, 200);
    remote.setGeometry(200, 0, 200, 200);
    std::vector<std::string> events;
    for (ListView* list : {&local, &remote}) {
        // The lambdas copy the name, since this variable ends with each round of the loop while
        // the handlers are called later.
        const std::string name = list == &local ? "local" : "remote";
        list->AddItem("entry", 1);
        list->OnEnter = [&events, name](ListView*) { events.push_back(name + " enter"); };
        list->OnExit = [&events, name](ListView*) { events.push_back(name + " exit"); };
        list->OnDblClick = [&events, name](ListView*) { events.push_back(name + " dblclick"); };
    }
    window.show();
    window.activateWindow();
    // Widgets get the keyboard focus only in the active window, so without waiting here the enter
    // and exit events might not come.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    local.setFocus();
    remote.setFocus();
    // The style change swaps the inner view, so the focus goes from one child to another. That
    // must not appear as an exit and a new enter, as the list compared below shows.
    remote.SetViewStyle(ViewStyle::Details); // the focus moves inside the list only
    EXPECT_TRUE(remote.ActiveView()->hasFocus());
    QAbstractItemView* view = remote.ActiveView();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                       view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(events, (std::vector<std::string>{"local enter", "local exit", "remote enter",
                                                "remote dblclick"}));
    EXPECT_EQ(remote.FirstSelected(), 0);

    QMenu menu;
    menu.addAction("Font");
    remote.SetPopupMenu(&menu);
    // The event needs both positions: one within the viewport and one on the screen, where a menu
    // is placed.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                            view->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view->viewport(), &click);
    // The menu is open although sendEvent has returned, so it was shown without blocking. The test
    // has to hide it again itself.
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    EXPECT_EQ(events.back(), "remote dblclick"); // the menu took no focus from the list
}

// Builds a small directory tree in a temporary place. The tests change the working directory of
// the whole process, so the fixture remembers the old one and puts it back.
class LocalDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // The temporary path may lead through a symbolic link, while the system reports the
        // working directory with links resolved. Without this the path comparisons could fail
        // although the directory is right.
        root = QDir(temp.path()).canonicalPath();
        // mkpath creates missing parents, so the last entry makes both "disk" and "deep" inside
        // it.
        for (const char* directory : {"b", "A", ".hidden", "disk/deep"})
            ASSERT_TRUE(QDir(root).mkpath(directory));
        QFile file(root + "/file.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Runs before the members are destroyed, so the process has left the temporary directory by
    // the time QTemporaryDir removes it.
    void TearDown() override { QDir::setCurrent(startDirectory); }

    std::vector<std::string> Rows(const DirectoryList& list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list.count(); ++i)
            rows.push_back(list.item(i)->text().toStdString());
        return rows;
    }

    // Set when the fixture is constructed, before a test can change the working directory.
    QString startDirectory = QDir::currentPath();
    QTemporaryDir temp;
    QString root;
};

TEST_F(LocalDiskTest, DirectoryListFollowsTheWorkingDirectory) {
    DirectoryList dlbx;
    std::vector<QString> errors;
    int changes = 0;
    dlbx.OnError = [&errors](DirectoryList*, const QString& message) { errors.push_back(message); };
    dlbx.OnChange = [&changes](DirectoryList*) { ++changes; };

    ASSERT_TRUE(dlbx.SetDirectory(root));
    EXPECT_EQ(dlbx.Directory(), root);
    EXPECT_EQ(QDir::currentPath(), root);
    EXPECT_EQ(changes, 1);
    // The rows are the root, each directory on the way down, then the subdirectories. A root of
    // /tmp/x would give "/", "tmp", "x", "A", "b", "disk".
    std::vector<std::string> expected{"/"};
    for (const QString& part : root.split('/', Qt::SkipEmptyParts))
        expected.push_back(part.toStdString());
    // Taken before the children are added, so it is the row of the open directory itself. For
    // /tmp/x that is 2, and "A" and "b" follow as rows 3 and 4.
    const int current = static_cast<int>(expected.size()) - 1;
    for (const char* child : {"A", "b", "disk"}) // no files, no hidden directories
        expected.push_back(child);
    EXPECT_EQ(Rows(dlbx), expected);
    EXPECT_EQ(dlbx.ItemIndex(), current);
    EXPECT_EQ(dlbx.ItemPath(0), "/");
    EXPECT_EQ(dlbx.ItemPath(current + 2), root + "/b");

    // The Enter key opens the highlighted row; relative paths start from the current one.
    dlbx.SetItemIndex(current + 2);
    // The list has "b" highlighted, which does not yet open it. The key does, and the process's
    // working directory follows.
    QTest::keyClick(&dlbx, Qt::Key_Return);
    EXPECT_EQ(QDir::currentPath(), root + "/b");
    // Starts from "b", which the key press has just opened, so going up one level and into "disk"
    // ends beside it.
    ASSERT_TRUE(dlbx.SetDirectory("../disk"));
    EXPECT_EQ(dlbx.Directory(), root + "/disk");
    EXPECT_EQ(Rows(dlbx).back(), "deep");

    // A directory that cannot be entered changes nothing and is reported.
    changes = 0;
    // A failure is reported once through OnError, with the full path in the message. The list, the
    // working directory and OnChange must all stay as they were.
    EXPECT_FALSE(dlbx.SetDirectory(root + "/missing"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(root + "/missing"));
    EXPECT_EQ(dlbx.Directory(), root + "/disk");
    EXPECT_EQ(QDir::currentPath(), root + "/disk");
    EXPECT_EQ(changes, 0);
}

// The selector and the list drive each other: moving the list updates the drive shown, and
// choosing a drive moves the list. Both write to one record, so the order of the two events can be
// checked.
TEST_F(LocalDiskTest, DriveComboIsBoundToTheDirectoryList) {
    DirectoryList dlbx;
    DriveCombo drives;
    // Offers one directory that exists and one that does not. The missing one is still listed, and
    // the root "/" is put first without being asked for.
    drives.SetDrives({root + "/disk", root + "/gone"});
    drives.SetDirectoryList(&dlbx);
    std::vector<std::string> events;
    dlbx.OnChange = [&events](DirectoryList* list) {
        events.push_back("list " + list->Directory().toStdString());
    };
    dlbx.OnError = [&events](DirectoryList*, const QString&) { events.push_back("error"); };
    drives.OnChange = [&events](DriveCombo* combo) {
        events.push_back("drive " + combo->Drive().toStdString());
    };
    const std::string disk = (root + "/disk").toStdString();

    EXPECT_EQ(drives.Drives(), (QStringList{"/", root + "/disk", root + "/gone"}));
    ASSERT_TRUE(dlbx.SetDirectory(root + "/disk/deep"));
    // The directory lies under both "/" and the "disk" entry, and the longer root wins. Back in
    // the parent directory, "/" is the only one that still fits.
    EXPECT_EQ(drives.Drive(), root + "/disk");
    ASSERT_TRUE(dlbx.SetDirectory(root));
    EXPECT_EQ(drives.Drive(), "/");

    // Choosing a drive returns to where the list last was on it.
    events.clear();
    ASSERT_TRUE(drives.SetDrive(root + "/disk"));
    // The list has already moved when the drive's change is reported, so a handler on the selector
    // can read the new directory.
    EXPECT_EQ(events, (std::vector<std::string>{"list " + disk + "/deep", "drive " + disk}));
    ASSERT_TRUE(drives.SetDrive("/"));
    EXPECT_EQ(dlbx.Directory(), root);
    // ... or to its root when that directory has gone.
    ASSERT_TRUE(QDir(root + "/disk/deep").removeRecursively());
    // The remembered directory "deep" no longer exists. The choice still succeeds by falling back
    // to the drive's own root.
    ASSERT_TRUE(drives.SetDrive(root + "/disk"));
    EXPECT_EQ(dlbx.Directory(), root + "/disk");

    // A drive that cannot be entered leaves list and selector where they were.
    events.clear();
    EXPECT_FALSE(drives.SetDrive(root + "/gone"));
    // One error and neither a list nor a drive event: the selector must not go on showing a drive
    // the list could not enter.
    EXPECT_EQ(events, std::vector<std::string>{"error"});
    EXPECT_EQ(drives.Drive(), root + "/disk");
    EXPECT_FALSE(drives.SetDrive("/not/offered"));
}

TEST(DriveComboTest, DriveOfIsTheLongestRootAPathLiesUnder) {
    DriveCombo drives;
    // The third entry is the first one with a trailing slash. It counts as a duplicate and is
    // dropped, so three inputs and the added root make three drives.
    drives.SetDrives({"/mnt/a", "/mnt/ab", "/mnt/a/"});
    EXPECT_EQ(drives.Drives(), (QStringList{"/", "/mnt/a", "/mnt/ab"}));
    // Whole path components are compared, not just characters: "/mnt/abc" begins with the text
    // "/mnt/ab" but does not lie in that directory, so its drive is "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/mnt/ab/x", "/mnt/ab"}, {"/mnt/a", "/mnt/a"}, {"/mnt/a/b/c", "/mnt/a"},
        {"/mnt/abc", "/"},        {"/", "/"},           {"/home", "/"}};
    for (const auto& [path, drive] : cases)
        EXPECT_EQ(drives.DriveOf(path), drive) << path;
}

TEST(PathComboTest, ItemsAreIndentedByTheHookAndSixteenHigh) {
    PathCombo combo;
    combo.addItems({"SERVER LIST ...", "ftp.example.org", "pub", "linux"});
    // Gives the four rows indents of 18, 23, 28 and 33 pixels.
    combo.OnIndent = [](PathCombo*, int index) { return 18 + 5 * index; };
    combo.resize(300, 24);
    QAbstractItemView* popup = combo.view();
    for (int index = 0; index < combo.count(); ++index) {
        SCOPED_TRACE(index);
        const QModelIndex item = popup->model()->index(index, 0);
        QStyleOptionViewItem option;
        option.initFrom(popup);
        option.rect = QRect(0, 0, 200, PathCombo::kItemHeight);
        // Draws row 2 as selected, so the highlight colour is tested along with the normal
        // background.
        option.state |= index == 2 ? QStyle::State_Selected : QStyle::State_None;
        EXPECT_EQ(popup->itemDelegate()->sizeHint(option, item).height(), PathCombo::kItemHeight);

        QImage image(200, PathCombo::kItemHeight, QImage::Format_RGB32);
        // A colour expected from neither background, so a pixel the delegate forgot to paint is
        // noticed.
        image.fill(Qt::magenta);
        QPainter painter(&image);
        popup->itemDelegate()->paint(&painter, option, item);
        painter.end();
        const QColor background =
            option.palette.color(index == 2 ? QPalette::Highlight : QPalette::Base);
        EXPECT_EQ(image.pixelColor(0, 0), background);
        int firstInk = -1;
        // Scans column by column from the left and stops at the first pixel that is not
        // background, which is the left edge of the text. If nothing was drawn, firstInk stays -1
        // and fails the check below.
        for (int x = 0; x < image.width() && firstInk < 0; ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixelColor(x, y) != background) {
                    firstInk = x;
                    break;
                }
        const int indent = 18 + 5 * index;
        EXPECT_GE(firstInk, indent);
        // Glyphs seldom begin exactly at the drawing position, so up to three pixels are allowed.
        // For row 2 the text must start between 28 and 31.
        EXPECT_LE(firstInk, indent + 3);
    }
}

TEST(PathComboTest, OnChangeRunsForTheUsersChoiceOnly) {
    PathCombo combo;
    combo.addItems({"SERVER LIST ...", "host", "pub"});
    std::vector<int> chosen;
    combo.OnChange = [&chosen](PathCombo* sender) { chosen.push_back(sender->currentIndex()); };
    combo.setCurrentIndex(2);
    // Setting the index to 2 from code must stay silent. The key then moves the choice up to 1,
    // and that is the single value recorded.
    QTest::keyClick(&combo, Qt::Key_Up);
    EXPECT_EQ(chosen, std::vector<int>{1});
}

TEST(ScreenCursorTest, OneValueShownOverTheApplication) {
    EXPECT_EQ(ScreenCursor(), CursorShape::Default);
    // Qt keeps override cursors on a stack. Setting the hourglass twice must push once, or the
    // single Default would leave one behind; the second round shows that the cycle can be
    // repeated.
    for (int round = 0; round < 2; ++round) {
        SetScreenCursor(CursorShape::HourGlass);
        SetScreenCursor(CursorShape::HourGlass);
        EXPECT_EQ(ScreenCursor(), CursorShape::HourGlass);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        SetScreenCursor(CursorShape::Default);
        EXPECT_EQ(ScreenCursor(), CursorShape::Default);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

TEST(HelpWindowTest, OpensTheBuiltInHelpAtTheContextsTopic) {
    QWidget main;
    HelpWindow* help = ShowHelp(10, &main);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->Browser()->source(), QUrl("qrc:/help/index.html#context-10"));
    // The address alone would be right even if the page failed to load, so the text is checked
    // too.
    EXPECT_TRUE(help->Browser()->toPlainText().contains("FTP - Tern"));
    EXPECT_EQ(ShowHelp(10, &main), help); // one window, reused
}

// Takes the place of the browser: records the address it was handed.
class AddressCatcher : public QTextBrowser {
public:
    // QTextBrowser calls this when setSource asks for a page. Overriding it notes the address and
    // returns a fixed text, so nothing is fetched.
    QVariant loadResource(int, const QUrl& name) override {
        opened.push_back(name);
        return QString("opened");
    }
    std::vector<QUrl> opened;
};

TEST(WebLaunchTest, TellsWhetherTheAddressCouldBeOpened) {
    for (const char* address : {"", "not a url at all", "www.example.org/relative"})
        EXPECT_FALSE(OpenWebAddress(address)) << address;
    AddressCatcher browser;
    // From here Qt hands https addresses to the browser object's setSource slot, found by name,
    // instead of starting a program on the desktop.
    QDesktopServices::setUrlHandler("https", &browser, "setSource");
    const bool opened = OpenWebAddress("https://example.invalid/ftptern");
    // The handler belongs to the whole process and points to a local object, so it is removed
    // before that object goes and before other tests run.
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_TRUE(opened);
    // The comparison covers the number of calls as well: the address must arrive once and
    // unchanged.
    EXPECT_EQ(browser.opened, std::vector<QUrl>{QUrl("https://example.invalid/ftptern")});
}

TEST(ListImagesTest, FourDistinctPicturesInBothSizes) {
    for (int size : {kSmallImageSize, kLargeImageSize}) {
        const ImageList images = StandardImages(size);
        ASSERT_EQ(images.Count(), 4);
        std::vector<QImage> drawn;
        for (int index : {kDirectoryImage, kFileImage, kServerImage, kLinkImage}) {
            const QImage image = images.Image(index).toImage();
            EXPECT_EQ(image.size(), QSize(size, size));
            // Samples a point in the middle, three quarters of the way down; at a size of 16 that
            // is (8, 12). It must not be transparent, so a blank picture fails.
            EXPECT_NE(image.pixelColor(size / 2, size * 3 / 4).alpha(), 0) << index;
            drawn.push_back(image);
        }
        // Compares each pair once, six in all for four pictures, so that no two kinds of entry
        // look alike.
        for (std::size_t a = 0; a < drawn.size(); ++a)
            for (std::size_t b = a + 1; b < drawn.size(); ++b)
                EXPECT_NE(drawn[a], drawn[b]) << a << " " << b;
        // The folder is yellow.
        const QColor folder = drawn[0].pixelColor(size / 2, size * 3 / 4);
        // Strong red with weaker blue is what tells yellow from white or grey at the sampled
        // point. The limits leave room for shading.
        EXPECT_GT(folder.red(), 200);
        EXPECT_LT(folder.blue(), 180);
        // The valid numbers run from 0 to 3. One past the end must give an empty picture, not a
        // neighbour's.
        EXPECT_TRUE(images.Image(4).isNull());
    }
}

} // namespace
