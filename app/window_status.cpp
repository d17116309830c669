/*
 * Builds the labels of a status bar and composes their texts. The constructor places five labels
 * and leaves two hidden until they have something to say; afterwards the Show methods each serve
 * one label. The queue text takes a longer path: ShowQueue composes it into queueText_, and
 * PaintQueue puts it on the label, either at once or when the single-shot queuePaint_ runs out.
 * ShowPane depends on an earlier SetPane and does nothing before it.
 */
#include "app/window_status.h"

#include "dialogs/progress_window.h"
#include "platform/ui/list_view.h"
#include "queue/transfer_queue.h"

#include <QLabel>
#include <QLocale>
#include <QStatusBar>

namespace {

QLabel* StatusLabel(QStatusBar* bar, const char* name) {
    auto* label = new QLabel(bar);
    label->setObjectName(name);
    // Server text can be long; the bar must never widen the window.
    label->setMinimumWidth(1);
    // Without a gap the connection and the pane read as one sentence.
    label->setContentsMargins(4, 0, 12, 0);
    return label;
}

QString Counted(std::int64_t count, const char* one, const char* many) {
    return QString::number(count) + ' ' + (count == 1 ? one : many);
}

} // namespace

WindowStatus::WindowStatus(QStatusBar* bar)
    : connection_(StatusLabel(bar, "ConnectionStatus")), paneText_(StatusLabel(bar, "PaneStatus")),
      held_(StatusLabel(bar, "HeldStatus")), queue_(StatusLabel(bar, "QueueStatus")),
      activity_(StatusLabel(bar, "TransferStatus")) {
    bar->addWidget(connection_);
    bar->addWidget(paneText_, 1);
    // connection_ and paneText_ hold positions 0 and 1, so 2, 3 and 4 put these ahead of permanent
    // widgets added earlier.
    bar->insertPermanentWidget(2, held_);
    bar->insertPermanentWidget(3, queue_);
    bar->insertPermanentWidget(4, activity_);
    held_->hide();
    queue_->hide();
    queuePaint_.setSingleShot(true);
    queuePaint_.setInterval(kQueuePaintMs);
    QObject::connect(&queuePaint_, &QTimer::timeout, bar, [this] {
        // Paints only when a newer text came in during the interval. If none did, the timer stays
        // stopped and the next ShowQueue paints at once.
        if (queue_->text() != queueText_) PaintQueue();
    });
    ShowNotConnected();
    ShowActivity(Activity::Idle);
}

void WindowStatus::ShowConnected(const QString& hostAndPort, const QString& user, bool passive) {
    connection_->setText(QString("Connected to %1 as %2, %3")
                             .arg(hostAndPort, user, passive ? "passive" : "active"));
}

void WindowStatus::ShowNotConnected() {
    connection_->setText("Not connected");
}

void WindowStatus::ShowPane(const QString& title, bool withSizes) {
    if (!pane_) return;
    QString text = title + ": " + Counted(pane_->Count(), "entry", "entries");
    const std::vector<int> selected = pane_->SelectedIndices();
    if (!selected.empty()) {
        text += ", " + QString::number(selected.size()) + " selected";
        if (withSizes) {
            std::int64_t bytes = 0;
            // The first sub-item is read as a plain number of bytes; a missing one or text that is
            // no number adds 0.
            for (int index : selected)
                bytes += pane_->SubItems(index).value(0).toLongLong();
            text += " (" + ByteSizeText(bytes) + ")";
        }
    }
    paneText_->setText(text);
}

void WindowStatus::ShowActivity(Activity activity, const QString& name) {
    switch (activity) {
    case Activity::Idle:
        activity_->setText("Idle");
        break;
    case Activity::Connecting:
        activity_->setText("Connecting");
        break;
    case Activity::Listing:
        activity_->setText("Listing");
        break;
    case Activity::Downloading:
        activity_->setText("Downloading " + name);
        break;
    case Activity::Uploading:
        activity_->setText("Uploading " + name);
        break;
    case Activity::Deleting:
        activity_->setText("Deleting " + name);
        break;
    }
}

void WindowStatus::ShowHeld(const QString& why, const QString& details) {
    held_->setText(why);
    held_->setToolTip(details);
    held_->setVisible(!why.isEmpty());
}

void WindowStatus::ShowQueue(const QueueCounts& counts, double bytesPerSecond) {
    const int items = counts.Of(ItemState::Queued) + counts.Of(ItemState::Running);
    queueText_.clear();
    if (items > 0) {
        queueText_ = "Queue: " + Counted(items, "item", "items");
        if (counts.BytesTotal > 0)
            queueText_ +=
                ", " + ByteSizeText(counts.BytesDone) + " of " + ByteSizeText(counts.BytesTotal);
        // Below one byte a second neither speed nor time is shown, which also keeps the division
        // below away from zero. With 3000000 bytes left at 1500000 a second, TimeText gets 2.
        if (bytesPerSecond >= 1) {
            queueText_ += ", " + SpeedText(bytesPerSecond);
            const std::int64_t left = counts.BytesTotal - counts.BytesDone;
            if (left > 0)
                queueText_ += ", " +
                              TProgress::TimeText(static_cast<std::int64_t>(
                                                      static_cast<double>(left) / bytesPerSecond))
                                  .trimmed() +
                              " left";
        }
    }
    // While the timer runs, only queueText_ changes: calls at 0, 30 and 60 ms paint the first text
    // at once and the third at 100 ms, never the second.
    if (!queuePaint_.isActive()) PaintQueue();
}

void WindowStatus::PaintQueue() {
    queue_->setText(queueText_);
    queue_->setVisible(!queueText_.isEmpty());
    // Every paint, also one from the timeout, opens a new interval, so steady changes repaint once
    // per kQueuePaintMs.
    queuePaint_.start();
}

QString ByteSizeText(std::int64_t bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

QString SpeedText(double bytesPerSecond) {
    return ByteSizeText(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
}
