#pragma once
// The items of one list view, as a Qt model both of its views share.

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

struct ListColumn {
    QString Caption;
    int Width = 50;
    Qt::Alignment Alignment = Qt::AlignLeft;
    // The cells are byte counts: their tooltip gives them in KiB, MiB or GiB.
    bool ByteCounts = false;
};

struct ListItem {
    QString Caption;
    QStringList SubItems; // the texts of the columns after the first
    int ImageIndex = -1;
    std::string Data; // opaque bytes, handed back exactly as stored
    // Shown in the palette's disabled text colour: there, but not what the user is after.
    bool Dimmed = false;
};

// Rows appended while appends are held back are invisible to the views until
// they are published, so a fill of many rows reaches the views as one insertion.
// Every other change publishes first, so the views only ever see a prefix.
class ListModel : public QAbstractTableModel {
public:
    explicit ListModel(QObject* parent = nullptr);

    const std::vector<ListItem>& Items() const { return items_; }
    const std::vector<ListColumn>& Columns() const { return columns_; }
    void SetColumns(std::vector<ListColumn> columns);
    // One icon per image index.
    void SetIcons(std::vector<QIcon> icons);
    void SetDragEnabled(bool enabled) { dragEnabled_ = enabled; }

    void SetHoldBack(bool holdBack);
    void Publish();
    int Append(ListItem item);
    void Replace(int row, ListItem item);
    void Remove(int row);
    void Clear();
    // Stable. Selection and current item follow their rows.
    void Sort(const std::function<bool(const ListItem&, const ListItem&)>& less);
    // order[i] is the row that comes i-th; a list of another length changes nothing.
    void Reorder(const std::vector<std::size_t>& order);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // sorted[i] was row from[i]; the views and the selection follow.
    void Rearrange(std::vector<ListItem> sorted, const std::vector<int>& from);

    std::vector<ListItem> items_;
    std::vector<ListColumn> columns_;
    std::vector<QIcon> icons_;
    int published_ = 0;
    bool holdBack_ = false;
    bool dragEnabled_ = false;
};

// "2.50 GiB (2684354560 bytes)"; plain bytes below one KiB.
QString ByteCountText(std::int64_t bytes);

} // namespace platform::ui
