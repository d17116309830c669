#pragma once
// A list view in the shape both file lists need: four view styles switched at run
// time over one model and one selection, items with sub-items, an image index and
// an opaque byte string, a compare callback, batched filling, a pop-up menu, and
// dragging between lists, where the drop target learns the list the drag came from;
// drops of local files from other programs (a file manager) come as their URLs.

#include "platform/ui/list_images.h"
#include "platform/ui/list_model.h"

#include <QList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;
class QDropEvent;
class QItemSelectionModel;
class QMenu;
class QMimeData;
class QStackedWidget;

namespace platform::ui {

// The values are those of the view-style menu entries' tags.
enum class ViewStyle { LargeIcons = 0, SmallIcons = 1, List = 2, Details = 3 };

class ListView : public QWidget {
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;

    int Tag = 0;

    // Items. An index is a position in list order, 0 first.
    int Count() const;
    int AddItem(const QString& caption, int imageIndex, const QStringList& subItems = {},
                std::string data = {});
    int AddItem(ListItem item);
    const ListItem& Item(int index) const;
    const std::vector<ListItem>& Items() const;
    const QString& Caption(int index) const;
    const QStringList& SubItems(int index) const;
    int ImageIndex(int index) const;
    const std::string& Data(int index) const;
    void SetItem(int index, ListItem item);
    void DeleteItem(int index);
    void Clear();

    // Between the two, items may be added without repainting or change events; the
    // views see the new items at the end, and OnChange runs once if anything changed.
    // Calls nest.
    void BeginUpdate();
    void EndUpdate();

    // Columns of the details style; the first is the caption's.
    void SetColumns(std::vector<ListColumn> columns);
    const std::vector<ListColumn>& Columns() const;
    // The width shown now, after any resizing by the user.
    int ColumnWidth(int column) const;
    // A width as the user would set it by dragging the header: kept from then on.
    void SetColumnWidth(int column, int width);
    // The width the user set; 0 while the column follows its content: after each fill it
    // is as wide as its longest text, never narrower than its own width, and the first
    // column no wider than the room the others leave.
    int UserColumnWidth(int column) const;

