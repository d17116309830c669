/*
 * Shows one set of items either in an icon view, which serves three of the styles, or in a details
 * view with columns. Both views sit in a stack and share one model and one selection, and they
 * pass their events to the list, which answers through its callbacks. Changes made between
 * BeginUpdate and EndUpdate, or inside a ChangeBatch, are gathered into a single OnChange. Icon
 * cell sizes and column widths are computed from the font and the longest texts. Drags between
 * lists carry a process id and a serial number, which is looked up again before a list is touched.
 */
#include "platform/ui/list_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <unordered_map>

namespace platform::ui {

namespace {

// The data under this format is the process id, a blank and the list's serial number, written by
// CreateDragData and read by DragSourceOf.
constexpr const char* kDragFormat = "application/x-ftptern-list-view";

// Live lists by serial number, so drag data from a list that is gone finds nothing.
std::unordered_map<unsigned long long, ListView*>& Registry() {
    static std::unordered_map<unsigned long long, ListView*> lists;
    return lists;
}

// Numbers start at 1 and are not handed out again, so the number of a deleted list cannot lead to
// a newer one.
unsigned long long NextSerial() {
    static unsigned long long serial = 0;
    return ++serial;
}

// A caption under a large icon: broken after a blank where one fits, else inside a
// word, and cut short on the second line.
QString TwoLines(const QString& text, const QFontMetrics& metrics, int width) {
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) return text;
    // Starts at one, so the first line gets a character even where the width is too small for any.
    qsizetype fit = 1;
    while (fit < text.size() && metrics.horizontalAdvance(text.left(fit + 1)) <= width)
        ++fit;
    // A blank right after the last fitting character counts too. If 7 characters of "read me
    // first" fit, the blank at 7 is found, cut is 8, and the lines are "read me" and "first". A
    // blank at 0 is passed over, as it would leave the first line empty.
    const qsizetype blank = text.lastIndexOf(' ', fit);
    const qsizetype cut = blank > 0 ? blank + 1 : fit;
    return text.left(cut).trimmed() + QChar::LineSeparator +
           metrics.elidedText(text.mid(cut), Qt::ElideRight, width);
}

// One shared empty item, so that the accessors returning references have something lasting to
// refer to when the index is out of range.
const ListItem& NoItem() {
    static const ListItem empty;
    return empty;
}

} // namespace

// The Qt views hand their events to the list, which owns all behaviour.
template <class Base> class ListView::InnerView : public Base {
public:
    InnerView(ListView* owner, QWidget* parent) : Base(parent), owner_(owner) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // The view goes first, so the selection is up to date when the list's handler runs.
        Base::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton) owner_->HandleDoubleClick();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The list sees the key before the view does; a key it reports as handled does not move
        // the selection.
        if (owner_->HandleKey(event->key(), event->modifiers())) {
            event->accept();
            return;
        }
        // With no current item (new content) Qt takes every move key to the first row;
        // End must still reach the last.
        if (event->key() == Qt::Key_End && !this->currentIndex().isValid() &&
            this->model()->rowCount() > 0)
            this->selectionModel()->setCurrentIndex(this->model()->index(0, 0),
                                                    QItemSelectionModel::NoUpdate);
        Base::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (owner_->HandleContextMenu(this, event->globalPos(),
                                      event->reason() == QContextMenuEvent::Keyboard))
            event->accept();
        else
            Base::contextMenuEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override {
        Base::focusInEvent(event);
        owner_->HandleFocusIn();
    }
    void focusOutEvent(QFocusEvent* event) override {
        Base::focusOutEvent(event);
        owner_->HandleFocusOut(event->reason());
    }
    // Replaces Qt's own drag, which would take its data from the model; the list builds its own.
    void startDrag(Qt::DropActions) override { owner_->StartDrag(this); }
    // The drag events do not go on to the base class, whose handling would offer the drop to the
    // model.
    void dragEnterEvent(QDragEnterEvent* event) override {
        owner_->HandleDragEvent(this, event, false);
    }
    void dragMoveEvent(QDragMoveEvent* event) override {
        owner_->HandleDragEvent(this, event, false);
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override {
        // Row -1 takes away the frame round the row the drag was over.
        owner_->SetDragHoverRow(this, -1);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override { owner_->HandleDragEvent(this, event, true); }

private:
    ListView* owner_;
};

// Captions under large icons; grid lines and caption-only highlight in details.
class ListView::ItemDelegate : public QStyledItemDelegate {
public:
    // The constructor of the list makes one delegate for each view, so details_ is fixed for the
    // delegate's life while the other settings are read from the owner at each paint.
    ItemDelegate(ListView* owner, bool details)
        : QStyledItemDelegate(owner), owner_(owner), details_(details) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell(option);
        // Rows are selected whole even when row selection is off; the look of it is taken from the
        // later columns here, so just the caption appears selected.
        if (details_ && !owner_->rowSelect_ && index.column() > 0)
            cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QStyledItemDelegate::paint(painter, cell, index);
        if (index.row() == owner_->dragHoverRow_ && (!details_ || index.column() == 0)) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
            // One pixel in from the cell's edge, to keep the two-pixel frame from spilling into
            // the neighbours.
            painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
            painter->restore();
        }
        if (details_ && owner_->gridLines_) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Midlight).darker(115));
            // Drawing the bottom and right edges is enough: the left and top lines of a cell come
            // from its neighbours.
            painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
            painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
            painter->restore();
        }
    }

    // Every item fills its grid cell, so captions use the cell's width (and, under
    // large icons, its two lines) rather than the first item's size.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize grid =
            details_ ? QSize() : static_cast<QListView*>(owner_->iconView_)->gridSize();
        // Slightly smaller than the grid cell, which leaves a gap between items. The details view
        // has no grid and takes the standard size.
        if (grid.isValid()) return grid - QSize(4, 2);
        return QStyledItemDelegate::sizeHint(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The base has filled in the option with the icon beside the text, which suits small icons
        // and the list style; large icons need it on top.
        if (!details_ && owner_->style_ == ViewStyle::LargeIcons) {
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->decorationAlignment = Qt::AlignHCenter | Qt::AlignTop;
            option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
            option->features |= QStyleOptionViewItem::WrapText;
            option->text = TwoLines(option->text, option->fontMetrics, option->rect.width() - 8);
        }
    }

