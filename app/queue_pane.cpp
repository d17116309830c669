#include "app/queue_pane.h"

#include "app/server_text.h"
#include "platform/ui/message_boxes.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The Progress column as a bar with its percentage in it; a size nobody knows shows the
// bytes so far as text.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QVariant percent = index.data(QueueItemModel::kPercentRole);
        if (!percent.isValid() || percent.toInt() < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        cell.text.clear();
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, option.widget);

        QStyleOptionProgressBar bar;
        bar.initFrom(option.widget);
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent.toInt();
        bar.text = index.data().toString();
        bar.textVisible = true;
        bar.textAlignment = Qt::AlignCenter;
        bar.state = option.state | QStyle::State_Horizontal;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

// A state's error reads from its start; the view's middle elision suits names and paths.
class ElideRightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

struct PolicyEntry {
    OverwritePolicy Policy;
    const char* Name;
    const char* Text;
};

constexpr PolicyEntry kPolicies[] = {
    {OverwritePolicy::Ask, "policyAsk", "Ask"},
    {OverwritePolicy::Overwrite, "policyOverwrite", "Overwrite"},
    {OverwritePolicy::OverwriteIfNewer, "policyOverwriteIfNewer", "Overwrite if newer"},
    {OverwritePolicy::Resume, "policyResume", "Resume"},
    {OverwritePolicy::Skip, "policySkip", "Skip"},
};

const char* const kPolicyTitle = "When the target exists";

QString PolicyButtonText(OverwritePolicy policy) {
    for (const PolicyEntry& entry : kPolicies)
        if (entry.Policy == policy) return QString("%1: %2").arg(kPolicyTitle, entry.Text);
    return kPolicyTitle;
}

// The directory that holds path ("/" for one at the root), as a server names it.
std::string RemoteParent(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

QAction* ViewAction(QWidget* owner, const char* name, const QString& text,
                    const QKeySequence& key = {}) {
    auto* action = new QAction(text, owner);
    action->setObjectName(name);
    // Shown in the menu; the list that has the focus takes the key (eventFilter), so that
    // it never acts in the rest of the window.
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
}

} // namespace

QueuePane::QueuePane(TransferQueue& queue, QPlainTextEdit* log, QWidget* parent)
    : QWidget(parent), queue_(queue), tabs_(new QTabWidget(this)) {
    setObjectName("queuePane");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    tabs_->setObjectName("queueTabs");
    tabs_->setDocumentMode(true);
    tabs_->addTab(log, "Log");

    retryAction_ = ViewAction(this, "retryAction", "Retry");
    removeAction_ = ViewAction(this, "removeAction", "Remove", QKeySequence::Delete);
    moveTopAction_ = ViewAction(this, "moveTopAction", "Move to top", Qt::CTRL | Qt::Key_Home);
    moveUpAction_ = ViewAction(this, "moveUpAction", "Move up", Qt::CTRL | Qt::Key_Up);
    moveDownAction_ = ViewAction(this, "moveDownAction", "Move down", Qt::CTRL | Qt::Key_Down);
    openFolderAction_ = ViewAction(this, "openFolderAction", "Open containing folder");
    connect(retryAction_, &QAction::triggered, this, [this] { RetrySelected(); });
    connect(removeAction_, &QAction::triggered, this, [this] { RemoveSelected(); });
    connect(moveTopAction_, &QAction::triggered, this,
            [this] { MoveSelected(&TransferQueue::MoveToTop, true); });
    connect(moveUpAction_, &QAction::triggered, this,
            [this] { MoveSelected(&TransferQueue::MoveUp, false); });
    connect(moveDownAction_, &QAction::triggered, this,
            [this] { MoveSelected(&TransferQueue::MoveDown, true); });
    connect(openFolderAction_, &QAction::triggered, this, [this] { OpenContainingFolder(); });

    BuildView(QueueTab::Queue, "queueView");
    BuildView(QueueTab::Failed, "failedView");
    BuildView(QueueTab::Done, "doneView");
    tabs_->setCornerWidget(BuildButtons(), Qt::TopRightCorner);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { UpdateButtons(); });
    UpdateTitles();
    UpdateButtons();
}

