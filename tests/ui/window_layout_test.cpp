// The real main window, offscreen: the layout it remembers across restarts, what it does
// with settings it cannot use, sorting by a click on a header, and its colours on a dark
// palette.

#include "app/local_files.h"
#include "app/main_form.h"
#include "dialogs/progress_window.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_view.h"
#include "platform/ui/palette_colours.h"
#include "tests/support/event_wait.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

using platform::ui::ViewStyle;
using tern::test::WaitFor;

// Runs the program's main window against temporary directories and compares what it shows before
// and after a restart. Restart() replaces the window, Look() gathers the visible layout into a
// Shown record, and two such records are compared as a whole. The tests act through real widgets:
// dragged splitter handles, clicked headers and triggered menu actions. The working directory, the
// environment and the application palette belong to the whole process, so the tests put the
// directory and the palette back themselves.
class WindowLayoutTest : public ::testing::Test {
protected:
    // The configuration path is set before a window exists, so every window of the test reads and
    // writes settings under configDir_. The starting directory is noted because choosing a local
    // directory in the window moves the whole process.
    void SetUp() override {
        ASSERT_TRUE(appDir_.isValid() && configDir_.isValid() && localDir_.isValid());
        qputenv("XDG_CONFIG_HOME", configDir_.path().toUtf8());
        startDir_ = WorkingDirectory();
    }
    // The window goes first, then the process returns to where it started. Otherwise the next test
    // would begin in a temporary directory that is deleted together with this fixture.
    void TearDown() override {
        form_.reset();
        ASSERT_EQ(::chdir(startDir_.constData()), 0);
    }