private:
    ListView* owner_;
    bool details_;
};

// Changes inside one operation reach OnChange once, after the operation.
class ListView::ChangeBatch {
public:
    explicit ChangeBatch(ListView& list) : list_(list) { ++list_.batchDepth_; }
    // Batches nest, and just the outermost one reports. Inside BeginUpdate the pending mark is
    // left for EndUpdate.
    ~ChangeBatch() {
        if (--list_.batchDepth_ == 0 && list_.updateDepth_ == 0 && list_.changePending_) {
            // Cleared before the call, so a change the handler itself makes is recorded anew and
            // not wiped out afterwards.
            list_.changePending_ = false;
            if (list_.OnChange) list_.OnChange(&list_);
        }
    }
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

private:
    ListView& list_;
};

ListView::ListView(QWidget* parent)
    : QWidget(parent), model_(new ListModel(this)),
      selection_(new QItemSelectionModel(model_, this)), stack_(new QStackedWidget(this)),
      serial_(NextSerial()) {
    // From here on drag data carrying this serial number can be traced to the list.
    Registry()[serial_] = this;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    auto* icons = new InnerView<QListView>(this, stack_);
    icons->setObjectName("IconView");
    icons->setViewMode(QListView::ListMode);
    icons->setMovement(QListView::Static);
    icons->setResizeMode(QListView::Adjust);
    icons->setUniformItemSizes(true);
    icons->setWrapping(true);
    icons->setSpacing(0);
    icons->setSelectionRectVisible(true);
    iconView_ = icons;

    auto* details = new InnerView<QTreeView>(this, stack_);
    details->setObjectName("DetailsView");
    // Without root decoration and expansion the tree view acts as a plain table with columns.
    details->setRootIsDecorated(false);
    details->setItemsExpandable(false);
    details->setExpandsOnDoubleClick(false);
    details->setUniformRowHeights(true);
    details->setAllColumnsShowFocus(true);
    details->setIconSize(QSize(kSmallImageSize, kSmallImageSize));
    details->header()->setStretchLastSection(false);
    details->header()->setSectionsMovable(false);
    details->header()->setSectionsClickable(true);
    details->header()->setSortIndicatorShown(true);
    details->header()->setSortIndicator(0, Qt::AscendingOrder);
    detailsView_ = details;
    connect(details->header(), &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // The signal also comes when the program sizes columns itself; the flag tells those from a
        // drag by the user, which must be remembered.
        if (fittingColumns_ || column < 0) return;
        // The model has a column even before SetColumns has sized userWidths_, so the vector may
        // still be too short.
        if (static_cast<std::size_t>(column) >= userWidths_.size())
            userWidths_.resize(static_cast<std::size_t>(column) + 1);
        userWidths_[static_cast<std::size_t>(column)] = true;
    });
    // The header has turned its indicator when it reports the click.
    connect(details->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (OnColumnClick) OnColumnClick(this, column);
    });

    for (QAbstractItemView* view : {iconView_, detailsView_}) {
        view->setModel(model_);
        // Both views share one selection, so a change of style keeps it.
        QItemSelectionModel* own = view->selectionModel();
        view->setSelectionModel(selection_);
        // setModel gave the view a selection model of its own, and setSelectionModel does not
        // delete the one it replaces.
        delete own;
        view->setItemDelegate(new ItemDelegate(this, view == detailsView_));
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setTextElideMode(Qt::ElideRight);
        // Dragging out stays off until SetDragSource turns it on, while drops are accepted from
        // the start and judged event by event.
        view->setDragEnabled(false);
        view->setDropIndicatorShown(false);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
        stack_->addWidget(view);
    }
    // Selection changes take the same way as changes to the items, so both fall into one OnChange
    // during a batch.
    connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] { NotifyChange(); });
    // The menu bar opened from the keyboard only borrows the focus (its reason is ignored
    // below): where the bar hands it on decides whether the list has lost it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (qobject_cast<QMenuBar*>(old) && now && now->window() == window())
            HandleFocusOut(Qt::OtherFocusReason);
    });
    // Also sets the first layout and the focus proxy, so it needs both views in the stack.
    SetViewStyle(ViewStyle::LargeIcons);
}