QTableView* QueuePane::BuildView(QueueTab tab, const char* name) {
    const int at = static_cast<int>(tab);
    auto* model = new QueueItemModel(queue_, tab, this);
    auto* view = new QTableView(tabs_);
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setItemDelegateForColumn(QueueItemModel::ProgressColumn, new ProgressDelegate(view));
    // Rows of one height: a list of many thousand items never measures each one.
    QHeaderView* rowsHeader = view->verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowsHeader->setDefaultSectionSize(view->fontMetrics().height() + 6);
    QHeaderView* header = view->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    // Wide enough for what each column usually holds ("1023.9 MiB/s", "Skipped: ...").
    const QFontMetrics metrics = view->fontMetrics();
    const std::pair<int, const char*> widths[] = {
        {QueueItemModel::NameColumn, "a rather long name of a file.tar.gz"},
        {QueueItemModel::DirectionColumn, "  Download   "},
        {QueueItemModel::SizeColumn, "1023.9 MiB  "},
        {QueueItemModel::ProgressColumn, "    100%     "},
        {QueueItemModel::SpeedColumn, "1023.9 MiB/s  "},
        {QueueItemModel::TimeLeftColumn, "100:00:00  "},
        {QueueItemModel::StateColumn, "Failed: 550 No such file or dir"},
        {QueueItemModel::LocalColumn, "/home/user/Downloads/some/file.txt"},
    };
    for (const auto& [column, sample] : widths)
        header->resizeSection(column, metrics.horizontalAdvance(sample) + 16);
    view->setItemDelegateForColumn(QueueItemModel::StateColumn, new ElideRightDelegate(view));
    if (tab != QueueTab::Queue) {
        // Nothing moves there; the room goes to why an item failed or was skipped.
        header->hideSection(QueueItemModel::SpeedColumn);
        header->hideSection(QueueItemModel::TimeLeftColumn);
        header->resizeSection(QueueItemModel::StateColumn,
                              2 * header->sectionSize(QueueItemModel::StateColumn));
    }
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, tab](const QPoint& at) { ShowMenu(tab, at); });
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateButtons(); });
    view->installEventFilter(this);
    models_[at] = model;
    views_[at] = view;
    tabs_->addTab(view, QString());
    return view;
}

QWidget* QueuePane::BuildButtons() {
    auto* bar = new QWidget(tabs_);
    bar->setObjectName("queueButtons");
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(4);
    pauseButton_ = new QPushButton("Pause", bar);
    pauseButton_->setObjectName("pauseQueueButton");
    retryAllButton_ = new QPushButton("Retry all failed", bar);
    retryAllButton_->setObjectName("retryAllButton");
    clearButton_ = new QPushButton("Clear finished", bar);
    clearButton_->setObjectName("clearFinishedButton");
    clearButton_->setToolTip("Takes the done and skipped items off the list; no file is touched");
    policyButton_ = new QToolButton(bar);
    policyButton_->setObjectName("policyButton");
    policyButton_->setPopupMode(QToolButton::InstantPopup);
    policyButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    policyButton_->setText(PolicyButtonText(policy_));
    auto* menu = new QMenu(kPolicyTitle, policyButton_);
    menu->setObjectName("policyMenu");
    auto* group = new QActionGroup(menu);
    for (const PolicyEntry& entry : kPolicies) {
        QAction* action = menu->addAction(entry.Text);
        action->setObjectName(entry.Name);
        action->setCheckable(true);
        action->setChecked(entry.Policy == policy_);
        group->addAction(action);
        policyActions_.push_back(action);
        const OverwritePolicy policy = entry.Policy;
        connect(action, &QAction::triggered, this, [this, policy] {
            SetPolicy(policy);
            if (OnPolicyChanged) OnPolicyChanged(policy);
        });
    }
    policyButton_->setMenu(menu);
    for (QWidget* widget : std::initializer_list<QWidget*>{pauseButton_, retryAllButton_,
                                                           clearButton_, policyButton_}) {
        widget->setFocusPolicy(Qt::TabFocus);
        row->addWidget(widget);
    }

    connect(pauseButton_, &QPushButton::clicked, this, [this] {
        SetPaused(!paused_);
        if (OnPauseToggled) OnPauseToggled(paused_);
    });
    connect(retryAllButton_, &QPushButton::clicked, this, [this] {
        // From the queue, not the tab: one that failed since the last refresh goes too.
        std::vector<ItemId> ids;
        for (const TransferItem& item : queue_.Items())
            if (item.State == ItemState::Failed) ids.push_back(item.Id);
        if (ids.empty()) return;
        queue_.RetryAllFailed();
        if (OnRetry) OnRetry(ids);
    });
    connect(clearButton_, &QPushButton::clicked, this, [this] { queue_.ClearFinished(); });
    return bar;
}