    // The explicit reset() matters: assigning the result of make_unique alone would build the new
    // window while the old one still existed, which is not what a restart does.
    void Restart() {
        form_.reset();
        form_ = std::make_unique<TForm1>(appDir_.path().toStdString());
        form_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    QString SettingsFile() const { return configDir_.path() + "/ftptern/ftptern.conf"; }

    // What a user sees of the layout, in one comparable record.
    struct Shown {
        // Only the size is recorded, not the position, so a test that cares where the window
        // stands must check that separately. The defaulted comparison takes in each member, so a
        // field added here is compared at once, but Look() has to fill it.
        QSize size;
        QList<int> body, panes, local;
        std::vector<int> remoteColumns, localColumns;
        ViewStyle remoteStyle, localStyle;
        QByteArray directory;
        // The column and direction each header sorts by.
        std::pair<int, Qt::SortOrder> remoteSort = {}, localSort = {};
        bool operator==(const Shown&) const = default;
    };
    Shown Look() const {
        // The values follow the order of Shown's members. The two empty braces stand for the
        // column widths, which the loop below fills; the sort pairs are left to their default
        // initialisers and set last.
        Shown shown{form_->size(),
                    form_->Splitter1->sizes(),
                    form_->Splitter3->sizes(),
                    form_->LocalSplitter->sizes(),
                    {},
                    {},
                    form_->FTPView->CurrentViewStyle(),
                    form_->lvLoc->CurrentViewStyle(),
                    WorkingDirectory()};
        for (int i = 0; i < 3; ++i) {
            shown.remoteColumns.push_back(form_->FTPView->ColumnWidth(i));
            shown.localColumns.push_back(form_->lvLoc->ColumnWidth(i));
        }
        shown.remoteSort = {form_->FTPView->SortColumn(), form_->FTPView->SortOrder()};
        shown.localSort = {form_->lvLoc->SortColumn(), form_->lvLoc->SortOrder()};
        return shown;
    }

    // The header is reached through the inner tree view's object name, so renaming that view
    // breaks the click and resize helpers.
    QHeaderView* Header(platform::ui::ListView* list) const {
        return list->findChild<QTreeView*>("DetailsView")->header();
    }

    void ClickHeader(platform::ui::ListView* list, int column) const {
        QHeaderView* header = Header(list);
        // Mouse events of a header go to its viewport. Five pixels in from the section's left edge
        // keeps the click off the border, where a press would start a resize instead of a sort.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, 5));
    }

    // A user's drag of a splitter's handle.
    static void DragHandle(QSplitter* splitter, int by) {
        // QSplitter's handle 0 is always hidden; handle 1 is the one between the first two panes.
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint from = handle->rect().center();
        const QPoint to =
            from + (splitter->orientation() == Qt::Horizontal ? QPoint(by, 0) : QPoint(0, by));
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        // The move is built by hand so that it reports the left button as held. QSplitterHandle
        // ignores moves without it, and the drag would have no effect.
        QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    }

    // Declared before form_, the directories outlive the window even if TearDown() never reset it,
    // since members are destroyed in reverse order.
    QTemporaryDir appDir_, configDir_, localDir_;
    QByteArray startDir_;
    std::unique_ptr<TForm1> form_;
};

// Changes each part of the layout away from its first-start value, closes the window, and expects
// a new one to look the same.
TEST_F(WindowLayoutTest, IsAsItWasLeftAfterARestart) {
    Restart();
    const Shown firstStart = Look();
    EXPECT_EQ(firstStart.remoteStyle, ViewStyle::List);
    EXPECT_EQ(firstStart.localStyle, ViewStyle::SmallIcons);

    form_->resize(1100, 760);
    // The drags below need the final size, because a later resize would share out the splitter
    // panes again.
    ASSERT_TRUE(WaitFor([&] { return form_->width() == 1100; }, 2000));
    DragHandle(form_->Splitter3, -120);
    DragHandle(form_->Splitter1, -70); // a taller log
    DragHandle(form_->LocalSplitter, 40);
    Header(form_->FTPView)->resizeSection(0, 260);
    Header(form_->lvLoc)->resizeSection(1, 140);
    // Both lists must be in details before their headers can be clicked.
    form_->LocalViewStyleItems[3]->trigger();  // the local files in details
    form_->RemoteViewStyleItems[3]->trigger(); // the server list in details
    ClickHeader(form_->lvLoc, 2);              // by date
    // The server list already sorts by name, so one click on column 0 turns the direction round.
    ClickHeader(form_->FTPView, 0);            // by name, the other way
    // Leaving details last means that the sort order has to survive a restart into a view without
    // a header.
    form_->RemoteViewStyleItems[0]->trigger(); // the server list in large icons
    ASSERT_TRUE(form_->dlbx->SetDirectory(localDir_.path()));
    const Shown left = Look();
    // Guards the comparison at the end: if the steps above had changed nothing, a window that
    // remembers nothing would pass too.
    ASSERT_NE(left, firstStart);
    ASSERT_TRUE(form_->close());

    // Back to the start, so that the new window can learn the local directory only from its
    // settings.
    ASSERT_EQ(::chdir(startDir_.constData()), 0);
    Restart();
    EXPECT_EQ(Look(), left);
    // Columns the user did not size still follow their content.
    EXPECT_EQ(form_->FTPView->UserColumnWidth(1), 0);
}

TEST_F(WindowLayoutTest, SettingsItCannotUseLeaveTheFirstStartsLayout) {
    Restart();
    const Shown firstStart = Look();
    form_.reset();

    // A genuine geometry record for a place beyond any usual screen. It can be decoded, unlike the
    // garbage bytes of the first case, so it tests the position and not the format.
    QWidget faraway;
    faraway.setGeometry(50000, 50000, 800, 600);
    const QByteArray offScreen = faraway.saveGeometry();
    struct Value {
        const char* key;
        QVariant value;
    };
    // The values fail in different ways: not a number, too many or too few numbers, or out of
    // range. The server sort "0, 2", for example, names a real column, but Qt's sort orders are
    // only 0 and 1.
    const std::vector<std::vector<Value>> cases = {
        {{"Window/Geometry", QByteArray("\x01\xd9\xd0\xcb garbage", 12)},
         {"Window/LogSplitter", "-5, 80"},
         {"Window/PaneSplitter", "0, 0"},
         {"Window/LocalSplitter", "133, 100, 7"},
         {"RemoteList/ColumnWidths", "-40, abc, 99999"},
         {"LocalList/ColumnWidths", "3"},
         {"RemoteList/ServersViewStyle", "7"},
         {"LocalList/ViewStyle", "details"},
         {"LocalList/Directory", "/no/such/directory"},
         {"LocalList/Sort", "3, 0"},
         {"RemoteList/ServersSort", "0, 2"}},
        {{"Window/Geometry", offScreen},
         {"Window/LogSplitter", "many"},
         {"LocalList/ViewStyle", -1},
         {"LocalList/Directory", "relative/path"},
         {"LocalList/Sort", "by date"},
         {"RemoteList/ServersSort", "1"}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        // Starts each case from an empty file. Otherwise the first case's "Window/LocalSplitter",
        // which the second does not set, would still be there.
        QFile::remove(SettingsFile());
        {
            // The inner block ends the QSettings object's life, which writes the file before the
            // window reads it.
            QSettings settings(SettingsFile(), QSettings::IniFormat);
            for (const Value& value : cases[c])
                settings.setValue(value.key, value.value);
        }
        // Shown includes the working directory, so each case must start where the first window
        // did.
        ASSERT_EQ(::chdir(startDir_.constData()), 0);
        Restart();
        const Shown shown = Look();
        EXPECT_EQ(shown, firstStart) << c;
        // Equal sizes say nothing about position, so the window's frame must also overlap at least
        // one screen.
        bool onAScreen = false;
        for (const QScreen* screen : QGuiApplication::screens())
            onAScreen = onAScreen || screen->availableGeometry().intersects(form_->frameGeometry());
        EXPECT_TRUE(onAScreen) << c;
    }
}

TEST_F(WindowLayoutTest, HeaderClicksSortSizesAsNumbersWithDirectoriesFirst) {
    QDir dir(localDir_.path());
    ASSERT_TRUE(dir.mkdir("b_dir") && dir.mkdir("A_dir"));
    // As text, "10" would come before "9". Cut to signed 32 bits, Middle would turn negative and
    // huge would become 1073741824, so the large sizes also catch a comparison that is too narrow.
    const std::pair<const char*, qint64> files[] = {
        {"nine", 9}, {"ten", 10}, {"huge", 5LL << 30}, {"Middle", 2684354560}};
    for (const auto& [name, size] : files) {
        QFile file(dir.filePath(name));
        // Setting the length writes no data, so on file systems with sparse files the gigabytes
        // take up no space.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size)) << name;
    }
    // With no saved directory, the window lists the current one, so the change must come before
    // Restart().
    ASSERT_EQ(::chdir(localDir_.path().toLocal8Bit().constData()), 0);
    Restart();
    platform::ui::ListView* list = form_->lvLoc;
    form_->LocalViewStyleItems[3]->trigger();
    auto names = [list] {
        QStringList shown;
        for (int i = 0; i < list->Count(); ++i)
            shown << list->Caption(i);
        return shown;
    };
    // At the start, by name.
    EXPECT_EQ(names(), (QStringList{"A_dir", "b_dir", "huge", "Middle", "nine", "ten"}));

    QHeaderView* header = Header(list);
    auto click = [&](int column) { ClickHeader(list, column); };
    struct Step {
        int column;
        Qt::SortOrder indicator;
        QStringList expected;
    };
    // The steps build on each other: a new column starts ascending and a second click reverses it.
    // Directories lead in both directions. Reversing the sizes leaves A_dir before b_dir, and only
    // the descending name order swaps them.
    const Step steps[] = {
        {1, Qt::AscendingOrder, {"A_dir", "b_dir", "nine", "ten", "Middle", "huge"}},
        {1, Qt::DescendingOrder, {"A_dir", "b_dir", "huge", "Middle", "ten", "nine"}},
        {0, Qt::AscendingOrder, {"A_dir", "b_dir", "huge", "Middle", "nine", "ten"}},
        {0, Qt::DescendingOrder, {"b_dir", "A_dir", "ten", "nine", "Middle", "huge"}},
    };
    for (const Step& step : steps) {
        click(step.column);
        EXPECT_EQ(header->sortIndicatorSection(), step.column);
        EXPECT_EQ(header->sortIndicatorOrder(), step.indicator);
        EXPECT_EQ(names(), step.expected) << step.column;
    }
    // A refresh keeps the order the header shows.
    form_->RefreshLocalFiles();
    EXPECT_EQ(names(), steps[3].expected);

    const int huge = static_cast<int>(names().indexOf("huge"));
    // Row numbers of the model match those of Count() and Caption(), so the position found in
    // names() can be used directly; column 1 is the size.
    const QModelIndex size = list->ActiveView()->model()->index(huge, 1);
    EXPECT_EQ(size.data(Qt::ToolTipRole).toString(), "5.00 GiB (5368709120 bytes)");
    // The size column is wide enough for its longest figure.
    EXPECT_GE(list->ColumnWidth(1), list->fontMetrics().horizontalAdvance("5368709120"));
}

// The strongest contrast between any pixel of the widget and its background there.
double BestContrast(QWidget* widget, const QColor& background) {
    // The strongest pixel counts, not an average, because smoothed glyph edges are blends of text
    // and background. A blank widget stays near 1, the lowest possible ratio.
    const QImage image = widget->grab().toImage();
    double best = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, platform::ui::ContrastRatio(image.pixelColor(x, y), background));
    return best;
}

TEST_F(WindowLayoutTest, EmphasisAndPanelsStayReadableOnADarkPalette) {
    Restart();
    const QPalette light = QApplication::palette();
    // Made after the window and destroyed at the end of the test, before TearDown() deletes its
    // parent.
    TProgress progress(form_.get());
    // Read afresh at each call, since the colour has to follow the palette.
    auto title = [&progress] { return progress.GroupBox1->palette().color(QPalette::WindowText); };
    // This navy on the dark window colour below would reach only about 1.3 to 1 by the usual WCAG
    // formula, so a fixed colour could not pass.
    ASSERT_EQ(title(), QColor(0, 0, 128));

    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(49, 54, 59));
    dark.setColor(QPalette::WindowText, QColor(239, 240, 241));
    dark.setColor(QPalette::Base, QColor(35, 38, 41));
    dark.setColor(QPalette::Text, QColor(239, 240, 241));
    dark.setColor(QPalette::Button, QColor(49, 54, 59));
    dark.setColor(QPalette::ButtonText, QColor(239, 240, 241));
    dark.setColor(QPalette::Mid, QColor(70, 75, 80));
    // Applies to the whole application. Only EXPECT_ checks stand between here and the return to
    // the light palette, so a failed one does not leave later tests in the dark.
    QApplication::setPalette(dark);
    QApplication::processEvents();

    const QColor window = dark.color(QPalette::Window);
    EXPECT_GE(BestContrast(form_->ProductLabel, window), 4.5);
    EXPECT_GE(BestContrast(form_->ConnectBtn, dark.color(QPalette::Button)), 4.5);
    EXPECT_GE(platform::ui::ContrastRatio(title(), window), 4.5);
    form_->Log->setPlainText("226 Transfer complete.");
    QWidget* log = form_->Log->viewport();
    // The log's background is sampled from its own picture near the top right corner, away from
    // the short line of text, so the check holds whatever background the log paints.
    const QColor logBackground = log->grab().toImage().pixelColor(log->width() - 2, 2);
    EXPECT_GE(BestContrast(log, logBackground), 4.5);

    // And back, as on a desktop switching themes while the program runs.
    QApplication::setPalette(light);
    QApplication::processEvents();
    EXPECT_EQ(title(), QColor(0, 0, 128));
    EXPECT_GE(BestContrast(form_->ProductLabel, light.color(QPalette::Window)), 4.5);
}

} // namespace
