/*
 * Keeps the rows of a list in a vector together with a count of how many of them the views have
 * been told about. Held-back appends grow the vector alone, and Publish announces them later as
 * one insertion. Replacing, removing and rearranging publish first, so the row numbers they signal
 * are ones the views know. Sort and Reorder both build a new order and leave it to Rearrange to
 * install it and carry the selection along. Cell texts, icons, colours and tooltips are worked out
 * on request in data.
 */
#include "platform/ui/list_model.h"

#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <iterator>

namespace platform::ui {

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListModel::SetColumns(std::vector<ListColumn> columns) {
    // Columns are inserted or removed rather than reset, so the selection survives.
    const int before = columnCount();
    // The same minimum of one as in columnCount, so the caption column stays even for an empty
    // set. Going from three columns to none removes columns 1 and 2 and keeps 0.
    const int after = std::max<int>(1, static_cast<int>(columns.size()));
    if (after > before) {
        beginInsertColumns({}, before, after - 1);
        columns_ = std::move(columns);
        endInsertColumns();
    } else if (after < before) {
        beginRemoveColumns({}, after, before - 1);
        columns_ = std::move(columns);
        endRemoveColumns();
    } else {
        columns_ = std::move(columns);
    }
    // Columns that stayed may have a new caption or alignment, which the insert and remove signals
    // do not tell the views.
    emit headerDataChanged(Qt::Horizontal, 0, after - 1);
    if (published_ > 0) emit dataChanged(index(0, 0), index(published_ - 1, after - 1));
}

void ListModel::SetIcons(std::vector<QIcon> icons) {
    icons_ = std::move(icons);
    if (published_ > 0)
        emit dataChanged(index(0, 0), index(published_ - 1, 0), {Qt::DecorationRole});
}

void ListModel::SetHoldBack(bool holdBack) {
    holdBack_ = holdBack;
    if (!holdBack_) Publish();
}

// With 10 rows published and 25 stored, rows 10 to 24 are announced. The items are already in
// place; what changes between the begin and end calls is the row count the views read.
void ListModel::Publish() {
    const int total = static_cast<int>(items_.size());
    if (total == published_) return;
    beginInsertRows({}, published_, total - 1);
    published_ = total;
    endInsertRows();
}

// The result is the position in items_, also while held back, when it may lie beyond rowCount.
int ListModel::Append(ListItem item) {
    if (holdBack_) {
        items_.push_back(std::move(item));
        return static_cast<int>(items_.size()) - 1;
    }
    Publish();
    const int row = published_;
    beginInsertRows({}, row, row);
    items_.push_back(std::move(item));
    published_ = row + 1;
    endInsertRows();
    return row;
}

// The row must exist, as it is not checked here. Without publishing first, index(row, 0) would be
// invalid for a row still held back.
void ListModel::Replace(int row, ListItem item) {
    Publish();
    items_[static_cast<std::size_t>(row)] = std::move(item);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void ListModel::Remove(int row) {
    Publish();
    beginRemoveRows({}, row, row);
    items_.erase(items_.begin() + row);
    published_ = static_cast<int>(items_.size());
    endRemoveRows();
}

void ListModel::Clear() {
    if (items_.empty()) return;
    // The views know of no rows, so there is nothing to announce, and a removal of rows 0 to -1
    // would be an invalid range.
    if (published_ == 0) {
        items_.clear();
        return;
    }
    // Removing rather than resetting keeps the header's column widths.
    beginRemoveRows({}, 0, published_ - 1);
    items_.clear();
    published_ = 0;
    endRemoveRows();
}

void ListModel::Sort(const std::function<bool(const ListItem&, const ListItem&)>& less) {
    Publish();
    const int count = static_cast<int>(items_.size());
    if (count < 2) return;
    // The items themselves are sorted, not their numbers: a comparison then reads two
    // neighbours in memory instead of two items anywhere among 100 000.
    struct Slot {
        // The items are moved into the slots, so items_ holds emptied items during the sort; less
        // has to judge by its two arguments and not look into the model.
        ListItem item;
        int from;
    };
    std::vector<Slot> sorting;
    sorting.reserve(items_.size());
    for (int row = 0; row < count; ++row)
        sorting.push_back({std::move(items_[static_cast<std::size_t>(row)]), row});
    std::stable_sort(sorting.begin(), sorting.end(),
                     [&less](const Slot& a, const Slot& b) { return less(a.item, b.item); });
    std::vector<ListItem> sorted;
    sorted.reserve(sorting.size());
    std::vector<int> from;
    from.reserve(sorting.size());
    for (Slot& slot : sorting) {
        sorted.push_back(std::move(slot.item));
        from.push_back(slot.from);
    }
    Rearrange(std::move(sorted), from);
}

void ListModel::Reorder(const std::vector<std::size_t>& order) {
    Publish();
    if (order.size() != items_.size() || order.size() < 2) return;
    // The whole order is checked before anything moves. An order such as {0, 0, 1} would take row
    // 0 twice and lose row 2, so it is refused with the list untouched.
    std::vector<bool> seen(order.size());
    for (const std::size_t row : order) {
        if (row >= order.size() || seen[row]) return;
        seen[row] = true;
    }
    std::vector<ListItem> sorted;
    sorted.reserve(order.size());
    std::vector<int> from;
    from.reserve(order.size());
    for (const std::size_t row : order) {
        sorted.push_back(std::move(items_[row]));
        from.push_back(static_cast<int>(row));
    }
    Rearrange(std::move(sorted), from);
}

void ListModel::Rearrange(std::vector<ListItem> sorted, const std::vector<int>& from) {
    const int count = static_cast<int>(sorted.size());
    bool moved = false;
    for (int position = 0; position < count && !moved; ++position)
        moved = from[static_cast<std::size_t>(position)] != position;
    // Nothing changed place, so the views need no signal, but the items still have to go back,
    // since the caller moved them out.
    if (!moved) {
        items_ = std::move(sorted);
        return;
    }
    // Comes before the persistent indexes are read: listeners such as the selection model may
    // create theirs in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    items_ = std::move(sorted);
    // Turns the mapping round, from old row to new. With from = {2, 0, 1}, newRow becomes {1, 2,
    // 0}: a selection on old row 2 follows its item to row 0.
    std::vector<int> newRow(from.size());
    for (int position = 0; position < count; ++position)
        newRow[static_cast<std::size_t>(from[static_cast<std::size_t>(position)])] = position;
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
        after.append(index(newRow[static_cast<std::size_t>(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : published_;
}

int ListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns_.size()));
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    // Compared with the published count and not the vector's size, in step with rowCount.
    if (!index.isValid() || index.row() >= published_) return {};
    const ListItem& item = items_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == 0) return item.Caption;
        // Column n shows SubItems[n - 1]; an item with fewer texts than columns gives empty cells.
        return column - 1 < item.SubItems.size() ? item.SubItems[column - 1] : QString();
    case Qt::DecorationRole:
        if (column == 0 && item.ImageIndex >= 0 &&
            item.ImageIndex < static_cast<int>(icons_.size()))
            return icons_[static_cast<std::size_t>(item.ImageIndex)];
        return {};
    case Qt::ForegroundRole:
        if (item.Dimmed)
            return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        // Like the system's list view, the first column is always left-aligned; an
        // alignment on it would also pull the icon views' captions.
        if (column > 0 && column < static_cast<int>(columns_.size()))
            return static_cast<int>(columns_[static_cast<std::size_t>(column)].Alignment |
                                    Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (column > 0 && column < static_cast<int>(columns_.size()) &&
            columns_[static_cast<std::size_t>(column)].ByteCounts &&
            column - 1 < item.SubItems.size()) {
            // A cell that is empty or not a whole number, or is negative, gets no tooltip.
            bool ok = false;
            const qlonglong bytes = item.SubItems[column - 1].toLongLong(&ok);
            if (ok && bytes >= 0) return ByteCountText(bytes);
        }
        return {};
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Before any columns are set, columnCount still reports one, but that column has no header
    // data.
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return {};
    const ListColumn& column = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return column.Caption;
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>((section == 0 ? Qt::AlignLeft : column.Alignment) |
                                Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (dragEnabled_) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QString ByteCountText(std::int64_t bytes) {
    const QString exact = QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024) return exact;
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 2684354560 bytes start as 2621440 KiB, become 2560 MiB and stop at 2.5 GiB. The second
    // condition keeps unit inside the table.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // About three digits are shown: 1.50 KiB for 1536 bytes, 15.0 KiB for 15360 and 150 KiB for
    // 153600.
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    return QStringLiteral("%1 %2 (%3)")
        .arg(QString::number(value, 'f', decimals), QLatin1String(kUnits[unit]), exact);
}

} // namespace platform::ui
