#include "app/queue_item_model.h"

#include "app/server_text.h"
#include "app/window_status.h"
#include "dialogs/progress_window.h"
#include "platform/ui/list_model.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStyle>
#include <algorithm>
#include <unordered_set>

namespace {

// More separate runs of rows than this in one change: a reset costs the views less than
// telling each run, and such a change (a Retry all of scattered failures) is rare.
constexpr std::size_t kMaxRuns = 64;
// A speed is measured over at least this long, so that it does not flicker per block.
constexpr std::int64_t kSpeedWindowMs = 500;

std::int64_t SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QString LocalText(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString NameText(const TransferItem& item) {
    const std::string name = item.Name();
    return item.Direction == TransferDirection::Download ? ShownServerText(name) : LocalText(name);
}

int Percent(const TransferItem& item) {
    if (item.State == ItemState::Done) return 100;
    if (item.Size < 0 || item.Kind == ItemKind::Directory) return -1;
    if (item.Size == 0) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(item.BytesDone * 100 / item.Size, 0, 100));
}

QString StateLine(const TransferItem& item) {
    QString text = StateText(item.State);
    if (!item.LastError.empty() &&
        (item.State == ItemState::Failed || item.State == ItemState::Skipped))
        text += ": " + ShownServerText(item.LastError);
    return text;
}

} // namespace

QueueItemModel::QueueItemModel(const TransferQueue& queue, QueueTab tab, QObject* parent)
    : QAbstractTableModel(parent), Clock(SteadyMs), queue_(queue), tab_(tab),
      fileIcon_(QApplication::style()->standardIcon(QStyle::SP_FileIcon)),
      directoryIcon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)),
      downloadIcon_(QApplication::style()->standardIcon(QStyle::SP_ArrowLeft)),
      uploadIcon_(QApplication::style()->standardIcon(QStyle::SP_ArrowRight)) {
    Rebuild();
}

bool QueueItemModel::Shows(QueueTab tab, ItemState state) {
    switch (tab) {
    case QueueTab::Queue:
        return state == ItemState::Queued || state == ItemState::Running;
    case QueueTab::Failed:
        return state == ItemState::Failed;
    case QueueTab::Done:
        return state == ItemState::Done || state == ItemState::Skipped;
    }
    return false;
}

void QueueItemModel::Refresh(bool persistent) {
    if (persistent) Rebuild();
    SampleSpeeds();
    if (rows_.empty()) return;
    if (persistent) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1));
        return;
    }
    // Only progress moved: the running rows, in runs (they are usually together at the top).
    for (std::size_t i = 0; i < runningRows_.size();) {
        std::size_t j = i;
        while (j + 1 < runningRows_.size() && runningRows_[j + 1] == runningRows_[j] + 1)
            ++j;
        emit dataChanged(index(runningRows_[i], ProgressColumn),
                         index(runningRows_[j], TimeLeftColumn));
        i = j + 1;
    }
}

void QueueItemModel::Rebuild() {
    const std::deque<TransferItem>& items = queue_.Items();
    std::vector<Row> fresh;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (Shows(tab_, items[i].State)) fresh.push_back({items[i].Id, i});
    const auto sameId = [](const Row& a, const Row& b) { return a.Id == b.Id; };
    if (std::equal(rows_.begin(), rows_.end(), fresh.begin(), fresh.end(), sameId)) {
        // The usual change of a tab the change did not touch, or of states within it.
        rows_ = std::move(fresh);
        Reindex();
        return;
    }
    // Whether an item shows from now on, and whether it showed until now: lookups, so that
    // a change of a few items among many thousand builds no set of them all.
    const auto stays = [this](ItemId id) {
        const TransferItem* item = queue_.Find(id);
        return item && Shows(tab_, item->State);
    };
    const auto showed = [this](ItemId id) { return shown_.count(id) > 0; };
    const auto runsOf = [](const std::vector<Row>& rows, const auto& keep) {
        std::size_t runs = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!keep(rows[i].Id) && (i == 0 || keep(rows[i - 1].Id))) ++runs;
        return runs;
    };
    if (runsOf(rows_, stays) + runsOf(fresh, showed) > kMaxRuns) {
        beginResetModel();
        rows_ = std::move(fresh);
        shown_.clear();
        for (const Row& row : rows_)
            shown_.insert(row.Id);
        endResetModel();
    } else {
        // Rows that left, from the end so the rows before keep their numbers.
        for (int end = static_cast<int>(rows_.size()); end > 0;) {
            if (stays(rows_[end - 1].Id)) {
                --end;
                continue;
            }
            int first = end - 1;
            while (first > 0 && !stays(rows_[first - 1].Id))
                --first;
            beginRemoveRows({}, first, end - 1);
            for (int row = first; row < end; ++row)
                shown_.erase(rows_[row].Id);
            rows_.erase(rows_.begin() + first, rows_.begin() + end);
            endRemoveRows();
            end = first;
        }
        // The rows that stayed, in their new order (a move): selections follow them.
        std::vector<Row> stayed;
        stayed.reserve(rows_.size());
        for (const Row& row : fresh)
            if (showed(row.Id)) stayed.push_back(row);
        const bool moved =
            !std::equal(rows_.begin(), rows_.end(), stayed.begin(), stayed.end(), sameId);
        if (moved) {
            emit layoutAboutToBeChanged();
            std::unordered_map<ItemId, int> newRow;
            for (std::size_t i = 0; i < stayed.size(); ++i)
                newRow[stayed[i].Id] = static_cast<int>(i);
            const QModelIndexList from = persistentIndexList();
            QModelIndexList to;
            for (const QModelIndex& old : from)
                to << index(newRow.at(rows_[old.row()].Id), old.column());
            rows_ = std::move(stayed);
            changePersistentIndexList(from, to);
            emit layoutChanged();
        }
        // Rows that came, in runs at their places.
        for (std::size_t i = 0; i < fresh.size();) {
            if (showed(fresh[i].Id)) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < fresh.size() && !showed(fresh[j].Id))
                ++j;
            beginInsertRows({}, static_cast<int>(i), static_cast<int>(j - 1));
            rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), fresh.begin() + i,
                         fresh.begin() + j);
            endInsertRows();
            for (std::size_t k = i; k < j; ++k)
                shown_.insert(fresh[k].Id);
            i = j;
        }
        rows_ = std::move(fresh); // the same ids, with their positions now
    }
    Reindex();
}

