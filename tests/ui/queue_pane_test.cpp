// The queue pane offscreen over a queue filled by hand: its tabs and counts, its rows as
// the items change, the menu on the rows and its keys, and its buttons, driven through
// the real menus, buttons and keys.

#include "app/queue_item_model.h"
#include "app/queue_pane.h"
#include "tests/support/event_wait.h"
#include "tests/ui/modal_answers.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using tern::test::Find;
using tern::test::WaitFor;
using tern::test::WhenShown;

// Runs a QueuePane on a real TransferQueue, with no transfers behind it. A change to the queue
// calls OnChanged, which refreshes the pane; its per-tab models then feed the views, and the tests
// poll them until the expected state appears. In the other direction, menu picks, keys and button
// clicks change the queue or call the pane's callbacks, which each test replaces with recorders.
// Helpers that answer a menu or a box have to be armed before the action that opens it, since that
// action may not return until the popup is closed.
constexpr int kWaitMs = 5000;
constexpr std::int64_t kMiB = 1024 * 1024;

// Picks the entry text of the next popup menu once it is up, through the keyboard.
void WhenMenuShown(const QString& text, int triesLeft = 300) {
    // Captured by value, as the caller's text may be gone when the timer fires.
    QTimer::singleShot(triesLeft == 300 ? 0 : 10, [text, triesLeft] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (triesLeft > 0)
                WhenMenuShown(text, triesLeft - 1);
            else
                ADD_FAILURE() << "no menu opened";
            return;
        }
        for (QAction* action : menu->actions()) {
            // The whole text has to match, so "Overwrite" does not pick "Overwrite if newer".
            if (action->text() != text) continue;
            EXPECT_TRUE(action->isEnabled()) << text.toStdString();
            // The entry is made current and confirmed with Return, so it goes through the menu's
            // own key handling and closes the menu as a user's choice does.
            menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
            return;
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
        // An open menu would keep its nested event loop running and hang the test instead of
        // failing it.
        menu->close();
    });
}