bool QueuePane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : {removeAction_, moveTopAction_, moveUpAction_, moveDownAction_}) {
        if (action->shortcut() != pressed) continue;
        UpdateButtons();
        if (action->isEnabled()) action->trigger();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QueuePane::Refresh(bool persistent) {
    for (QueueItemModel* model : models_)
        model->Refresh(persistent);
    if (!persistent) return;
    RemoveStoppedItems();
    UpdateTitles();
    UpdateButtons();
}

void QueuePane::SetPaused(bool paused) {
    paused_ = paused;
    pauseButton_->setText(paused ? "Resume" : "Pause");
}

void QueuePane::SetPolicy(OverwritePolicy policy) {
    policy_ = policy;
    policyButton_->setText(PolicyButtonText(policy));
    for (std::size_t i = 0; i < policyActions_.size(); ++i)
        policyActions_[i]->setChecked(kPolicies[i].Policy == policy);
}

void QueuePane::ShowTab(QueueTab tab) {
    tabs_->setCurrentWidget(View(tab));
}

QueueTab QueuePane::CurrentTab() const {
    for (int i = 0; i < 3; ++i)
        if (tabs_->currentWidget() == views_[i]) return static_cast<QueueTab>(i);
    return QueueTab::Queue;
}

void QueuePane::UpdateTitles() {
    const char* const titles[] = {"Queue (%1)", "Failed (%1)", "Done (%1)"};
    for (int i = 0; i < 3; ++i)
        tabs_->setTabText(tabs_->indexOf(views_[i]),
                          QString(titles[i]).arg(models_[i]->rowCount()));
}

void QueuePane::UpdateButtons() {
    retryAllButton_->setEnabled(Model(QueueTab::Failed)->rowCount() > 0);
    clearButton_->setEnabled(Model(QueueTab::Done)->rowCount() > 0);

    const bool onList = tabs_->currentWidget() != tabs_->widget(0);
    const std::vector<ItemId> selected = onList ? Selected() : std::vector<ItemId>{};
    bool anyQueued = false, anyRetryable = false;
    for (ItemId id : selected) {
        const TransferItem* item = queue_.Find(id);
        if (!item) continue;
        anyQueued |= item->State == ItemState::Queued;
        anyRetryable |= item->State == ItemState::Failed || item->State == ItemState::Skipped;
    }
    retryAction_->setEnabled(anyRetryable);
    removeAction_->setEnabled(!selected.empty());
    for (QAction* move : {moveTopAction_, moveUpAction_, moveDownAction_})
        move->setEnabled(anyQueued);
    openFolderAction_->setEnabled(selected.size() == 1);
}

std::vector<ItemId> QueuePane::Selected() const {
    const QueueTab tab = CurrentTab();
    QModelIndexList rows = View(tab)->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<ItemId> ids;
    for (const QModelIndex& row : rows)
        if (const ItemId id = Model(tab)->IdAt(row.row())) ids.push_back(id);
    return ids;
}

void QueuePane::ShowMenu(QueueTab tab, const QPoint& at) {
    QTableView* view = View(tab);
    UpdateButtons();
    QMenu menu(this);
    menu.setObjectName("queueMenu");
    if (tab != QueueTab::Queue) menu.addAction(retryAction_);
    menu.addAction(removeAction_);
    if (tab == QueueTab::Queue) {
        menu.addSeparator();
        menu.addAction(moveTopAction_);
        menu.addAction(moveUpAction_);
        menu.addAction(moveDownAction_);
    }
    menu.addSeparator();
    menu.addAction(openFolderAction_);
    menu.exec(view->viewport()->mapToGlobal(at));
}

void QueuePane::RetrySelected() {
    std::vector<ItemId> ids;
    for (ItemId id : Selected()) {
        const TransferItem* item = queue_.Find(id);
        if (item && (item->State == ItemState::Failed || item->State == ItemState::Skipped)) {
            queue_.Retry(id);
            ids.push_back(id);
        }
    }
    if (!ids.empty() && OnRetry) OnRetry(ids);
}

void QueuePane::RemoveSelected() {
    const std::vector<ItemId> ids = Selected();
    std::vector<ItemId> running;
    for (ItemId id : ids)
        if (const TransferItem* item = queue_.Find(id); item && item->State == ItemState::Running)
            running.push_back(id);
    if (!running.empty()) {
        // Only a running one is worth a question: a waiting one loses nothing by going.
        const QueueItemModel* model = Model(QueueTab::Queue);
        const QString question =
            running.size() == 1
                ? "Stop the transfer of " +
                      model->index(model->RowOf(running.front()), QueueItemModel::NameColumn)
                          .data()
                          .toString() +
                      " and remove it from the queue?"
                : QString("Stop %1 running transfers and remove them from the queue?")
                      .arg(running.size());
        if (!platform::ui::DestructiveQuestion(this, question,
                                               "What has arrived so far stays where it is."))
            return;
    }
    std::vector<ItemId> waiting;
    for (ItemId id : ids)
        if (std::find(running.begin(), running.end(), id) == running.end()) waiting.push_back(id);
    if (!waiting.empty() && queue_.Remove(waiting) > 0 && OnRemove) OnRemove(waiting);
    for (ItemId id : running) {
        stopping_.insert(id);
        if (OnStopItem) OnStopItem(id);
    }
    RemoveStoppedItems();
}

void QueuePane::RemoveStoppedItems() {
    std::vector<ItemId> removed;
    for (auto it = stopping_.begin(); it != stopping_.end();) {
        const TransferItem* item = queue_.Find(*it);
        if (item && item->State == ItemState::Running) {
            ++it;
            continue;
        }
        if (item && queue_.Remove(*it)) removed.push_back(*it);
        it = stopping_.erase(it);
    }
    if (!removed.empty() && OnRemove) OnRemove(removed);
}

void QueuePane::MoveSelected(void (TransferQueue::*move)(ItemId), bool lastFirst) {
    if (CurrentTab() != QueueTab::Queue) return;
    const std::vector<ItemId> chosen = Selected();
    const std::set<ItemId> selected(chosen.begin(), chosen.end());
    const QueueItemModel* model = Model(QueueTab::Queue);
    std::vector<ItemId> queued; // the Queue tab's waiting items, in the order they move
    for (int row = 0; row < model->rowCount(); ++row) {
        const TransferItem* item = queue_.Find(model->IdAt(row));
        if (item && item->State == ItemState::Queued) queued.push_back(item->Id);
    }
    if (lastFirst) std::reverse(queued.begin(), queued.end());
    // Selected items already at the end they move to stay, and so keep their order.
    bool blocked = move != &TransferQueue::MoveToTop;
    for (ItemId id : queued) {
        if (!selected.count(id)) {
            blocked = false;
        } else if (!blocked) {
            (queue_.*move)(id);
        }
    }
}

void QueuePane::OpenContainingFolder() {
    const std::vector<ItemId> ids = Selected();
    if (ids.size() != 1) return;
    const TransferItem* item = queue_.Find(ids.front());
    if (!item) return;
    if (item->Direction == TransferDirection::Upload) {
        if (OnOpenRemoteDirectory) OnOpenRemoteDirectory(RemoteParent(item->RemotePath));
        return;
    }
    const QString dir =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(item->LocalPath))).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir)))
        platform::ui::ShowMessage(this, "The folder " + dir + " could not be opened.");
}
