// The progress window, fed the way the main window feeds it: StartFile, UpdateProgress per
// block, FileDone; checked by what it shows.

#include "dialogs/confirm_box.h"
#include "dialogs/input_form.h"
#include "dialogs/overwrite_prompt.h"
#include "dialogs/progress_window.h"
#include "dialogs/query_box.h"
#include "platform/ui/message_boxes.h"
#include "tests/support/event_wait.h"
#include "tests/ui/modal_answers.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Drives a real TProgress and reads back its labels, bar, caption, animation frame and painted
// strip. A file's life is StartFile, any number of UpdateProgress calls with that file's running
// bytes and milliseconds, then FileDone, which folds them into DoneBytes and DoneMs for the
// totals. UpdateProgress only stores figures and steps the animation; the labels follow on the
// window's own pace, or at once through ShowLatest. The figure tests work on a window that is
// never shown, while the later ones show it to check focus, Cancel and the questions that open
// above it.
constexpr std::int64_t kGiB = std::int64_t(1) << 30;
// The 1 is widened before the shift, because shifting a plain int by 40 is undefined.
constexpr std::int64_t kTiB = std::int64_t(1) << 40;

// One block reported and shown at once.
void Feed(TProgress& progress, std::int64_t bytes, std::int64_t ms) {
    // The figures are running values for the current file, not increments. ShowLatest then writes
    // them out, so a test can read the labels without waiting for the window's own refresh.
    progress.UpdateProgress(bytes, ms);
    progress.ShowLatest();
}

// Hours are padded with a space to two places and grow beyond that, so 360000 seconds give
// "100:00:00". A negative time reads as zero.
TEST(ProgressFiguresTest, TimeText) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{0, " 0:00:00"},     {65, " 0:01:05"},          {3599, " 0:59:59"},
                 {36000, "10:00:00"}, {3600 * 100, "100:00:00"}, {-5, " 0:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(TProgress::TimeText(c.seconds), c.text) << c.seconds;
}

TEST(ProgressFiguresTest, TransferRate) {
    const struct {
        std::int64_t bytes, ms;
        const char* text;
    } cases[] = {
        {0, 0, "???"},
        {12800, 999, "???"}, // the first second has no rate yet
        {12800, 1000, "12.5 K/sec"},
        {1024, 1000, "1.0 K/sec"},
        {1023, 1000, "1023 bytes/sec"},
        {500, 1000, "500 bytes/sec"},
        {103, 1000, "103 bytes/sec"},
        {102, 1000, "???"},
        {2000, 2000, "1000 bytes/sec"},
    };
    // A new window per case keeps the totals of one case out of the rate of the next.
    for (const auto& c : cases) {
        TProgress progress;
        progress.StartFile("f", 0, false);
        Feed(progress, c.bytes, c.ms);
        EXPECT_EQ(progress.TransferRateLbl->text(), c.text) << c.bytes << " bytes in " << c.ms;
    }
}

// The estimate is the bytes left times the whole seconds spent, divided by the bytes done: 750 *
// 10 / 250 = 30. At 10999 ms the seconds still count as 10; unrounded time would give 32. More
// bytes than the size gives zero, not a negative time, and with no bytes or no size the label
// stays empty.
TEST(ProgressFiguresTest, TimeLeft) {
    const struct {
        std::int64_t size, bytes, ms;
        const char* text;
    } cases[] = {
        {1000, 250, 10000, " 0:00:30"},
        {1000, 250, 10999, " 0:00:30"}, // whole seconds only
        {1000, 1000, 9000, " 0:00:00"},
        {1000, 2000, 10000, " 0:00:00"}, // the file grew while it was sent
        {1000, 0, 5000, ""},             // nothing to estimate from yet
        {0, 500, 5000, ""},              // no size announced
    };
    for (const auto& c : cases) {
        TProgress progress;
        progress.StartFile("f", c.size, false);
        Feed(progress, c.bytes, c.ms);
        EXPECT_EQ(progress.TimeLeftLbl->text(), c.text)
            << c.bytes << " of " << c.size << " in " << c.ms;
    }
}