ListView::~ListView() {
    // A drop still waiting in its timer looks its source up by serial number and now finds
    // nothing.
    Registry().erase(serial_);
    // The views go first, while the list they report to is still whole.
    QObject::disconnect(selection_, nullptr, this, nullptr);
    delete stack_;
}

int ListView::Count() const {
    // Counts the rows held back during an update as well, unlike the model's rowCount.
    return static_cast<int>(model_->Items().size());
}

int ListView::AddItem(const QString& caption, int imageIndex, const QStringList& subItems,
                      std::string data) {
    return AddItem(ListItem{caption, subItems, imageIndex, std::move(data)});
}

int ListView::AddItem(ListItem item) {
    ChangeBatch batch(*this);
    // Has to read the caption before the item is moved into the model.
    NoteCaptionAdded(item.Caption);
    const int index = model_->Append(std::move(item));
    NotifyChange();
    // During an update the layout is left to EndUpdate, so a long fill does not recompute it for
    // each item.
    if (updateDepth_ == 0) ApplyLayout();
    return index;
}

const ListItem& ListView::Item(int index) const {
    if (index < 0 || index >= Count()) return NoItem();
    return model_->Items()[static_cast<std::size_t>(index)];
}

const std::vector<ListItem>& ListView::Items() const {
    return model_->Items();
}

const QString& ListView::Caption(int index) const {
    return Item(index).Caption;
}
const QStringList& ListView::SubItems(int index) const {
    return Item(index).SubItems;
}
int ListView::ImageIndex(int index) const {
    return Item(index).ImageIndex;
}
const std::string& ListView::Data(int index) const {
    return Item(index).Data;
}

void ListView::SetItem(int index, ListItem item) {
    if (index < 0 || index >= Count()) return;
    ChangeBatch batch(*this);
    // Both captions are noted before Replace, which overwrites the old one and takes the new one
    // away. If the old one may have been the longest, the record is marked stale and the new one
    // is found by the later scan.
    NoteCaptionRemoved(Caption(index));
    NoteCaptionAdded(item.Caption);
    model_->Replace(index, std::move(item));
    NotifyChange();
    if (updateDepth_ == 0) ApplyLayout();
}

void ListView::DeleteItem(int index) {
    if (index < 0 || index >= Count()) return;
    // Removing a selected row can change the selection too; the batch makes one OnChange of both.
    ChangeBatch batch(*this);
    NoteCaptionRemoved(Caption(index));
    model_->Remove(index);
    NotifyChange();
}

void ListView::Clear() {
    if (Count() == 0) return;
    ChangeBatch batch(*this);
    model_->Clear();
    // With no items an empty caption is the right longest one, so no scan is needed. The column
    // widths stay as they are.
    longestCaption_.clear();
    longestStale_ = false;
    NotifyChange();
}