    ViewStyle CurrentViewStyle() const { return style_; }
    void SetViewStyle(ViewStyle style);
    bool GridLines() const { return gridLines_; }
    void SetGridLines(bool on);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool on);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool on);
    // Whether dragging the selection out of this list starts a drag.
    bool DragSource() const { return dragSource_; }
    void SetDragSource(bool on);

    // Small images serve the small-icon, list and details styles, large ones the
    // large-icon style; an item's image index addresses both.
    void SetSmallImages(const ImageList& images);
    void SetLargeImages(const ImageList& images);
    const ImageList& SmallImages() const { return smallImages_; }
    const ImageList& LargeImages() const { return largeImages_; }

    // Shown by a right click (the item under the mouse is selected first) or the menu key.
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

    // Selection. The selected entry of a command is FirstSelected: the first selected
    // item in list order, -1 when there is none.
    int FirstSelected() const;
    std::vector<int> SelectedIndices() const;
    int SelectedCount() const;
    bool IsSelected(int index) const;
    // Without multiple selection, selecting an item deselects the others.
    void SetSelected(int index, bool selected);
    void ClearSelection();
    // New content starts at its top left, with no selection and no current item.
    void ResetPosition();

    // Sorts once, stably: with OnCompare if set, otherwise by caption ignoring case.
    void Sort();
    // compare(a, b) < 0 puts a first.
    void SortItems(const std::function<int(const ListItem& a, const ListItem& b)>& compare);
    // order[i] is the index of the item to come i-th; selection and current item follow.
    void Reorder(const std::vector<std::size_t>& order);
    // The column and direction the details header shows as sorted (the first, ascending,
    // at first). A click on a header sorts by it, a second click the other way: the
    // indicator changes, then OnColumnClick puts the items in that order.
    int SortColumn() const;
    Qt::SortOrder SortOrder() const;
    // Turns the indicator as a click would, without OnColumnClick: the items stay as they are.
    void SetSortIndicator(int column, Qt::SortOrder order);

    // Dragging. The data names this list; DragSourceOf finds the list again, or
    // nullptr for data from elsewhere or from a list that no longer exists. The data
    // starts as OnCreateDragData makes it, where set (what other programs may take).
    QMimeData* CreateDragData() const;
    static ListView* DragSourceOf(const QMimeData* data);
    // Asks OnDragOver whether a drag from source may be dropped here (no by default).
    bool DragOver(ListView* source);
    // Drops a drag from source onto the item at row (-1: the empty space), if DragOver
    // accepts it; returns whether it did.
    bool DragDrop(ListView* source, int row = -1);
    // The item a drop landed on, for OnDragDrop and OnExternalDrop; -1 for none.
    int DropRow() const { return dropRow_; }
    // Whether a drop onto the item at row goes into it (a directory): while a drag that
    // would be taken is over such an item, the item is framed (DragHoverRow, else -1).
    std::function<bool(ListView* sender, int row)> DropsIntoItem;
    int DragHoverRow() const { return dragHoverRow_; }

    // Events; the first argument is the list itself.
    std::function<void(ListView* sender)> OnChange; // items or selection changed
    std::function<void(ListView* sender)> OnDblClick;
    std::function<void(ListView* sender)> OnEnter; // keyboard focus came in
    std::function<void(ListView* sender)> OnExit;  // keyboard focus went elsewhere
    // Setting key to 0 swallows the key.
    std::function<void(ListView* sender, int& key, Qt::KeyboardModifiers modifiers)> OnKeyDown;
    std::function<int(ListView* sender, const ListItem& item1, const ListItem& item2)> OnCompare;
    std::function<void(ListView* sender, ListView* source, bool& accept)> OnDragOver;
    std::function<void(ListView* sender, ListView* source)> OnDragDrop;
    // A drag from another program: only one carrying local file URLs alone reaches
    // these (anything else is refused); the drop runs after the drag has ended.
    std::function<void(ListView* sender, const QList<QUrl>& files, bool& accept)>
        OnExternalDragOver;
    std::function<void(ListView* sender, const QList<QUrl>& files)> OnExternalDrop;
    std::function<QMimeData*(const ListView* sender)> OnCreateDragData;
    std::function<void(ListView* sender, int column)> OnColumnClick;

    // The Qt view showing the items in the current style.
    QAbstractItemView* ActiveView() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    template <class Base> class InnerView;
    class ItemDelegate;
    class ChangeBatch;

    void NotifyChange();
    void ApplyLayout();
    void ApplyIcons();
    void NoteCaptionAdded(const QString& caption);
    void NoteCaptionRemoved(const QString& caption);
    int ListColumnWidth();
    void FitColumns();
    void StartDrag(QAbstractItemView* from);
    void HandleDragEvent(QAbstractItemView* view, QDropEvent* event, bool drop);
    void HandleExternalDrag(QDropEvent* event, bool drop, int row);
    void HandleFocusIn();
    void HandleFocusOut(Qt::FocusReason reason);
    void HandleDoubleClick();
    bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
    bool HandleContextMenu(QAbstractItemView* from, const QPoint& globalPos, bool byKeyboard);

    ListModel* model_;
    QItemSelectionModel* selection_;
    QStackedWidget* stack_;
    QAbstractItemView* iconView_;
    QAbstractItemView* detailsView_;
    ImageList smallImages_;
    ImageList largeImages_;
    QMenu* popupMenu_ = nullptr;
    ViewStyle style_ = ViewStyle::LargeIcons;
    bool gridLines_ = false;
    bool rowSelect_ = false;
    bool multiSelect_ = false;
    bool dragSource_ = false;
    int dropRow_ = -1;
    int dragHoverRow_ = -1;
    void SetDragHoverRow(QAbstractItemView* view, int row);
    bool focused_ = false;
    bool switchingViews_ = false;
    int updateDepth_ = 0;
    int batchDepth_ = 0;
    bool changePending_ = false;
    // The longest caption decides the column width of the small-icon and list styles.
    QString longestCaption_;
    bool longestStale_ = false;
    // Per column: the user set its width. Widths set by the list itself are not the user's.
    std::vector<bool> userWidths_;
    bool fittingColumns_ = false;
    unsigned long long serial_;
};

} // namespace platform::ui