class QueuePaneTest : public ::testing::Test {
protected:
    // The C locale fixes the decimal point that texts such as "2.5 MiB" are compared with,
    // whatever the machine's settings. OnChanged is connected only once pane_ exists, as the
    // lambda goes through it.
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        // Not deleted here: it becomes the first page of the pane's tab widget, which owns its
        // pages.
        log_ = new QPlainTextEdit;
        log_->setObjectName("Log");
        pane_ = std::make_unique<QueuePane>(queue_, log_);
        queue_.OnChanged = [this](bool persistent) { pane_->Refresh(persistent); };
        pane_->resize(1000, 300);
        pane_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
    }

    // Builds an item whose two paths both end in the name, and returns the id the queue gave it.
    // Items enter the queue as Queued; another state is set in a second step, with a message in
    // the style of a server reply.
    ItemId Add(const std::string& name, ItemState state = ItemState::Queued,
               TransferDirection direction = TransferDirection::Download,
               std::int64_t size = 4096) {
        TransferItem item;
        item.Direction = direction;
        item.RemotePath = "/pub/" + name;
        item.LocalPath = "/home/alice/in/" + name;
        item.Size = size;
        const ItemId id = queue_.Add(item);
        if (state != ItemState::Queued) queue_.SetState(id, state, "550 " + name + ": refused");
        return id;
    }

    // Without the tab widget the list is empty, so a comparison fails instead of crashing.
    QStringList Titles() const {
        auto* tabs = pane_->findChild<QTabWidget*>("queueTabs");
        QStringList titles;
        for (int i = 0; tabs && i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        return titles;
    }

    // Reads the display text through the model, as the view does. An invalid index yields an empty
    // string, which lets callers poll a row that has not arrived yet.
    QString Cell(QueueTab tab, int row, int column) const {
        return pane_->Model(tab)->index(row, column).data().toString();
    }

    // The names in a tab, top to bottom.
    QStringList Names(QueueTab tab) const {
        QStringList names;
        for (int row = 0; row < pane_->Model(tab)->rowCount(); ++row)
            names << Cell(tab, row, QueueItemModel::NameColumn);
        return names;
    }

    // The pane may refresh later than the queue changes, so the names are polled for up to
    // kWaitMs. The order counts as well as the set of names.
    bool WaitForNames(QueueTab tab, const QStringList& names) {
        return WaitFor([&] { return Names(tab) == names; }, kWaitMs);
    }

    // Finds the rows by name at the moment of the call, so the wanted names must already be shown;
    // wait for them first. Several names add up to one selection. A failed ASSERT here only leaves
    // this function, and the test goes on with what was selected so far.
    void Select(QueueTab tab, const QStringList& names) {
        pane_->ShowTab(tab);
        QTableView* view = pane_->View(tab);
        view->clearSelection();
        for (const QString& name : names) {
            const int row = Names(tab).indexOf(name);
            ASSERT_GE(row, 0) << name.toStdString();
            view->selectionModel()->select(pane_->Model(tab)->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Key shortcuts are sent to the view, so it gets the focus last, when its tab is in front.
        view->setFocus();
    }

    // A right click on the first selected row, the entry picked in the menu it opens.
    void PickFromMenu(QueueTab tab, const QString& entry) {
        // Only the context menu event is sent, without a mouse press, so a selection of several
        // rows stays as it is. The position is in viewport coordinates, with its global
        // counterpart for placing the menu.
        QTableView* view = pane_->View(tab);
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        ASSERT_FALSE(rows.isEmpty());
        const QPoint at = view->visualRect(rows.front()).center();
        // Armed before the event, because the menu may run its own loop inside sendEvent.
        WhenMenuShown(entry);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &event);
    }

    TransferQueue queue_;
    QPlainTextEdit* log_ = nullptr;
    // Declared last and so destroyed first, while the queue it works on still exists.
    std::unique_ptr<QueuePane> pane_;
};

// Each item counts in one tab: Queued in Queue, Failed in Failed, and both Done and Skipped in
// Done. That is why one finished and one skipped item give "Done (2)". The message passed to
// SetState follows the state's name in the cell.
TEST_F(QueuePaneTest, TabsAndCountsFollowTheItemsStates) {
    const ItemId a = Add("a.bin"), b = Add("b.bin"), c = Add("c.bin");
    ASSERT_TRUE(WaitFor([&] { return Titles().value(1) == "Queue (3)"; }, kWaitMs));
    EXPECT_EQ(Titles(), QStringList({"Log", "Queue (3)", "Failed (0)", "Done (0)"}));
    // With nothing failed and nothing finished, neither button has anything to act on.
    EXPECT_FALSE(Find<QPushButton>(pane_.get(), "retryAllButton")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(pane_.get(), "clearFinishedButton")->isEnabled());

    queue_.SetState(a, ItemState::Running);
    queue_.SetState(a, ItemState::Done);
    queue_.SetState(b, ItemState::Failed, "550 b.bin: no such file");
    queue_.SetState(c, ItemState::Skipped, "the target exists");
    ASSERT_TRUE(WaitFor([&] { return Titles().value(1) == "Queue (0)"; }, kWaitMs));
    EXPECT_EQ(Titles(), QStringList({"Log", "Queue (0)", "Failed (1)", "Done (2)"}));
    EXPECT_EQ(Cell(QueueTab::Failed, 0, QueueItemModel::StateColumn),
              "Failed: 550 b.bin: no such file");
    EXPECT_EQ(Names(QueueTab::Done), QStringList({"a.bin", "c.bin"}));
    EXPECT_EQ(Cell(QueueTab::Done, 1, QueueItemModel::StateColumn), "Skipped: the target exists");

    // Retry all sends b.bin back to the queue, and Clear finished then drops a.bin and the skipped
    // c.bin together, which leaves only b.bin counted.
    QTest::mouseClick(Find<QPushButton>(pane_.get(), "retryAllButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitForNames(QueueTab::Queue, {"b.bin"}));
    QTest::mouseClick(Find<QPushButton>(pane_.get(), "clearFinishedButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Titles().value(3) == "Done (0)"; }, kWaitMs));
    EXPECT_EQ(Titles(), QStringList({"Log", "Queue (1)", "Failed (0)", "Done (0)"}));
    EXPECT_EQ(pane_->findChild<QTabWidget*>("queueTabs")->widget(0), log_);
}

// Covers the texts of one upload. The name column shows only the last part of the path, and the
// size is rounded in the cell but exact to the byte in its tooltip.
TEST_F(QueuePaneTest, ShowsAnItemReadably) {
    TransferItem item;
    item.Direction = TransferDirection::Upload;
    item.LocalPath = "/home/alice/out/report.pdf";
    item.RemotePath = "/pub/caf\xe9/report.pdf"; // Latin-1 bytes of a server
    // 5 * 1048576 / 2 = 2621440 bytes; multiplying first keeps the half that 5 / 2 would lose.
    item.Size = 5 * kMiB / 2;
    queue_.Add(item);
    ASSERT_TRUE(WaitForNames(QueueTab::Queue, {"report.pdf"}));
    const QueueItemModel* model = pane_->Model(QueueTab::Queue);
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::DirectionColumn), "Upload");
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::SizeColumn), "2.5 MiB");
    EXPECT_EQ(model->index(0, QueueItemModel::SizeColumn).data(Qt::ToolTipRole).toString(),
              "2.50 MiB (2621440 bytes)");
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::ProgressColumn), "0%");
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::StateColumn), "Queued");
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::LocalColumn), "/home/alice/out/report.pdf");
    // A lone E9 byte is not valid UTF-8, so the pane has to read the path as Latin-1; the same
    // letter is C3 A9 in the expected UTF-8 text.
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::RemoteColumn),
              QString::fromUtf8("/pub/caf\xc3\xa9/report.pdf"));
    QHeaderView* header = pane_->View(QueueTab::Queue)->horizontalHeader();
    // A section narrower than its size hint would cut off the header's text.
    for (int column :
         {QueueItemModel::NameColumn, QueueItemModel::SizeColumn, QueueItemModel::StateColumn})
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column))
            << "header cut: " << column;
}