void QueueItemModel::Reindex() {
    const std::deque<TransferItem>& items = queue_.Items();
    runningRows_.clear();
    std::unordered_map<ItemId, Speed> runningSpeeds;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ItemId id = rows_[i].Id;
        if (items[rows_[i].Position].State != ItemState::Running) continue;
        runningRows_.push_back(static_cast<int>(i));
        if (auto found = speeds_.find(id); found != speeds_.end()) runningSpeeds.insert(*found);
    }
    speeds_ = std::move(runningSpeeds);
}

void QueueItemModel::SampleSpeeds() {
    const std::int64_t now = Clock();
    for (int row : runningRows_) {
        const TransferItem* item = ItemAt(row);
        if (!item) continue;
        Speed& speed = speeds_[item->Id];
        if (speed.LastMs < 0 || item->BytesDone < speed.LastBytes) {
            speed = {now, item->BytesDone, 0};
            continue;
        }
        const std::int64_t elapsed = now - speed.LastMs;
        if (elapsed < kSpeedWindowMs) continue;
        const double measured =
            static_cast<double>(item->BytesDone - speed.LastBytes) * 1000 / elapsed;
        // Half the last window, half the ones before: steady, yet quick to follow a change.
        speed.BytesPerSecond =
            speed.BytesPerSecond > 0 ? (speed.BytesPerSecond + measured) / 2 : measured;
        speed.LastMs = now;
        speed.LastBytes = item->BytesDone;
    }
}

double QueueItemModel::SpeedOf(ItemId id) const {
    const auto found = speeds_.find(id);
    return found == speeds_.end() ? 0 : found->second.BytesPerSecond;
}

const TransferItem* QueueItemModel::ItemAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const std::deque<TransferItem>& items = queue_.Items();
    if (r.Position < items.size() && items[r.Position].Id == r.Id) return &items[r.Position];
    return queue_.Find(r.Id);
}

ItemId QueueItemModel::IdAt(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].Id : 0;
}

int QueueItemModel::RowOf(ItemId id) const {
    const auto found =
        std::find_if(rows_.begin(), rows_.end(), [id](const Row& row) { return row.Id == id; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int QueueItemModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QueueItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant QueueItemModel::data(const QModelIndex& index, int role) const {
    const TransferItem* item = ItemAt(index.row());
    if (!item) return {};
    const bool download = item->Direction == TransferDirection::Download;
    const bool running = item->State == ItemState::Running;
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole) return NameText(*item);
        if (role == Qt::ToolTipRole)
            return download ? ShownServerText(item->RemotePath) : LocalText(item->LocalPath);
        if (role == Qt::DecorationRole)
            return item->Kind == ItemKind::Directory ? directoryIcon_ : fileIcon_;
        break;
    case DirectionColumn:
        // The arrows of the window's buttons: the local computer is on the left.
        if (role == Qt::DisplayRole) return download ? "Download" : "Upload";
        if (role == Qt::DecorationRole) return download ? downloadIcon_ : uploadIcon_;
        break;
    case SizeColumn:
        if (item->Size < 0 || item->Kind == ItemKind::Directory) break;
        if (role == Qt::DisplayRole) return ByteSizeText(item->Size);
        if (role == Qt::ToolTipRole) return platform::ui::ByteCountText(item->Size);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case ProgressColumn: {
        const int percent = Percent(*item);
        if (role == kPercentRole) return percent;
        if (role == Qt::DisplayRole) {
            if (percent >= 0) return QString::number(percent) + '%';
            if (running && item->BytesDone > 0) return ByteSizeText(item->BytesDone);
        }
        break;
    }
    case SpeedColumn:
        if (role == Qt::DisplayRole && running && SpeedOf(item->Id) > 0)
            return SpeedText(SpeedOf(item->Id));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case TimeLeftColumn:
        if (role == Qt::DisplayRole && running && item->Size > 0 && SpeedOf(item->Id) > 0) {
            const double left = static_cast<double>(item->Size - item->BytesDone);
            return TProgress::TimeText(static_cast<std::int64_t>(left / SpeedOf(item->Id) + 0.5))
                .trimmed();
        }
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case StateColumn:
        if (role == Qt::DisplayRole) return StateLine(*item);
        if (role == Qt::ToolTipRole)
            return StateLine(*item) +
                   (item->Attempts > 0 ? QString("\nAttempts: %1").arg(item->Attempts) : QString());
        break;
    case LocalColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return LocalText(item->LocalPath);
        break;
    case RemoteColumn:
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return ShownServerText(item->RemotePath);
        break;
    default:
        break;
    }
    return {};
}

QVariant QueueItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kTitles[kColumnCount] = {
        "Name", "Direction", "Size", "Progress", "Speed", "Time left", "State", "Local", "Remote"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString(kTitles[section]);
}
