// The overwrite prompt, driven as a user drives it: AskOverwrite opens it modally and a timer
// answers it with real clicks and key presses, the "Save as" box included.

#include "dialogs/overwrite_prompt.h"
#include "tests/ui/modal_answers.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

namespace {

using tern::test::Find;
using tern::test::RunModal;
using tern::test::WhenShown;

// Looks through the application's windows instead of keeping a pointer to the dialog.
// topLevelWidgets lists hidden windows as well, and a dialog that has a parent is still a window,
// so a prompt that was closed but not destroyed is found too.
bool AnyPromptLeft() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (dynamic_cast<TFReWrite*>(window)) return true;
    return false;
}

// Asks about path while answer() plays the user; every question must leave no dialog behind.
int Ask(QString& path, std::function<void(TFReWrite*)> answer, QWidget* parent = nullptr) {
    // The answer has to be armed first, because AskOverwrite does not return until the dialog is
    // answered; the timer then fires inside its modal loop. Setting the flag straight after the
    // call lets a timer still polling report a dialog that never opened.
    auto finished = WhenShown<TFReWrite>(std::move(answer));
    const int result = AskOverwrite(path, parent);
    *finished = true;
    EXPECT_FALSE(AnyPromptLeft()) << "the dialog outlived its question";
    return result;
}

// Moves the focus with Tab from where the dialog opened until it reaches the named control.
QWidget* TabTo(const char* name) {
    // The dialog has seven Tab stops. Eight looks with a Tab after each cover the opening control
    // and one full round, so the search ends even when the name is not in the ring. From BitBtn1,
    // for example, BitBtn6 is found on the seventh look, after six Tabs.
    for (int i = 0; i < 8; ++i) {
        // Read again in each round, since the Tab just sent has moved the focus. With no focused
        // widget the walk stops and ends in the failure below.
        QWidget* focus = QApplication::focusWidget();
        if (!focus) break;
        if (focus->objectName() == QLatin1String(name)) return focus;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // Marks the test failed but does not leave it, so callers check the returned pointer before
    // sending a key. The dialog then stays unanswered until the check in WhenShown rejects it
    // after three seconds.
    ADD_FAILURE() << "Tab does not reach " << name;
    return nullptr;
}

// The path most questions start from. Tests hand AskOverwrite a copy and compare it with this
// afterwards, which shows whether an answer changed the caller's string.
const QString kPath = QStringLiteral("/home/alice/reports/2024 summary.txt");

// ---------------------------------------------------------------------------------------
// The six buttons, and the other ways of closing.

enum class Press { Mouse, Space, Return, KeypadEnter };

// The result becomes part of a test name, where GoogleTest takes letters and digits and wants no
// duplicates. A new way of pressing therefore needs its own word here.
std::string Name(Press press) {
    switch (press) {
    case Press::Mouse:
        return "Mouse";
    case Press::Space:
        return "Space";
    case Press::Return:
        return "Return";
    case Press::KeypadEnter:
        return "KeypadEnter";
    }
    // Reached by a value outside the enumeration. Leaving out a default case lets the compiler
    // warn when an enumerator is added without a name.
    return {};
}

// Pairs a button's object name with the code AskOverwrite must return for it. The pointer is not
// owned, so it has to refer to a string literal or something else that outlives the tests.
struct ButtonCase {
    const char* button;
    int code;
};

// GoogleTest finds this overload through the namespace of the argument's type, so it must stay in
// the same namespace as ButtonCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const ButtonCase& c, std::ostream* out) {
    *out << c.button;
}

void PrintTo(Press press, std::ostream* out) {
    *out << Name(press);
}

class OverwriteButtons : public ::testing::TestWithParam<std::tuple<ButtonCase, Press>> {};