// 4 GiB is 2^32, which becomes 0 when cut to 32 bits, so byte counts have to stay 64 bits wide up
// to the labels. Figures are cut, not rounded: one byte short of 5 GiB is still 99 percent and
// 104857.5 K/sec, and only the full size gives 100 and 104857.6. A file that outgrows its size
// stays at 100 percent.
TEST(ProgressFiguresTest, LargeFilesShowTheirTrueFigures) {
    const struct {
        std::int64_t size, bytes, ms;
        int percent;
        const char* timeLeft;
        const char* rate;
    } cases[] = {
        {5 * kGiB, 0, 0, 0, "", "???"},
        {5 * kGiB, kGiB, 10000, 20, " 0:00:40", "104857.6 K/sec"},
        {5 * kGiB, 4 * kGiB, 40000, 80, " 0:00:10", "104857.6 K/sec"}, // 0 in 32 bits
        {5 * kGiB, 5 * kGiB - 1, 50000, 99, " 0:00:00", "104857.5 K/sec"},
        {5 * kGiB, 5 * kGiB, 50000, 100, " 0:00:00", "104857.6 K/sec"},
        {5 * kGiB, 6 * kGiB, 60000, 100, " 0:00:00", "104857.6 K/sec"},
        {kTiB, kTiB / 2, 3600000, 50, " 1:00:00", "149130.8 K/sec"},
        {kTiB, kTiB - 1, 7200000, 99, " 0:00:00", "149130.8 K/sec"},
    };
    for (const auto& c : cases) {
        // Names the failing case, since the five checks below don't print it themselves.
        SCOPED_TRACE(testing::Message() << c.bytes << " of " << c.size);
        TProgress progress;
        progress.StartFile("big.iso", c.size, false);
        Feed(progress, c.bytes, c.ms);
        EXPECT_EQ(progress.ProgressBar->value(), c.percent);
        EXPECT_EQ(progress.TransferLbl->text(), QString::number(c.bytes));
        EXPECT_EQ(progress.TotTransferLbl->text(), QString::number(c.bytes));
        EXPECT_EQ(progress.TimeLeftLbl->text(), c.timeLeft);
        EXPECT_EQ(progress.TransferRateLbl->text(), c.rate);
    }
}

// FileDone clears the figures of the file but keeps the totals, and the next file counts on from
// them.
TEST(ProgressFiguresTest, TotalsRunOnAcrossFilesAndAnEmptyFileAddsNothing) {
    TProgress progress;
    progress.StartFile("/d/one", 1000, true);
    Feed(progress, 1000, 2500);
    progress.FileDone();
    EXPECT_EQ(progress.ProgressBar->value(), 0);
    EXPECT_EQ(progress.TransferLbl->text(), "0");
    EXPECT_EQ(progress.TotTransferLbl->text(), "1000");

    // No UpdateProgress comes for an empty file, so FileDone must not add the 1000 bytes and 2500
    // ms of the file before it a second time.
    progress.StartFile("/d/empty", 0, true);
    progress.FileDone();
    EXPECT_EQ(progress.DoneBytes, 1000);
    EXPECT_EQ(progress.DoneMs, 2500);

    progress.StartFile("/d/two", 3000, true);
    EXPECT_EQ(progress.ProgressBar->value(), 0);
    // The file's own figures start afresh: 1500 of 3000 bytes in one second leave one more second.
    Feed(progress, 1500, 1000);
    EXPECT_EQ(progress.TransferLbl->text(), "1500");
    EXPECT_EQ(progress.TimeLbl->text(), " 0:00:01");
    EXPECT_EQ(progress.TimeLeftLbl->text(), " 0:00:01");
    EXPECT_EQ(progress.ProgressBar->value(), 50);
    // Totals add the finished file: 1000 + 1500 bytes and 2500 + 1000 ms, shown as 3 whole
    // seconds. The rate comes from these totals, 2500 / 3 = 833, not from the 1500 bytes a second
    // of the current file.
    EXPECT_EQ(progress.TotTransferLbl->text(), "2500");
    EXPECT_EQ(progress.TotTimeLbl->text(), " 0:00:03");
    EXPECT_EQ(progress.TransferRateLbl->text(), "833 bytes/sec");
}