// Progress of a running file repaints its own cells, nothing else: with thousands of items
// a reset per block would redraw (and lose the place in) the whole list.
TEST_F(QueuePaneTest, ProgressRepaintsTheRunningRowWithItsSpeedAndTimeLeft) {
    std::int64_t now = 0; // a steady clock may start at 0
    // Replaces the model's clock, in milliseconds, so that speed and time left come out exact. It
    // has to be in place before the item starts running, as the speed is measured from there.
    pane_->Model(QueueTab::Queue)->Clock = [&now] { return now; };
    Add("a.bin");
    const ItemId b = Add("b.bin", ItemState::Queued, TransferDirection::Download, 3 * kMiB);
    Add("c.bin");
    queue_.SetState(b, ItemState::Running);
    ASSERT_TRUE(
        WaitFor([&] { return Cell(QueueTab::Queue, 1, QueueItemModel::StateColumn) == "Running"; },
                kWaitMs));

    QueueItemModel* model = pane_->Model(QueueTab::Queue);
    // Recording starts only after the row reads "Running", so the changes from adding and starting
    // the items are not counted.
    std::vector<std::pair<QModelIndex, QModelIndex>> changed;
    int structural = 0;
    QObject::connect(
        model, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from, to); });
    // Any of these four signals means that the rows themselves were rebuilt or moved; a progress
    // step must cause none of them.
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++structural; });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++structural; });

    // The clock moves before the bytes are reported: 1 MiB in 1000 ms is 1.0 MiB/s, the 2 MiB left
    // take 2 more seconds, and 1 of 3 MiB is 33 percent, cut down.
    now = 1000;
    queue_.SetBytesDone(b, kMiB);
    ASSERT_TRUE(WaitFor([&] { return !changed.empty(); }, kWaitMs));
    EXPECT_EQ(structural, 0);
    // One signal covers the whole range from the progress to the time left column of row 1, not
    // one signal per cell.
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].first, model->index(1, QueueItemModel::ProgressColumn));
    EXPECT_EQ(changed[0].second, model->index(1, QueueItemModel::TimeLeftColumn));
    EXPECT_EQ(Cell(QueueTab::Queue, 1, QueueItemModel::ProgressColumn), "33%");
    EXPECT_EQ(model->index(1, QueueItemModel::ProgressColumn).data(QueueItemModel::kPercentRole),
              33);
    EXPECT_EQ(Cell(QueueTab::Queue, 1, QueueItemModel::SpeedColumn), "1.0 MiB/s");
    EXPECT_EQ(Cell(QueueTab::Queue, 1, QueueItemModel::TimeLeftColumn), "0:00:02");
    EXPECT_EQ(Cell(QueueTab::Queue, 0, QueueItemModel::SpeedColumn), "") << "a waiting one";
}