void ListView::BeginUpdate() {
    // Calls nest; the first one stops painting and holds back new rows, the others just count.
    if (updateDepth_++ > 0) return;
    stack_->setUpdatesEnabled(false);
    model_->SetHoldBack(true);
}

void ListView::EndUpdate() {
    // An EndUpdate without a BeginUpdate does nothing, and an inner one just counts down.
    if (updateDepth_ == 0 || --updateDepth_ > 0) return;
    // The rows are published before layout and widths are worked out, and painting resumes after
    // that, so the user sees the finished list in one step. OnChange comes last of all.
    model_->SetHoldBack(false);
    ApplyLayout();
    FitColumns();
    stack_->setUpdatesEnabled(true);
    if (changePending_ && batchDepth_ == 0) {
        changePending_ = false;
        if (OnChange) OnChange(this);
    }
}

void ListView::SetColumns(std::vector<ListColumn> columns) {
    model_->SetColumns(std::move(columns));
    auto* header = static_cast<QTreeView*>(detailsView_)->header();
    const auto& set = model_->Columns();
    // A new set of columns forgets the widths the user chose. The size must match the columns, as
    // FitColumns reads an entry for each of them.
    userWidths_.assign(set.size(), false);
    // Keeps the resize handler from taking these widths for the user's.
    fittingColumns_ = true;
    for (std::size_t i = 0; i < set.size(); ++i)
        header->resizeSection(static_cast<int>(i), set[i].Width);
    fittingColumns_ = false;
    FitColumns();
}

const std::vector<ListColumn>& ListView::Columns() const {
    return model_->Columns();
}

int ListView::ColumnWidth(int column) const {
    if (column < 0 || column >= static_cast<int>(model_->Columns().size())) return 0;
    return static_cast<QTreeView*>(detailsView_)->header()->sectionSize(column);
}

void ListView::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= static_cast<int>(model_->Columns().size()) || width <= 0) return;
    static_cast<QTreeView*>(detailsView_)->header()->resizeSection(column, width);
    // Marked here as well as in the resize handler: when the column already has this width the
    // header sends no signal, yet FitColumns must leave the column alone from now on.
    userWidths_[static_cast<std::size_t>(column)] = true;
}

// Zero means that the column still follows its contents, as well as that there is no such column.
int ListView::UserColumnWidth(int column) const {
    if (column < 0 || static_cast<std::size_t>(column) >= userWidths_.size() ||
        !userWidths_[static_cast<std::size_t>(column)])
        return 0;
    return ColumnWidth(column);
}

void ListView::FitColumns() {
    const std::vector<ListColumn>& columns = model_->Columns();
    if (columns.empty()) return;
    // The text with the most characters stands for each column: measuring every text would
    // cost too much for 100 000 items; the margin covers shorter texts of wider letters.
    std::vector<const QString*> longest(columns.size(), nullptr);
    // Stores pointers into the model's items, good for this call because nothing below changes the
    // items.
    auto note = [&longest](std::size_t column, const QString& text) {
        if (column < longest.size() && (!longest[column] || text.size() > longest[column]->size()))
            longest[column] = &text;
    };
    for (const ListItem& item : model_->Items()) {
        note(0, item.Caption);
        for (qsizetype i = 0; i < item.SubItems.size(); ++i)
            note(static_cast<std::size_t>(i) + 1, item.SubItems[i]);
    }
    auto* header = static_cast<QTreeView*>(detailsView_)->header();
    const QFontMetrics metrics(detailsView_->font());
    const QFontMetrics headerMetrics(header->font());
    std::vector<int> widths(columns.size());
    int others = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A tenth is added to the measured text, so 200 pixels become 220. A column without any
        // text counts as 0 and falls back on its set width or its header caption.
        const int text = longest[i] ? metrics.horizontalAdvance(*longest[i]) * 11 / 10 : 0;
        // The first column also holds the icon and gets 32 pixels, the others 16.
        const int padding = i == 0 ? kSmallImageSize + 16 : 16;
        // The caption with room for the sort indicator.
        const int caption = headerMetrics.horizontalAdvance(columns[i].Caption) + 24;
        widths[i] = userWidths_[i] ? ColumnWidth(static_cast<int>(i))
                                   : std::max({columns[i].Width, text + padding, caption});
        // Summed without the first column, which is the one that gives way when space is short.
        if (i > 0) others += widths[i];
    }
    if (!userWidths_[0]) {
        // The details view may be hidden and unsized: the list's own width counts.
        const int room = width() - 2 * detailsView_->frameWidth() -
                         detailsView_->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - others;
        // With a list 500 wide, a frame of 1, a scroll bar of 15 and 200 for the other columns,
        // room is 283. A first column that wants 400 is cut to 283, which spares a horizontal
        // scroll bar, but it does not go below its set width.
        widths[0] = std::max(columns[0].Width, std::min(widths[0], room));
    }
    fittingColumns_ = true;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!userWidths_[i]) header->resizeSection(static_cast<int>(i), widths[i]);
    fittingColumns_ = false;
}