// Sends one press to one button and checks that the code comes back unmixed with its neighbours'.
// The lambda can capture locals by reference because Ask blocks until the answer has been played.
TEST_P(OverwriteButtons, EachAnswersItsOwnCodeAndKeepsThePath) {
    const auto [c, press] = GetParam();
    QString path = kPath;
    const int answer = Ask(path, [&](TFReWrite* form) {
        std::shared_ptr<bool> saveAsDone;
        // The "Save as" button opens a second modal loop inside its own click or key press, so
        // that call does not return until the box closes. Its answer must be waiting before the
        // button is pressed.
        if (c.code == kSaveAs) {
            // Confirms the "Save as" box as it opened.
            saveAsDone = WhenShown<QInputDialog>([](QInputDialog* box) {
                if (auto* edit = box->findChild<QLineEdit*>())
                    QTest::keyClick(edit, Qt::Key_Return);
            });
        }
        // The mouse needs no focus and goes straight to the button. The keyboard cases walk there
        // with Tab instead, which also proves that the button can be reached without a mouse.
        if (press == Press::Mouse) {
            if (auto* button = Find<QPushButton>(form, c.button))
                QTest::mouseClick(button, Qt::LeftButton);
        } else if (QWidget* button = TabTo(c.button)) {
            switch (press) {
            case Press::Space:
                QTest::keyClick(button, Qt::Key_Space);
                break;
            case Press::Return:
                QTest::keyClick(button, Qt::Key_Return);
                break;
            default:
                // This is KeypadEnter, the one value left, as Mouse was handled above. Qt reports
                // the keypad's key as Key_Enter with the keypad modifier, distinct from
                // Key_Return, so a dialog could handle one and miss the other.
                QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
                break;
            }
        }
        // The pointer is set for the "Save as" button alone and is null for the other five, hence
        // the test before writing through it.
        if (saveAsDone) *saveAsDone = true;
    });
    EXPECT_EQ(answer, c.code);
    // Holds for "Save as" too: the box opens with the old path and is confirmed untouched, so the
    // path it hands back is the same one.
    EXPECT_EQ(path, kPath);
}

// Six buttons by four ways of pressing make 24 tests. Each is named by joining the two parts, for
// example BitBtn6Mouse or BitBtn4KeypadEnter.
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteButtons,
    ::testing::Combine(
        ::testing::Values(ButtonCase{"BitBtn6", kResume}, ButtonCase{"BitBtn1", kOverwrite},
                          ButtonCase{"BitBtn2", kOverwriteAll}, ButtonCase{"BitBtn3", kSkip},
                          ButtonCase{"BitBtn5", kSaveAs}, ButtonCase{"BitBtn4", kCancelTransfer}),
        ::testing::Values(Press::Mouse, Press::Space, Press::Return, Press::KeypadEnter)),
    [](const auto& info) {
        return std::get<0>(info.param).button + Name(std::get<1>(info.param));
    });

// Escape is tried twice because a key goes first to the focused widget. From the text box it must
// still get through to the dialog, just as it does from a button.
enum class Dismiss { Escape, EscapeInTheText, Window };

std::string Name(Dismiss dismiss) {
    switch (dismiss) {
    case Dismiss::Escape:
        return "Escape";
    case Dismiss::EscapeInTheText:
        return "EscapeInTheText";
    case Dismiss::Window:
        return "Window";
    }
    return {};
}

void PrintTo(Dismiss dismiss, std::ostream* out) {
    *out << Name(dismiss);
}

class OverwriteDismissal : public ::testing::TestWithParam<Dismiss> {};

// Leaving without choosing a button must give the same code as BitBtn4, so a caller has no further
// result to handle, and the path must come back as it went in.
TEST_P(OverwriteDismissal, CountsAsCancel) {
    QString path = kPath;
    const int answer = Ask(path, [](TFReWrite* form) {
        switch (GetParam()) {
        case Dismiss::Escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Dismiss::EscapeInTheText:
            if (QWidget* text = TabTo("re1")) QTest::keyClick(text, Qt::Key_Escape);
            break;
        case Dismiss::Window:
            // Sends the dialog a close event, as the title bar's close button does, and so takes a
            // different way out than the Escape key.
            form->close();
            break;
        }
    });
    EXPECT_EQ(answer, kCancelTransfer);
    EXPECT_EQ(path, kPath);
}