// The selection stays on its items while others finish, arrive and move above them.
TEST_F(QueuePaneTest, TheSelectionFollowsItsItemsThroughChanges) {
    const ItemId a = Add("a.bin");
    Add("b.bin");
    Add("c.bin");
    ASSERT_TRUE(WaitForNames(QueueTab::Queue, {"a.bin", "b.bin", "c.bin"}));
    Select(QueueTab::Queue, {"c.bin"});
    // Finishing a.bin takes a row away above the selected one, d.bin comes in below it, and e.bin
    // is added at the end and then moved above everything.
    queue_.SetState(a, ItemState::Running);
    queue_.SetState(a, ItemState::Done);
    Add("d.bin");
    const ItemId e = Add("e.bin");
    queue_.MoveToTop(e);
    ASSERT_TRUE(WaitForNames(QueueTab::Queue, {"e.bin", "b.bin", "c.bin", "d.bin"}));
    const QModelIndexList selected = pane_->View(QueueTab::Queue)->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // Compared by name, because the row number alone does not tell which item is selected.
    EXPECT_EQ(Cell(QueueTab::Queue, selected[0].row(), QueueItemModel::NameColumn), "c.bin");
}

// What the menu's entries and their keys do to the selected items, and what the window
// is told.
TEST_F(QueuePaneTest, TheRowsMenuAndKeysActOnTheSelection) {
    // One case of the table: what is selected in which tab, the menu entry or key used, and the
    // result. All cases start from a, b, c and d waiting and f failed.
    struct Row {
        const char* Label;
        QueueTab Tab;
        QStringList Chosen;
        QString Entry; // picked in the menu; empty: Key pressed
        QKeyCombination Key = Qt::Key_unknown;
        QStringList QueueAfter; // the Queue tab's names afterwards
        QStringList Told;       // what OnRetry or OnRemove was told
    };
    // Several moved items keep their order among themselves, and those already at the top stay
    // put: moving a, b and d up only swaps d with c. A retried item joins the end of the queue.
    // Moves are not reported to the window, while retries and removals are.
    const Row rows[] = {
        {"MoveToTop", QueueTab::Queue, {"c", "d"}, "Move to top", {}, {"c", "d", "a", "b"}, {}},
        {"MoveUpKeepsTheTopInOrder",
         QueueTab::Queue,
         {"a", "b", "d"},
         "Move up",
         {},
         {"a", "b", "d", "c"},
         {}},
        {"MoveDown", QueueTab::Queue, {"a"}, "Move down", {}, {"b", "a", "c", "d"}, {}},
        {"CtrlUp", QueueTab::Queue, {"d"}, {}, Qt::CTRL | Qt::Key_Up, {"a", "b", "d", "c"}, {}},
        {"CtrlDown", QueueTab::Queue, {"b"}, {}, Qt::CTRL | Qt::Key_Down, {"a", "c", "b", "d"}, {}},
        {"RetryFailed", QueueTab::Failed, {"f"}, "Retry", {}, {"a", "b", "c", "d", "f"}, {"f"}},
        {"RemoveQueued", QueueTab::Queue, {"b", "c"}, "Remove", {}, {"a", "d"}, {"b", "c"}},
        {"DeleteFailed", QueueTab::Failed, {"f"}, {}, Qt::Key_Delete, {"a", "b", "c", "d"}, {"f"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        // Ids are collected first and removed in one call, as removing while walking the list
        // would change it underfoot. This gives every case the same starting point, with new
        // items.
        std::vector<ItemId> left;
        for (const TransferItem& item : queue_.Items())
            left.push_back(item.Id);
        queue_.Remove(left);
        ASSERT_TRUE(WaitForNames(QueueTab::Queue, {}));
        ASSERT_TRUE(WaitForNames(QueueTab::Failed, {}));
        // The callbacks report ids, which differ from case to case; the map turns them back into
        // names to compare.
        std::map<ItemId, QString> names;
        for (const char* name : {"a", "b", "c", "d"})
            names[Add(name)] = name;
        names[Add("f", ItemState::Failed)] = "f";
        ASSERT_TRUE(WaitForNames(QueueTab::Queue, {"a", "b", "c", "d"}));
        ASSERT_TRUE(WaitForNames(QueueTab::Failed, {"f"}));

        QStringList told;
        auto tell = [&](const std::vector<ItemId>& ids) {
            for (ItemId id : ids)
                told << names[id];
        };
        // Both callbacks share one recorder; the entry or key of the case decides which of them is
        // expected to fire.
        pane_->OnRetry = tell;
        pane_->OnRemove = tell;
        Select(row.Tab, row.Chosen);
        if (row.Entry.isEmpty())
            QTest::keySequence(pane_->View(row.Tab), QKeySequence(row.Key));
        else
            PickFromMenu(row.Tab, row.Entry);
        EXPECT_TRUE(WaitForNames(QueueTab::Queue, row.QueueAfter))
            << Names(QueueTab::Queue).join(' ').toStdString();
        EXPECT_EQ(told, row.Told);
    }
    // They refer to locals of the last round, which no longer exist, while the pane lives on until
    // the fixture is torn down.
    pane_->OnRetry = nullptr;
    pane_->OnRemove = nullptr;
}

// A running item is stopped before it goes, after one question with No the default; a
// waiting one goes unasked (above).
TEST_F(QueuePaneTest, RemovingARunningItemAsksAndStopsItFirst) {
    // No comes first and must leave the item running and in the queue; Yes then runs the same
    // steps to the end.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        const ItemId a = Add("a.bin");
        queue_.SetState(a, ItemState::Running);
        ASSERT_TRUE(WaitFor(
            [&] { return Cell(QueueTab::Queue, 0, QueueItemModel::StateColumn) == "Running"; },
            kWaitMs));
        std::vector<ItemId> stopped, removed;
        // As the scheduler's abort does: the item goes back to Queued, later.
        pane_->OnStopItem = [&](ItemId id) {
            stopped.push_back(id);
            QTimer::singleShot(50, [this, id] { queue_.SetState(id, ItemState::Queued); });
        };
        pane_->OnRemove = [&](const std::vector<ItemId>& ids) { removed = ids; };
        QString question;
        // Set up before the key press, since the question may block inside it until it is
        // answered.
        auto asked = WhenShown<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            // With No as the default, a hasty Return does not stop a transfer.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No),
                              Qt::LeftButton);
        });
        Select(QueueTab::Queue, {"a.bin"});
        QTest::keyClick(pane_->View(QueueTab::Queue), Qt::Key_Delete);
        *asked = true;
        EXPECT_EQ(question, "Stop the transfer of a.bin and remove it from the queue?");
        if (yes) {
            // The window is asked to stop the item exactly once, and is told of the removal as
            // well.
            EXPECT_EQ(stopped, std::vector<ItemId>{a});
            ASSERT_TRUE(WaitForNames(QueueTab::Queue, {}));
            EXPECT_EQ(queue_.Find(a), nullptr);
            EXPECT_EQ(removed, std::vector<ItemId>{a});
        } else {
            // Nothing is expected to happen, so there is no condition to poll for; the wait leaves
            // time for an unwanted stop or removal to show itself.
            QTest::qWait(200);
            EXPECT_TRUE(stopped.empty());
            ASSERT_NE(queue_.Find(a), nullptr);
            EXPECT_EQ(queue_.Find(a)->State, ItemState::Running);
            // Empties the queue for the second round, which expects its own item in row 0.
            queue_.SetState(a, ItemState::Done);
            queue_.ClearFinished();
        }
    }
}