// No event loop runs during the 5000 calls, so the label still reads "0" after them. Once WaitFor
// lets events run, the window shows the last block, 5000 * 100 = 500000 bytes at 5000 ms, without
// any call to ShowLatest.
TEST(ProgressFiguresTest, BlocksAreShownAtItsOwnPaceAndTheLatestWins) {
    TProgress progress;
    progress.StartFile("f", 1000000, false);
    for (int i = 1; i <= 5000; ++i)
        progress.UpdateProgress(i * 100, i);
    EXPECT_EQ(progress.TransferLbl->text(), "0") << "a block only stores its figures";
    EXPECT_TRUE(
        tern::test::WaitFor([&] { return progress.TransferLbl->text() == "500000"; }, 2000));
    EXPECT_EQ(progress.ProgressBar->value(), 50);
    EXPECT_EQ(progress.TimeLbl->text(), " 0:00:05");
}

// The caption takes the part of the path after the last slash, spaces included, and the size in
// plain bytes. "Sending" is padded to the width of "Receiving", so the name starts at the same
// place in both directions.
TEST(ProgressWindowTest, Caption) {
    TProgress progress;
    EXPECT_EQ(progress.windowTitle(), "Progress");
    const struct {
        const char* name;
        std::int64_t size;
        bool sending;
        const char* caption;
    } cases[] = {
        {"/home/me/out/report.pdf", 1234, true, "Sending   report.pdf (1234 bytes)"},
        {"/pub/a b.txt", 0, false, "Receiving a b.txt (0 bytes)"},
        {"plain", 5 * kGiB, false, "Receiving plain (5368709120 bytes)"},
    };
    for (const auto& c : cases) {
        progress.StartFile(c.name, c.size, c.sending);
        EXPECT_EQ(progress.windowTitle(), c.caption);
    }
}

// Collects the frame after each block. UpdateProgress itself moves the picture, so no ShowLatest
// is needed, and the byte and time values don't matter here.
std::vector<int> Frames(TProgress& progress, int blocks) {
    std::vector<int> frames;
    for (int i = 0; i < blocks; ++i) {
        progress.UpdateProgress(i, i);
        frames.push_back(progress.AnimFrame);
    }
    return frames;
}

// Sending counts up through frames 0 to 19 and receiving counts down through 20 to 0, so 22 blocks
// take either one past its wrap. StartFile leaves the frame where it was: after the 22 received
// blocks it is 20, and the next upload has to wrap from there to 0.
TEST(ProgressWindowTest, PictureMovesWithTheData) {
    TProgress sending;
    sending.StartFile("f", 100, true);
    EXPECT_EQ(Frames(sending, 22), std::vector<int>({1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11,
                                                     12, 13, 14, 15, 16, 17, 18, 19, 0, 1,  2}));
    TProgress receiving;
    receiving.StartFile("f", 100, false);
    EXPECT_EQ(Frames(receiving, 22),
              std::vector<int>(
                  {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 20}));
    // An upload after a download starts from frame 20, which sending never reaches.
    receiving.StartFile("g", 100, true);
    EXPECT_EQ(Frames(receiving, 2), std::vector<int>({0, 1}));
}

// Where the strip shows something other than its background.
QRect PaintedArea(TProgress& progress) {
    // The result is the bounding box of all pixels that differ from the window colour, so a
    // picture left over from another frame would widen it and fail the comparison.
    const QImage strip = progress.PaintBox1->grab().toImage();
    const QRgb background = progress.palette().window().color().rgb();
    QRect area;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) != background) area |= QRect(x, y, 1, 1);
    return area;
}

// A frame moves the document 12 pixels to the right, and its height runs through 11, 0, 11, 22
// every four frames. Frame 7 is thus at x = 84 and, as 7 % 4 = 3, at y = 22.
TEST(ProgressWindowTest, DocumentIsDrawnOnceAtItsFramesPlace) {
    TProgress progress;
    ASSERT_EQ(progress.PaintBox1->size(), QSize(248, 45));
    const QSize document = progress.BMP->pixmap().deviceIndependentSize().toSize();
    ASSERT_EQ(document, QSize(17, 22));
    const struct {
        int frame, x, y;
    } cases[] = {{0, 0, 11}, {1, 12, 0},  {2, 24, 11},   {3, 36, 22},
                 {5, 60, 0}, {7, 84, 22}, {19, 228, 22}, {20, 240, 11}};
    for (const auto& c : cases) {
        progress.AnimFrame = c.frame;
        // Clipped to the strip: at frame 20 the document starts at x = 240 of 248, so only 8 of
        // its 17 columns show.
        const QRect expected = QRect(QPoint(c.x, c.y), document) & progress.PaintBox1->rect();
        EXPECT_EQ(PaintedArea(progress), expected) << "frame " << c.frame;
    }
}

