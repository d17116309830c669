#pragma once
// The status bar's texts: where the window is connected and how, what the focused pane
// holds and has selected, what the connection is doing and what the queue has left. Each
// is set by the event that changes it; the queue's, changing all the time, at a bounded pace.

#include <QString>
#include <QTimer>
#include <cstdint>

class QLabel;
class QStatusBar;
struct QueueCounts;

namespace platform::ui {
class ListView;
}

class WindowStatus {
public:
    enum class Activity { Idle, Connecting, Listing, Downloading, Uploading, Deleting };

    // The connection and pane texts go left; the activity before the permanent widgets
    // already in the bar (the encryption word), so that one stays rightmost.
    explicit WindowStatus(QStatusBar* bar);

    void ShowConnected(const QString& hostAndPort, const QString& user, bool passive);
    void ShowNotConnected();

    // The pane whose entries the bar counts: the one that had the focus last.
    platform::ui::ListView* Pane() const { return pane_; }
    void SetPane(platform::ui::ListView* pane) { pane_ = pane; }
    // Counts the pane's entries and adds up the sizes (the first sub-item) of its selected
    // ones; withSizes false for a list without sizes (the stored servers).
    void ShowPane(const QString& title, bool withSizes);

    void ShowActivity(Activity activity, const QString& name = {});
    // Why commands are off or were not taken, in short and in full (its tooltip); empty
    // hides it.
    void ShowHeld(const QString& why, const QString& details = {});
    // The transfer queue's bytes, speed and time left while it has work, hidden once it has
    // none. Called as often as the queue changes, it paints at most every kQueuePaintMs,
    // always the latest figures.
    void ShowQueue(const QueueCounts& counts, double bytesPerSecond);
    static constexpr int kQueuePaintMs = 100;

private:
    void PaintQueue();

    QLabel* connection_;
    QLabel* paneText_;
    QLabel* held_;
    QLabel* queue_;
    QLabel* activity_;
    QString queueText_;
    QTimer queuePaint_;
    platform::ui::ListView* pane_ = nullptr;
};

// 1536 bytes as "1.5 KiB", below 1 KiB as "N bytes".
QString ByteSizeText(std::int64_t bytes);
// ByteSizeText of a second's bytes: "1.5 MiB/s".
QString SpeedText(double bytesPerSecond);
