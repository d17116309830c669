#pragma once
// The area below the panes: the log and the transfer queue as tabs ("Queue (N)",
// "Failed (N)", "Done (N)"), the queue's buttons beside the tabs, and a menu on its rows.
// It observes a TransferQueue: moves, retries and removals of items that are not running
// act on the queue at once; what needs the workers (pausing, stopping a running item, the
// answer for existing targets) goes to the window through the On... callbacks.

#include "app/queue_item_model.h"
#include "queue/transfer_scheduler.h"

#include <QWidget>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTableView;

class QueuePane : public QWidget {
public:
    // log: the window's log, shown as the first tab.
    QueuePane(TransferQueue& queue, QPlainTextEdit* log, QWidget* parent = nullptr);

    // The window calls it from TransferQueue::OnChanged.
    void Refresh(bool persistent);

    // The whole queue paused (true) or going on; the button then offers the other.
    std::function<void(bool paused)> OnPauseToggled;
    // Told after the items went back to Queued (Retry, Retry all failed).
    std::function<void(const std::vector<ItemId>& ids)> OnRetry;
    // Told after the items left the queue.
    std::function<void(const std::vector<ItemId>& ids)> OnRemove;
    // A running item the user removes: abort it; it leaves the queue once it is no longer
    // Running.
    std::function<void(ItemId id)> OnStopItem;
    // The remote directory an upload went to, for the remote pane to show.
    std::function<void(const std::string& path)> OnOpenRemoteDirectory;
    std::function<void(OverwritePolicy policy)> OnPolicyChanged;

    // The state as the window has it (Stop Transfer pauses too); no callback.
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    void SetPolicy(OverwritePolicy policy);
    OverwritePolicy Policy() const { return policy_; }

    void ShowTab(QueueTab tab);
    QueueItemModel* Model(QueueTab tab) const { return models_[static_cast<int>(tab)]; }
    QTableView* View(QueueTab tab) const { return views_[static_cast<int>(tab)]; }

protected:
    // The keys of the lists: Delete, Ctrl+Up, Ctrl+Down, Ctrl+Home.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* BuildView(QueueTab tab, const char* name);
    QWidget* BuildButtons();
    void UpdateTitles();
    void UpdateButtons();
    void ShowMenu(QueueTab tab, const QPoint& at);
    // The ids of the rows selected in the view of the current tab, in queue order.
    std::vector<ItemId> Selected() const;
    QueueTab CurrentTab() const;
    void RetrySelected();
    void RemoveSelected();
    void MoveSelected(void (TransferQueue::*move)(ItemId), bool lastFirst);
    void OpenContainingFolder();
    void RemoveStoppedItems();

    TransferQueue& queue_;
    QTabWidget* tabs_;
    std::array<QueueItemModel*, 3> models_{};
    std::array<QTableView*, 3> views_{};
    QPushButton* pauseButton_ = nullptr;
    QPushButton* retryAllButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QToolButton* policyButton_ = nullptr;
    std::vector<QAction*> policyActions_;
    QAction* retryAction_ = nullptr;
    QAction* removeAction_ = nullptr;
    QAction* moveTopAction_ = nullptr;
    QAction* moveUpAction_ = nullptr;
    QAction* moveDownAction_ = nullptr;
    QAction* openFolderAction_ = nullptr;
    bool paused_ = false;
    OverwritePolicy policy_ = OverwritePolicy::Ask;
    // Running items the user removed: they go once their abort has brought them back.
    std::set<ItemId> stopping_;
};
