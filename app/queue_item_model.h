#pragma once
// One tab of the queue pane as a table: the items of a TransferQueue in one group of
// states, in queue order. The queue tells its changes gathered (TransferQueue::OnChanged);
// a change of progress repaints the running rows only, a change the queue keeps is
// applied as rows removed, moved and inserted, so a view keeps its selection and place.

#include "queue/transfer_queue.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

enum class QueueTab { Queue, Failed, Done };

class QueueItemModel : public QAbstractTableModel {
public:
    enum Column {
        NameColumn,
        DirectionColumn,
        SizeColumn,
        ProgressColumn,
        SpeedColumn,
        TimeLeftColumn,
        StateColumn,
        LocalColumn,
        RemoteColumn,
        kColumnCount
    };
    // The percentage the progress bar draws (int), or -1 where the size is unknown.
    static constexpr int kPercentRole = Qt::UserRole + 1;

    QueueItemModel(const TransferQueue& queue, QueueTab tab, QObject* parent = nullptr);

    // Queue: Queued and Running; Failed; Done: Done and Skipped (each with its state shown).
    static bool Shows(QueueTab tab, ItemState state);

    // From TransferQueue::OnChanged.
    void Refresh(bool persistent);

    ItemId IdAt(int row) const;
    int RowOf(ItemId id) const; // -1: not in this tab; a search, for the rare look-up

    // Milliseconds of a steady clock, for the speeds; tests set their own.
    std::function<std::int64_t()> Clock;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // The item of row, or null where the queue no longer has it (a change not yet told).
    const TransferItem* ItemAt(int row) const;
    void Rebuild();
    // The lookups by id and the running rows, after rows_ changed.
    void Reindex();
    void SampleSpeeds();
    // Bytes per second of a running item, 0 until two samples tell.
    double SpeedOf(ItemId id) const;

    struct Row {
        ItemId Id;
        // Where the item was in TransferQueue::Items() at the last rebuild; moves and
        // removals change it, and tell it persistently.
        std::size_t Position;
    };
    struct Speed {
        std::int64_t LastMs = -1; // no sample yet
        std::int64_t LastBytes = 0;
        double BytesPerSecond = 0;
    };

    const TransferQueue& queue_;
    const QueueTab tab_;
    std::vector<Row> rows_;
    std::unordered_set<ItemId> shown_; // the ids of rows_
    std::vector<int> runningRows_;
    std::unordered_map<ItemId, Speed> speeds_;
    // The style makes a new icon from its image files at every call: once per model, not
    // per painted cell.
    QIcon fileIcon_, directoryIcon_, downloadIcon_, uploadIcon_;
};