INSTANTIATE_TEST_SUITE_P(Ways, OverwriteDismissal,
                         ::testing::Values(Dismiss::Escape, Dismiss::EscapeInTheText,
                                           Dismiss::Window),
                         [](const auto& info) { return Name(info.param); });

TEST(OverwritePromptTest, AParentGoneDuringTheQuestionCancels) {
    // Created on the heap with no other owner, because the answer deletes it while AskOverwrite is
    // still blocked. A widget on the stack would be destroyed a second time at the end of the
    // test.
    auto* parent = new QWidget;
    QString path = kPath;
    const int answer = Ask(
        path, [parent](TFReWrite*) { delete parent; }, parent);
    // The call has to come back even though its parent vanished under it, and to report a cancel
    // instead of some unset result.
    EXPECT_EQ(answer, kCancelTransfer);
    EXPECT_EQ(path, kPath);
}

// ---------------------------------------------------------------------------------------
// What the dialog shows, and the keyboard.

TEST(OverwritePromptTest, OpensOnOverwriteWithThePathAsPlainText) {
    // Contains tags and an entity on purpose. If the text were taken as HTML, the tags would
    // vanish and the entity would turn into a bare ampersand, and the comparison with the path
    // below would fail.
    QString path = QStringLiteral("/pub/<b>x</b> &amp; more");
    Ask(path, [&](TFReWrite* form) {
        EXPECT_EQ(form->windowTitle(), "Warning");
        auto* text = Find<QPlainTextEdit>(form, "re1");
        // A failed ASSERT returns from this lambda, not from the test, and leaves the dialog open.
        // WhenShown then closes it after three seconds, so the blocked call still ends.
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isReadOnly());
        // Blocks are paragraphs, not wrapped screen lines: one for the message and one for the
        // path, however often the path wraps.
        EXPECT_EQ(text->document()->blockCount(), 2);
        EXPECT_EQ(text->toPlainText(), "File is already exist !\n" + path);
        auto* label = Find<QLabel>(form, "Label1");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Rewrite the file ?");

        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "BitBtn1");
        // Both flags matter. In a QDialog a push button is autoDefault unless told otherwise, and
        // such a button becomes the default when it gets the focus, so that Return would press it.
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
            EXPECT_FALSE(button->autoDefault()) << button->objectName().toStdString();
        }
        // With no default button, Return away from the buttons answers nothing.
        text->setFocus();
        QTest::keyClick(text, Qt::Key_Return);
        EXPECT_TRUE(form->isVisible());
        // The Return above answered nothing, so the dialog still needs a real answer to end the
        // modal loop.
        QTest::mouseClick(Find<QPushButton>(form, "BitBtn3"), Qt::LeftButton);
    });
}