void ListView::SetViewStyle(ViewStyle style) {
    // Styles arrive as menu tags; anything else is not a style.
    if (static_cast<int>(style) < 0 || static_cast<int>(style) > 3) return;
    QAbstractItemView* before = ActiveView();
    // Must be read before the switch, as hiding the view takes the focus from it.
    const bool hadFocus = before->hasFocus();
    // ActiveView goes by style_, so the call above gives the old view and the one below the new.
    // Between two icon styles both are the same view.
    style_ = style;
    QAbstractItemView* after = ActiveView();
    // The details view may have made a later column current; the icon view shows the first.
    QModelIndex current = selection_->currentIndex();
    if (current.isValid() && current.column() != 0) {
        current = current.siblingAtColumn(0);
        // NoUpdate moves the current item to the first column and leaves the selection as it is.
        selection_->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    ApplyLayout();
    if (style == ViewStyle::Details) FitColumns();
    // Hiding the focused view passes the focus on; it comes back to the new view,
    // and the list as a whole never lost it.
    switchingViews_ = true;
    stack_->setCurrentWidget(after);
    // Focus given to the list goes to whichever view is on show.
    setFocusProxy(after);
    if (hadFocus && after != before) after->setFocus(Qt::OtherFocusReason);
    switchingViews_ = false;
    // The two views scroll separately, so the new one may be far from the current item.
    if (current.isValid()) after->scrollTo(current);
}

void ListView::SetGridLines(bool on) {
    // The delegate reads this setting while painting, so a repaint is all it takes.
    gridLines_ = on;
    detailsView_->viewport()->update();
}

void ListView::SetRowSelect(bool on) {
    rowSelect_ = on;
    detailsView_->viewport()->update();
}

void ListView::SetMultiSelect(bool on) {
    multiSelect_ = on;
    const auto mode =
        on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    iconView_->setSelectionMode(mode);
    detailsView_->setSelectionMode(mode);
}

void ListView::SetDragSource(bool on) {
    // Three places must agree: StartDrag checks dragSource_, the model marks its items as
    // draggable, and the views begin a drag.
    dragSource_ = on;
    model_->SetDragEnabled(on);
    iconView_->setDragEnabled(on);
    detailsView_->setDragEnabled(on);
}

void ListView::SetSmallImages(const ImageList& images) {
    smallImages_ = images;
    ApplyIcons();
}

void ListView::SetLargeImages(const ImageList& images) {
    largeImages_ = images;
    ApplyIcons();
}

void ListView::ApplyIcons() {
    // One icon per index holding both sizes; each view picks by its icon size.
    const int count = std::max(smallImages_.Count(), largeImages_.Count());
    std::vector<QIcon> icons(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        for (const ImageList* list : {&smallImages_, &largeImages_}) {
            const QPixmap image = list->Image(i);
            if (!image.isNull()) icons[static_cast<std::size_t>(i)].addPixmap(image);
        }
    }
    model_->SetIcons(std::move(icons));
}

int ListView::FirstSelected() const {
    // The selection is a set of ranges in no given order, so the smallest top row is looked for.
    // Rows are selected whole, which is why looking at ranges that begin at column 0 is enough.
    int first = -1;
    for (const QItemSelectionRange& range : selection_->selection())
        if (range.left() == 0 && (first < 0 || range.top() < first)) first = range.top();
    return first;
}

std::vector<int> ListView::SelectedIndices() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selection_->selection())
        if (range.left() == 0)
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.push_back(row);
    // Ranges such as 5 to 6 and 2 to 3 come out as 2, 3, 5, 6, and a row found in two ranges is
    // kept once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int ListView::SelectedCount() const {
    return static_cast<int>(SelectedIndices().size());
}