// The target depends on the direction: a download opens the local folder on the desktop, while an
// upload hands the remote directory to the window. In both cases it is the path without the file
// name.
TEST_F(QueuePaneTest, OpenContainingFolderShowsTheTargetsDirectory) {
    QTextBrowser browser; // stands in for the desktop's file manager
    // Qt now passes file URLs to the browser's setSource slot instead of starting a program, so
    // its source tells what was opened.
    QDesktopServices::setUrlHandler("file", &browser, "setSource");
    std::string remoteShown;
    pane_->OnOpenRemoteDirectory = [&](const std::string& path) { remoteShown = path; };
    Add("down.bin");
    Add("up.bin", ItemState::Queued, TransferDirection::Upload);
    ASSERT_TRUE(WaitForNames(QueueTab::Queue, {"down.bin", "up.bin"}));

    Select(QueueTab::Queue, {"down.bin"});
    PickFromMenu(QueueTab::Queue, "Open containing folder");
    EXPECT_TRUE(WaitFor([&] { return !browser.source().isEmpty(); }, kWaitMs));
    EXPECT_EQ(browser.source(), QUrl::fromLocalFile("/home/alice/in"));
    // A download must not touch the remote callback.
    EXPECT_EQ(remoteShown, "");

    Select(QueueTab::Queue, {"up.bin"});
    PickFromMenu(QueueTab::Queue, "Open containing folder");
    EXPECT_TRUE(WaitFor([&] { return !remoteShown.empty(); }, kWaitMs));
    EXPECT_EQ(remoteShown, "/pub");
    // The handler is registered for the whole process, while the browser is a local of this test.
    QDesktopServices::unsetUrlHandler("file");
}