// What an earlier download left is named with its size, beside the existing text where
// the target is there too, and Resume is where Return answers.
TEST(OverwritePromptTest, APartFileIsNamedWithItsSizeAndResumeHasTheFocus) {
    struct Row {
        bool TargetExists;
        QString Text;
    };
    // The size is the same in both rows: 1536 / 1024 gives 1.50 KiB, with the exact count in
    // brackets. What differs is whether the part file opens the text or follows the message about
    // an existing target.
    const Row rows[] = {
        {false, "Part received before: f.filepart, 1.50 KiB (1536 bytes)\n" + kPath},
        {true, "File is already exist !\n" + kPath +
                   "\nResume continues f.filepart, 1.50 KiB (1536 bytes)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.TargetExists);
        QString path = kPath;
        // Uses RunModal directly because the question takes a third argument, the note about the
        // part file, which Ask does not pass on.
        const int answer = RunModal<TFReWrite>(
            [&] {
                return AskOverwrite(path, nullptr,
                                    PartFileNote{"f.filepart", 1536, row.TargetExists});
            },
            [&](TFReWrite* form) {
                EXPECT_EQ(Find<QPlainTextEdit>(form, "re1")->toPlainText(), row.Text);
                ASSERT_NE(QApplication::focusWidget(), nullptr);
                // With a part file the focus starts on Resume instead of on BitBtn1. As no button
                // is the default, the focus alone decides what the Return sent next will answer.
                EXPECT_EQ(QApplication::focusWidget()->objectName(), "BitBtn6");
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
        EXPECT_EQ(answer, kResume);
        EXPECT_EQ(path, kPath);
    }
}

TEST(OverwritePromptTest, TabRunsThroughTheButtonsAndTheText) {
    QString path = kPath;
    Ask(path, [](TFReWrite* form) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QStringList order{QApplication::focusWidget()->objectName()};
        // Seven stops need seven Tabs to come round, so the list holds eight names and ends on the
        // one it began with. It also shows that Tab leaves the text box instead of being typed
        // into it.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        EXPECT_EQ(order.join(' '), "BitBtn1 BitBtn2 BitBtn3 BitBtn4 re1 BitBtn5 BitBtn6 BitBtn1");
        // From the first button Shift+Tab has to wrap backwards to the last stop, the reverse of
        // the final step above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "BitBtn6");
        form->reject();
    });
}

// The path built here is 446 characters long and has no blank in it, so it cannot fit on one line
// of the box and has to be broken inside.
TEST(OverwritePromptTest, ALongPathWrapsInsideTheFixedDialog) {
    QString path;
    for (int i = 0; i < 12; ++i)
        path += QStringLiteral("/directory-with-a-rather-long-name-%1").arg(i);
    path += QStringLiteral("/file.tar.gz");
    Ask(path, [](TFReWrite* form) {
        EXPECT_EQ(form->size(), QSize(415, 115));
        EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "fixed size";
        const QRect screen = form->screen()->availableGeometry();
        // The two centres may differ by two pixels in total, because integer halves of odd and
        // even sizes round differently.
        EXPECT_LE((form->frameGeometry().center() - screen.center()).manhattanLength(), 2);

        auto* text = Find<QPlainTextEdit>(form, "re1");
        ASSERT_NE(text, nullptr);
        // A scroll bar whose maximum is 0 has nothing to scroll to. The vertical one must have
        // some range, since the path is longer than the box, yet stand at 0 so the message is in
        // view.
        EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << "wraps, no sideways scrolling";
        EXPECT_GT(text->verticalScrollBar()->maximum(), 0) << "the rest scrolls";
        EXPECT_EQ(text->verticalScrollBar()->value(), 0) << "the message line shows first";

        const QRect client = form->rect();
        auto* label = Find<QLabel>(form, "Label1");
        ASSERT_NE(label, nullptr);
        EXPECT_GE(label->width(), label->sizeHint().width()) << "caption cut off";
        for (QPushButton* button : form->findChildren<QPushButton*>()) {
            const std::string name = button->objectName().toStdString();
            EXPECT_TRUE(client.contains(button->geometry())) << name;
            // QRect's bottom is the last row inside the rectangle, so a strict comparison means
            // that the two controls share no pixel row.
            EXPECT_LT(label->geometry().bottom(), button->geometry().top()) << name;
            EXPECT_LT(text->geometry().bottom(), button->geometry().top()) << name;
            // The room a caption needs besides its text, asked from the button's own style: its
            // margin plus a frame on both sides. Fixed numbers would hold for one style only.
            const int margins = button->style()->pixelMetric(QStyle::PM_ButtonMargin) +
                                2 * button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + margins,
                      button->width())
                << name << " caption cut off";
        }
        form->reject();
    });
}

// Both files' sizes and dates, where the answer goes and what "All" answers for, under the
// text that stays as it was; the dialog grows to hold them, nothing cut or overlapping.
TEST(OverwritePromptTest, ShowsBothSidesWhereTheyAreKnown) {
    struct Row {
        const char* Label;
        OverwriteSides Sides;
        // Expected text per label; null: the label is not there.
        const char *Server, *SourceSize, *SourceDate, *TargetSize, *TargetDate, *Batch;
    };
    // The sides are given as source size, target size, source date, target date, server and batch
    // flag. A size of -1 or an empty date reads as not known, and "(newer)" appears only where
    // both dates are there to compare. Below 1024 the plain byte count stands alone.
    const Row rows[] = {
        {"SourceNewer",
         {1536, 2048, "2024-05-02 08:00:00", "2024-05-01 09:30:00", "ftp.example.net:2121", true},
         "Server: ftp.example.net:2121",
         "1.50 KiB (1536 bytes)",
         "2024-05-02 08:00:00 (newer)",
         "2.00 KiB (2048 bytes)",
         "2024-05-01 09:30:00",
         "All: the same for the rest of this batch"},
        {"TargetNewerAndHuge",
         {1099511627776LL * 999, 5, "2023-01-01 00:00", "2024-12-31 23:59:59", {}, false},
         nullptr,
         "999 TiB (1098412116148224 bytes)",
         "2023-01-01 00:00",
         "5 bytes",
         "2024-12-31 23:59:59 (newer)",
         nullptr},
        {"TargetNotKnown",
         {100, -1, "2024-05-02 08:00:00", {}, "[::1]:21", false},
         "Server: [::1]:21",
         "100 bytes",
         "2024-05-02 08:00:00",
         "size not known",
         "date not known",
         nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        QString path = kPath;
        const int answer = RunModal<TFReWrite>(
            [&] { return AskOverwrite(path, nullptr, std::nullopt, row.Sides); },
            [&](TFReWrite* form) {
                EXPECT_EQ(Find<QPlainTextEdit>(form, "re1")->toPlainText(),
                          "File is already exist !\n" + kPath);
                const std::pair<const char*, const char*> labels[] = {
                    {"ServerLbl", row.Server},         {"SourceSizeLbl", row.SourceSize},
                    {"SourceDateLbl", row.SourceDate}, {"TargetSizeLbl", row.TargetSize},
                    {"TargetDateLbl", row.TargetDate}, {"BatchLbl", row.Batch}};
                const QRect client = form->rect();
                for (const auto& [name, text] : labels) {
                    SCOPED_TRACE(name);
                    auto* label = form->findChild<QLabel*>(QLatin1String(name));
                    // Compares presence with expectation in both directions, so a label that
                    // should be absent fails as well as one that is missing. Where both are null,
                    // the next line goes on to the following label.
                    ASSERT_EQ(label != nullptr, text != nullptr);
                    if (!label) continue;
                    EXPECT_EQ(label->text(), QString(text));
                    EXPECT_TRUE(label->isVisible());
                    EXPECT_GE(label->width(), label->sizeHint().width()) << "cut off";
                    EXPECT_TRUE(client.contains(label->geometry())) << "outside the dialog";
                    // Together with the check after it this places the label strictly between the
                    // text box and the question, with no shared pixel row on either side.
                    EXPECT_GT(label->geometry().top(),
                              Find<QPlainTextEdit>(form, "re1")->geometry().bottom());
                    EXPECT_LT(label->geometry().bottom(),
                              Find<QLabel>(form, "Label1")->geometry().top());
                }
                EXPECT_EQ(Find<QLabel>(form, "Label1")->text(), "Rewrite the file ?");
                for (QPushButton* button : form->findChildren<QPushButton*>())
                    EXPECT_TRUE(client.contains(button->geometry()))
                        << button->objectName().toStdString();
                ASSERT_NE(QApplication::focusWidget(), nullptr);
                EXPECT_EQ(QApplication::focusWidget()->objectName(), "BitBtn1");
                QTest::mouseClick(Find<QPushButton>(form, "BitBtn2"), Qt::LeftButton);
            });
        EXPECT_EQ(answer, kOverwriteAll);
        EXPECT_EQ(path, kPath);
    }
}

// ---------------------------------------------------------------------------------------
// "Save as".

enum class BoxClose { OkButton, Return, CancelButton, Escape, Window };

// One way of leaving the "Save as" box and its outcome. Where the box is cancelled, expected is
// kSkip, because the test then presses Skip on the prompt that is still open.
struct SaveAsCase {
    const char* label;
    std::optional<QString> typed; // none: the text left as it opened
    BoxClose close;
    int expected;
    QString expectedPath;
};

void PrintTo(const SaveAsCase& c, std::ostream* out) {
    *out << c.label;
}

class OverwriteSaveAs : public ::testing::TestWithParam<SaveAsCase> {};

TEST_P(OverwriteSaveAs, NewPathOnlyOnOkElseTheDialogWaitsForAnotherAnswer) {
    const SaveAsCase& c = GetParam();
    QString path = kPath;
    const int answer = Ask(path, [&](TFReWrite* form) {
        // Armed before the click below, which runs the box's modal loop and returns once the box
        // has closed. That is also why the lambda may refer to locals.
        auto done = WhenShown<QInputDialog>([&](QInputDialog* box) {
            EXPECT_EQ(box->windowTitle(), "Save as ...");
            EXPECT_EQ(box->labelText(), "New Path");
            auto* edit = box->findChild<QLineEdit*>();
            auto* buttons = box->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(edit && buttons);
            EXPECT_EQ(edit->text(), kPath);
            // The whole old path must be selected; otherwise the keys typed next would be added to
            // it and the expected paths would not match.
            EXPECT_EQ(edit->selectedText(), kPath) << "typing replaces the old path";
            if (c.typed) QTest::keyClicks(edit, *c.typed);
            switch (c.close) {
            case BoxClose::OkButton:
                QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
                break;
            case BoxClose::Return:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case BoxClose::CancelButton:
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                break;
            case BoxClose::Escape:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            case BoxClose::Window:
                box->close();
                break;
            }
        });
        QTest::mouseClick(Find<QPushButton>(form, "BitBtn5"), Qt::LeftButton);
        *done = true;
        // An accepted box has already answered the prompt, so there is nothing left to press.
        if (c.expected == kSaveAs) return;
        // Still asking, about the same path; the next answer counts.
        EXPECT_TRUE(form->isVisible());
        // The box was given "/elsewhere" and then dismissed, so this shows that the typed text was
        // thrown away and not kept for a later answer.
        EXPECT_EQ(form->NewPath, kPath);
        QTest::mouseClick(Find<QPushButton>(form, "BitBtn3"), Qt::LeftButton);
    });
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(path, c.expectedPath);
}

// Confirming the box unchanged still counts as "Save as", with the old path. In AtMost255 the test
// types 300 characters and the first 255 remain; the markup in ReturnWithANewPath must come back
// as typed.
INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteSaveAs,
    ::testing::Values(
        SaveAsCase{"OkWithANewPath", QStringLiteral("/home/alice/reports/2024 copy.txt"),
                   BoxClose::OkButton, kSaveAs,
                   QStringLiteral("/home/alice/reports/2024 copy.txt")},
        SaveAsCase{"ReturnWithANewPath", QStringLiteral("/tmp/<i>y</i>"), BoxClose::Return, kSaveAs,
                   QStringLiteral("/tmp/<i>y</i>")},
        SaveAsCase{"OkUnchanged", std::nullopt, BoxClose::OkButton, kSaveAs, kPath},
        SaveAsCase{"AtMost255", QString(300, QLatin1Char('n')), BoxClose::Return, kSaveAs,
                   QString(255, QLatin1Char('n'))},
        SaveAsCase{"CancelButton", QStringLiteral("/elsewhere"), BoxClose::CancelButton, kSkip,
                   kPath},
        SaveAsCase{"Escape", QStringLiteral("/elsewhere"), BoxClose::Escape, kSkip, kPath},
        SaveAsCase{"Closed", QStringLiteral("/elsewhere"), BoxClose::Window, kSkip, kPath}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