bool ListView::IsSelected(int index) const {
    // Tested against the published rows, since a held-back row has no index and cannot be
    // selected.
    return index >= 0 && index < model_->rowCount() &&
           selection_->isSelected(model_->index(index, 0));
}

void ListView::SetSelected(int index, bool selected) {
    if (index < 0 || index >= Count()) return;
    // A row still held back has no valid index, so selecting it in the middle of an update forces
    // out the rows so far.
    model_->Publish();
    const QModelIndex item = model_->index(index, 0);
    // Rows extends the choice to all columns, which FirstSelected and SelectedIndices count on.
    // Without multiple selection, selecting a row first clears the others, as the view itself
    // would do for a click.
    if (!selected)
        selection_->select(item, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    else if (multiSelect_)
        selection_->select(item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    else
        selection_->select(item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListView::ClearSelection() {
    selection_->clearSelection();
}

void ListView::ResetPosition() {
    // Unlike ClearSelection, this drops the current item too, so the keyboard starts afresh.
    selection_->clear();
    for (QAbstractItemView* view : {iconView_, detailsView_}) {
        view->scrollToTop();
        view->horizontalScrollBar()->setValue(0);
    }
}

void ListView::Sort() {
    // OnCompare gives a negative number when a comes before b, the same rule as QString::compare
    // in the fallback, which orders by caption without regard to case.
    if (OnCompare) {
        SortItems([this](const ListItem& a, const ListItem& b) { return OnCompare(this, a, b); });
        return;
    }
    SortItems([](const ListItem& a, const ListItem& b) {
        return QString::compare(a.Caption, b.Caption, Qt::CaseInsensitive);
    });
}

void ListView::SortItems(const std::function<int(const ListItem& a, const ListItem& b)>& compare) {
    // Turns the three-way result into a less-than. Items that compare equal are less in neither
    // direction and keep their order in the model's stable sort.
    model_->Sort([&compare](const ListItem& a, const ListItem& b) { return compare(a, b) < 0; });
}

void ListView::Reorder(const std::vector<std::size_t>& order) {
    model_->Reorder(order);
}

// The header's indicator is the one place where the sort column and order are kept; it turns by
// itself on a click.
int ListView::SortColumn() const {
    return static_cast<QTreeView*>(detailsView_)->header()->sortIndicatorSection();
}

Qt::SortOrder ListView::SortOrder() const {
    return static_cast<QTreeView*>(detailsView_)->header()->sortIndicatorOrder();
}

// Moves just the arrow. The rows stay where they are until Sort, SortItems or Reorder is called.
void ListView::SetSortIndicator(int column, Qt::SortOrder order) {
    static_cast<QTreeView*>(detailsView_)->header()->setSortIndicator(column, order);
}

QMimeData* ListView::CreateDragData() const {
    // The caller owns the result; StartDrag passes it on to the QDrag. The list's own format is
    // added to whatever the callback supplied.
    QMimeData* data = OnCreateDragData ? OnCreateDragData(this) : new QMimeData;
    // Gives for example "4242 3" for list 3 of process 4242.
    data->setData(kDragFormat, QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                                   QByteArray::number(serial_));
    return data;
}

ListView* ListView::DragSourceOf(const QMimeData* data) {
    if (!data || !data->hasFormat(kDragFormat)) return nullptr;
    const QList<QByteArray> parts = data->data(kDragFormat).split(' ');
    // Another running copy of the program has lists with the same serial numbers.
    if (parts.size() != 2 || parts[0].toLongLong() != QCoreApplication::applicationPid())
        return nullptr;
    // Text that is not a number gives serial 0, which no list has, and ok refuses it besides. A
    // list that is gone gives null.
    bool ok = false;
    const unsigned long long serial = parts[1].toULongLong(&ok);
    const auto found = Registry().find(serial);
    return ok && found != Registry().end() ? found->second : nullptr;
}

bool ListView::DragOver(ListView* source) {
    // Refused unless a handler is set and says yes.
    bool accept = false;
    if (OnDragOver) OnDragOver(this, source, accept);
    return accept;
}

bool ListView::DragDrop(ListView* source, int row) {
    // Asks again whether the drop is welcome, and runs the handler at once, where a drop by mouse
    // waits for the event loop.
    if (!DragOver(source)) return false;
    // The handler finds the row dropped on in dropRow_, with -1 for the empty space of the list.
    dropRow_ = row >= 0 && row < Count() ? row : -1;
    if (OnDragDrop) OnDragDrop(this, source);
    return true;
}

QAbstractItemView* ListView::ActiveView() const {
    return style_ == ViewStyle::Details ? detailsView_ : iconView_;
}

void ListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The cell sizes and column widths are worked out from font metrics and would no longer fit
    // the text.
    if (event->type() == QEvent::FontChange) {
        ApplyLayout();
        FitColumns();
    }
}

void ListView::NotifyChange() {
    // Just noted here; the end of the outermost batch or update makes the call.
    if (updateDepth_ > 0 || batchDepth_ > 0) {
        changePending_ = true;
        return;
    }
    if (OnChange) OnChange(this);
}

void ListView::ApplyLayout() {
    auto* icons = static_cast<QListView*>(iconView_);
    const QFontMetrics metrics(font());
    // The row must hold the small icon even where the font is lower than 16 pixels.
    const int row = std::max(kSmallImageSize, metrics.height());
    switch (style_) {
    case ViewStyle::LargeIcons:
        icons->setFlow(QListView::LeftToRight);
        icons->setIconSize(QSize(kLargeImageSize, kLargeImageSize));
        // Room for two lines of caption under the icon.
        icons->setGridSize(QSize(std::max(76, metrics.averageCharWidth() * 12),
                                 kLargeImageSize + 2 * metrics.height() + 10));
        break;
    case ViewStyle::SmallIcons:
        // With the same 7 pixel characters a cell is at most 16 x 7 + 24 = 136 wide, less where
        // the longest caption needs less.
        icons->setFlow(QListView::LeftToRight);
        icons->setIconSize(QSize(kSmallImageSize, kSmallImageSize));
        // Cells narrower than the list's columns, so the items flow in rows.
        icons->setGridSize(
            QSize(std::min(ListColumnWidth(), metrics.averageCharWidth() * 16 + 24), row + 4));
        break;
    case ViewStyle::List:
        icons->setFlow(QListView::TopToBottom);
        icons->setIconSize(QSize(kSmallImageSize, kSmallImageSize));
        icons->setGridSize(QSize(ListColumnWidth(), row + 2));
        break;
    // The details view has no grid; FitColumns looks after its widths.
    case ViewStyle::Details:
        break;
    }
}

void ListView::NoteCaptionAdded(const QString& caption) {
    // While the record is stale there is no point in comparing, as the next scan will meet this
    // caption anyway.
    if (!longestStale_ && caption.size() > longestCaption_.size()) longestCaption_ = caption;
}

void ListView::NoteCaptionRemoved(const QString& caption) {
    // A caption as long as the record may be the record itself. If it was another of the same
    // length, the cost is one needless scan.
    if (caption.size() >= longestCaption_.size()) longestStale_ = true;
}

int ListView::ListColumnWidth() {
    // The scan waits until a width is asked for, so deleting many items costs one pass and not one
    // each.
    if (longestStale_) {
        longestCaption_.clear();
        for (const ListItem& item : model_->Items())
            if (item.Caption.size() > longestCaption_.size()) longestCaption_ = item.Caption;
        longestStale_ = false;
    }
    // Measuring only the longest caption keeps this cheap for big lists; the margin
    // covers a shorter caption of wider letters.
    const int text = QFontMetrics(font()).horizontalAdvance(longestCaption_) * 11 / 10;
    // A longest caption of 100 pixels gives 110 + 16 + 14 = 140. The limits keep short names from
    // making tiny columns and one very long name from taking the whole list; longer captions are
    // cut short with dots.
    return std::clamp(text + kSmallImageSize + 14, 64, 320);
}

void ListView::StartDrag(QAbstractItemView* from) {
    const int first = FirstSelected();
    if (!dragSource_ || first < 0) return;
    auto* drag = new QDrag(from);
    // The drag takes ownership of the data.
    drag->setMimeData(CreateDragData());
    const QPixmap image = smallImages_.Image(ImageIndex(first));
    if (!image.isNull()) drag->setPixmap(image);
    // Returns when the drag is over. Copying is the one action offered, matching what the drop
    // side sets.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ListView::SetDragHoverRow(QAbstractItemView* view, int row) {
    // Move events come in quick succession; repainting just on a change of row keeps them cheap.
    if (row == dragHoverRow_) return;
    dragHoverRow_ = row;
    view->viewport()->update();
}

void ListView::HandleDragEvent(QAbstractItemView* view, QDropEvent* event, bool drop) {
    // Gives -1 where the pointer is over no item.
    const int row = view->indexAt(event->position().toPoint()).row();
    // Framed until the drop or the leave: where the drop would land.
    const auto hover = qScopeGuard([this, view, event, drop, row] {
        const bool into =
            !drop && event->isAccepted() && row >= 0 && DropsIntoItem && DropsIntoItem(this, row);
        SetDragHoverRow(view, into ? row : -1);
    });
    // Our own data (from this copy of the program or another) is never an outside drop.
    if (event->mimeData() && !event->mimeData()->hasFormat(kDragFormat)) {
        HandleExternalDrag(event, drop, row);
        return;
    }
    ListView* source = DragSourceOf(event->mimeData());
    // A missing source means data from another process, from a list that has gone, or no data at
    // all.
    if (!source || !DragOver(source)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!drop) return;
    // The drop handler may open modal windows; it runs after the drag has ended.
    const unsigned long long serial = source->serial_;
    QTimer::singleShot(0, this, [this, serial, row] {
        const auto found = Registry().find(serial);
        // Checked against the count at that moment, as the list may have become shorter since the
        // drop.
        dropRow_ = row < Count() ? row : -1;
        if (found != Registry().end() && OnDragDrop) OnDragDrop(this, found->second);
    });
}

void ListView::HandleExternalDrag(QDropEvent* event, bool drop, int row) {
    const QList<QUrl> files =
        event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    // A single entry that is not a local file, such as a web address, refuses the whole drop, and
    // so does an empty list.
    bool accept = !files.isEmpty() && std::all_of(files.begin(), files.end(), [](const QUrl& url) {
        return url.isLocalFile() && !url.toLocalFile().isEmpty();
    });
    // The handler starts from a yes and may withdraw it; without a handler files from outside are
    // refused.
    if (accept && OnExternalDragOver)
        OnExternalDragOver(this, files, accept);
    else
        accept = false;
    if (!accept) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (!drop) return;
    // The file list is copied into the timer's function, because the event and its data are gone
    // by the time it runs.
    QTimer::singleShot(0, this, [this, files, row] {
        dropRow_ = row < Count() ? row : -1;
        if (OnExternalDrop) OnExternalDrop(this, files);
    });
}

void ListView::HandleFocusIn() {
    // focused_ speaks for the list as a whole, so OnEnter is not repeated when the focus returns
    // from a menu that merely borrowed it.
    if (focused_ || switchingViews_) return;
    focused_ = true;
    if (OnEnter) OnEnter(this);
}

void ListView::HandleFocusOut(Qt::FocusReason reason) {
    // A pop-up menu, the menu bar or another window taking over leaves the focus here.
    if (!focused_ || switchingViews_ || reason == Qt::PopupFocusReason ||
        reason == Qt::ActiveWindowFocusReason || reason == Qt::MenuBarFocusReason)
        return;
    // Focus that went to another widget inside the list has not left it. With no focus widget at
    // all, the list counts as left.
    QWidget* now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now))) return;
    focused_ = false;
    if (OnExit) OnExit(this);
}

void ListView::HandleDoubleClick() {
    if (OnDblClick) OnDblClick(this);
}

bool ListView::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!OnKeyDown) return false;
    OnKeyDown(this, key, modifiers);
    // A key counts as handled when it is 0 after the call, which is how OnKeyDown keeps it from
    // the view.
    return key == 0;
}

bool ListView::HandleContextMenu(QAbstractItemView* from, const QPoint& globalPos,
                                 bool byKeyboard) {
    // Without a menu the event goes back to the view's own handling.
    if (!popupMenu_) return false;
    QPoint at = globalPos;
    if (byKeyboard) {
        const QModelIndex current = selection_->currentIndex();
        const QRect item = current.isValid() ? from->visualRect(current) : QRect();
        // The menu key has no useful mouse position, so the menu opens below the current item, or
        // at the view's top left corner when there is none. The item's rectangle is in the
        // viewport's coordinates, hence the mapping through it.
        at = from->viewport()->mapToGlobal(item.isValid() ? item.bottomLeft() : QPoint(0, 0));
    }
    // Returns at once, with the menu still open.
    popupMenu_->popup(at);
    return true;
}

} // namespace platform::ui