// A click changes the button's text and reports the new state. SetPaused changes only the text:
// reporting back would return the window's own call to it.
TEST_F(QueuePaneTest, PauseTogglesItsTextAndTellsTheWindow) {
    std::vector<bool> told;
    pane_->OnPauseToggled = [&](bool paused) { told.push_back(paused); };
    auto* pause = Find<QPushButton>(pane_.get(), "pauseQueueButton");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->text(), "Pause");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Resume");
    QTest::mouseClick(pause, Qt::LeftButton);
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // Told by the window (Stop Transfer pauses too): shown, not told back.
    pane_->SetPaused(true);
    EXPECT_EQ(pause->text(), "Resume");
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(QueuePaneTest, ThePolicyMenuTellsTheWindowAndShowsTheChoice) {
    struct Row {
        QString Entry;
        OverwritePolicy Policy;
    };
    // Ask is the initial policy and comes last, so every pick, this one included, changes the
    // current choice.
    const Row rows[] = {{"Overwrite if newer", OverwritePolicy::OverwriteIfNewer},
                        {"Skip", OverwritePolicy::Skip},
                        {"Resume", OverwritePolicy::Resume},
                        {"Overwrite", OverwritePolicy::Overwrite},
                        {"Ask", OverwritePolicy::Ask}};
    auto* button = Find<QToolButton>(pane_.get(), "policyButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "When the target exists: Ask");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Entry.toStdString());
        // Empty until the callback runs, which tells "not told yet" apart from any policy value.
        std::optional<OverwritePolicy> told;
        pane_->OnPolicyChanged = [&](OverwritePolicy policy) { told = policy; };
        // Armed before the click, which opens the button's menu and may not return until that menu
        // closes.
        WhenMenuShown(row.Entry);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return told.has_value(); }, kWaitMs));
        EXPECT_EQ(*told, row.Policy);
        EXPECT_EQ(pane_->Policy(), row.Policy);
        EXPECT_EQ(button->text(), "When the target exists: " + row.Entry);
        // Exactly the chosen entry is checked, so the mark of the previous choice has to be gone.
        for (QAction* action : button->menu()->actions())
            EXPECT_EQ(action->isChecked(), action->text() == row.Entry);
    }
}

} // namespace