// A click on Cancel calls OnCancel with the window as sender and leaves the window open; ending
// the transfer is up to the handler.
TEST(ProgressWindowTest, CancelOnlyReportsAndTheKeyboardNeverReachesIt) {
    TProgress progress;
    std::vector<QObject*> senders;
    progress.OnCancel = [&](QObject* sender) { senders.push_back(sender); };
    // Leftovers from an earlier run, set by hand, which showing the window must clear.
    progress.DoneBytes = 99;
    progress.DoneMs = 99;
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    EXPECT_EQ(progress.DoneBytes, 0) << "a new window counts from zero";
    EXPECT_EQ(progress.DoneMs, 0);
    EXPECT_EQ(progress.frameGeometry().center(), progress.screen()->availableGeometry().center());

    QTest::mouseClick(progress.CancelBtn, Qt::LeftButton);
    EXPECT_EQ(senders, std::vector<QObject*>{&progress});
    EXPECT_TRUE(progress.isVisible());

    // Key focus can only be judged in an active window. Tab is tried several times, because a
    // single step could land on some other widget first.
    progress.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&progress));
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&progress, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), progress.CancelBtn);
    }
    // Space would press a button that has the focus. The count below stays at the one mouse click.
    QTest::keyClick(&progress, Qt::Key_Space);
    QTest::keyClick(&progress, Qt::Key_Escape);
    EXPECT_EQ(senders.size(), 1u) << "no key cancels the transfer";
    EXPECT_TRUE(progress.isVisible()) << "Esc must not hide a running transfer";
}

// A question asked while the progress window (always on top) shows: above it, with the
// keyboard focus, or the user sees a stuck transfer and no question. Without it a question
// stays an ordinary window, and a form kept for later is not left on top.
TEST(ProgressWindowTest, QuestionsOpenAboveItWithTheFocus) {
    // Lives outside the loop, so the same form is asked with the progress window shown and then
    // without it; a flag kept from the first pass would show up in the second.
    TInputForm form;
    const struct {
        const char* name;
        std::function<void()> ask;
    } questions[] = {
        {"question", [] { platform::ui::QuestionBox(nullptr, "Stop it and exit?"); }},
        {"confirmation", [] { ConfirmBox("Are you sure you want to remove d ?"); }},
        {"error", [] { platform::ui::ShowMessage(nullptr, "Error writing to x"); }},
        {"query",
         [] {
             QString value = "x";
             QueryBox("Change Directory", "", value);
         }},
        {"input form",
         [&form] { form.Ask("Create Directory", "Enter new directory name", {}, false); }},
        {"overwrite",
         [] {
             QString path = "/tmp/x";
             AskOverwrite(path);
         }},
    };
    // The second pass still creates a TProgress but doesn't show it: only a visible one may raise
    // the questions.
    for (bool progressShown : {true, false}) {
        TProgress progress;
        if (progressShown) {
            progress.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
        }
        for (const auto& question : questions) {
            SCOPED_TRACE(std::string(question.name) + (progressShown ? ", progress shown" : ""));
            // Both are read while the dialog is open, as they mean nothing once it has closed. If
            // no dialog came up, focused would stay false and the test would fail.
            bool onTop = false, focused = false;
            tern::test::RunModal<QDialog>(
                [&] {
                    question.ask();
                    return 0;
                },
                [&](QDialog* dialog) {
                    onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                    focused = QApplication::activeWindow() == dialog &&
                              dialog->isAncestorOf(QApplication::focusWidget());
                    dialog->reject();
                });
            EXPECT_EQ(onTop, progressShown);
            EXPECT_TRUE(focused);
        }
        EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }
}

} // namespace
