// The prompts and the server properties dialog, driven as a user drives them: each dialog is
// opened modally and answered from the event loop with real key presses and clicks.

#include "dialogs/confirm_box.h"
#include "dialogs/dir_chooser.h"
#include "dialogs/input_form.h"
#include "dialogs/query_box.h"
#include "dialogs/server_properties.h"
#include "platform/ui/message_boxes.h"
#include "tests/support/event_wait.h"
#include "tests/ui/modal_answers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Failures name the choice, not its bytes.
void PrintTo(EncryptionChoice choice, std::ostream* out) {
    *out << "EncryptionChoice(" << static_cast<int>(choice) << ")";
}

namespace {

using tern::test::Find;
using tern::test::RunModal;
using tern::test::WhenShown;

// Finds the button by its object name and clicks it with mouse events, so the click takes the same
// path as a user's. Check boxes work too, being QAbstractButtons. When no button is found, nothing
// is clicked.
void Click(QWidget* root, const char* buttonName) {
    if (auto* button = Find<QAbstractButton>(root, buttonName))
        QTest::mouseClick(button, Qt::LeftButton);
}

// The old text goes at once, but the new text arrives as key events, so length limits and handlers
// for edited text apply as they do for a user. An empty text sends no keys and simply leaves the
// field blank.
void Retype(QWidget* root, const char* editName, const QString& text) {
    if (auto* edit = Find<QLineEdit>(root, editName)) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
}

// The ways to end a dialog, shared by the case tables below. What Button presses depends on the
// test: a standard button in ConfirmCase, Cancel in the query box, and a button named in the case
// for the input form and the directory chooser.
enum class Close { Button, Enter, Escape, Window };

// What the user sees in a masked edit: one "*" per character, the text itself unchanged.
void ExpectMasked(const QLineEdit* edit, bool masked) {
    EXPECT_EQ(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    // displayText() follows the echo mode while text() does not, so comparing the two shows that
    // masking changes the view and not the value. For "s3cret;" the masked view must be seven
    // asterisks.
    EXPECT_EQ(edit->displayText(),
              masked ? QString(edit->text().size(), QLatin1Char('*')) : edit->text());
}

// ---------------------------------------------------------------------------------------
// The standard boxes.

struct ConfirmCase {
    const char* label;
    Close close;
    QMessageBox::StandardButton button; // for Close::Button
    bool expected;
};

class ConfirmBoxTest : public ::testing::TestWithParam<ConfirmCase> {};

// The question contains markup on purpose: together with the plain text format it shows that a
// file name with tags in it is displayed as written. ConfirmBox blocks until the box closes, so
// each branch of the switch has to close it, or the test would hang.
TEST_P(ConfirmBoxTest, OnlyYesConfirms) {
    const ConfirmCase& c = GetParam();
    const QString question = QStringLiteral("Are you sure you want to remove <b>x</b> ?");
    const bool answer = RunModal<QMessageBox>(
        [&] { return ConfirmBox(question); },
        [&](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "Confirm");
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->text(), question);
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            switch (c.close) {
            case Close::Button:
                QTest::mouseClick(box->button(c.button), Qt::LeftButton);
                break;
            case Close::Enter:
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case Close::Escape:
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case Close::Window:
                // Closing the window gives no explicit answer, and the table expects that to count
                // as No, like Esc.
                box->close();
                break;
            }
        });
    EXPECT_EQ(answer, c.expected);
}

// The cases that do not press a button pass an empty one; the switch reads that field for
// Close::Button alone.
INSTANTIATE_TEST_SUITE_P(Answers, ConfirmBoxTest,
                         ::testing::Values(ConfirmCase{"Yes", Close::Button, QMessageBox::Yes,
                                                       true},
                                           ConfirmCase{"No", Close::Button, QMessageBox::No, false},
                                           // No is the default: Enter keeps what is there.
                                           ConfirmCase{"Enter", Close::Enter, {}, false},
                                           ConfirmCase{"Esc", Close::Escape, {}, false},
                                           ConfirmCase{"Closed", Close::Window, {}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MessageBoxTest, ErrorReportCarriesTheApplicationTitleAndOneOkButton) {
    // The box takes its title from the display name of the application, which is shared by the
    // whole process, so the test sets it itself instead of relying on an earlier test.
    QApplication::setApplicationDisplayName(QStringLiteral("FTP - Tern"));
    RunModal<QMessageBox>(
        [] {
            platform::ui::ShowMessage(nullptr, QStringLiteral("Connection refused <by server>"));
            return 0;
        },
        [](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), "FTP - Tern");
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            // The message has angle brackets, as a server's own words may have; plain text keeps
            // Qt from reading them as a tag and dropping them from view.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            QTest::keyClick(box, Qt::Key_Return);
        });
}

// One run of the query box: initial is offered, typed is entered over it, and expectedValue is
// what the caller's variable holds afterwards. For a cancelled run that is initial again.
struct QueryCase {
    const char* label;
    QString initial;
    QString typed;
    Close close;
    bool password;
    bool expected;
    QString expectedValue;
};

class QueryBoxTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryBoxTest, HandsBackTheEditedLineOnlyOnOk) {
    const QueryCase& c = GetParam();
    // The value goes in as the offered text and comes back through the same variable, so it has to
    // start as the initial text for the cancelled cases to show that it was left alone.
    QString value = c.initial;
    const bool answer = RunModal<QInputDialog>(
        [&] { return QueryBox(QStringLiteral("Change Directory"), QString(), value, c.password); },
        [&](QInputDialog* box) {
            EXPECT_EQ(box->windowTitle(), "Change Directory");
            // The edit is looked up by type without a name, as QInputDialog builds its own
            // children and this dialog needs just the one line.
            auto* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // With everything selected, the first key replaces the offered text: "/pub/new dir"
            // typed over "/old" gives "/pub/new dir" and not "/old/pub/new dir". When nothing is
            // typed, the offered text stays and is handed back.
            EXPECT_EQ(edit->selectedText(), c.initial) << "typing replaces the initial text";
            QTest::keyClicks(edit, c.typed);
            ExpectMasked(edit, c.password);
            auto* buttons = box->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            switch (c.close) {
            case Close::Button:
                // In this test the button is Cancel; OK is reached through Enter.
                QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                break;
            case Close::Enter:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case Close::Escape:
                QTest::keyClick(edit, Qt::Key_Escape);
                break;
            case Close::Window:
                box->close();
                break;
            }
        });
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(value, c.expectedValue);
}

// The limit of 255 characters holds for typing and not for the offered text: 300 typed characters
// come back as 255, while an offered text of 300 comes back whole. Blanks and semicolons at the
// edges and inside must survive too, so nothing may trim the line.
INSTANTIATE_TEST_SUITE_P(
    Answers, QueryBoxTest,
    ::testing::Values(
        QueryCase{"EnterReplacesSelection", "/old", "/pub/new dir", Close::Enter, false, true,
                  "/pub/new dir"},
        QueryCase{"EnterKeepsInitial", " a;b ", "", Close::Enter, false, true, " a;b "},
        QueryCase{"CancelButton", "/old", "/new", Close::Button, false, false, "/old"},
        QueryCase{"Esc", "/old", "/new", Close::Escape, false, false, "/old"},
        QueryCase{"Closed", "/old", "/new", Close::Window, false, false, "/old"},
        QueryCase{"PasswordMasked", "", "s3cret;", Close::Enter, true, true, "s3cret;"},
        QueryCase{"LongerOfferedTextStaysWhole", QString(300, 'p'), "", Close::Enter, false, true,
                  QString(300, 'p')},
        QueryCase{"At most 255", "", QString(300, 'x'), Close::Enter, false, true,
                  QString(255, 'x')}),
    [](const auto& info) {
        // gtest takes only letters, digits and underscores in the names of parameterized tests, so
        // the blanks go: "At most 255" becomes "Atmost255".
        std::string name = info.param.label;
        std::erase(name, ' ');
        return name;
    });

// ---------------------------------------------------------------------------------------
// TInputForm: one instance, reused by every caller as the program does.

class InputFormTest : public ::testing::Test {
protected:
    // The form lives as long as the suite, so whatever one call leaves in it is there for the
    // next, and the tests can notice a value that is not reset. The suite derived from this class
    // makes and deletes a form of its own, and suites run one after the other, so one static
    // pointer serves both.
    static void SetUpTestSuite() { form_ = new TInputForm; }
    static void TearDownTestSuite() { delete form_; }

    // Asks with the shared form while answer() plays the user.
    static int Ask(const QString& caption, const QString& prompt, const QString& input, bool mask,
                   std::function<void(TInputForm*)> answer) {
        // Ask blocks until answer closes the form, so an answer that returns with the form open
        // leaves the test waiting.
        return RunModal<TInputForm>([&] { return form_->Ask(caption, prompt, input, mask); },
                                    std::move(answer));
    }

    static inline TInputForm* form_ = nullptr;
};

// One run of the input form. The field button is null unless close is Close::Button, and
// expectedText counts only for accepted runs, so the rejected cases leave it empty.
struct InputCase {
    const char* label;
    QString initial;
    QString typed;
    Close close;
    const char* button; // for Close::Button
    int expected;
    QString expectedText;
};

class InputFormAnswers : public InputFormTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputFormAnswers, ClosesWithTheResultOfTheKeyOrButton) {
    const InputCase& c = GetParam();
    const int result = Ask(QStringLiteral("Rename"), QStringLiteral("Enter new name:"), c.initial,
                           false, [&](TInputForm* form) {
                               EXPECT_EQ(form->windowTitle(), "Rename");
                               auto* input = Find<QLineEdit>(form, "Input");
                               ASSERT_NE(input, nullptr);
                               // The user must be able to type at once, without first clicking
                               // into the field.
                               EXPECT_TRUE(input->hasFocus());
                               EXPECT_EQ(input->selectedText(), c.initial)
                                   << "typing replaces the initial text";
                               QTest::keyClicks(input, c.typed);
                               switch (c.close) {
                               case Close::Button:
                                   Click(form, c.button);
                                   break;
                               case Close::Enter:
                                   QTest::keyClick(input, Qt::Key_Return);
                                   break;
                               case Close::Escape:
                                   QTest::keyClick(input, Qt::Key_Escape);
                                   break;
                               case Close::Window:
                                   form->close();
                                   break;
                               }
                           });
    EXPECT_EQ(result, c.expected);
    if (c.expected == QDialog::Accepted) {
        // The result carries no text; callers read it from the form after it has closed. That
        // works because the form is hidden and kept, not destroyed. After a rejection the text has
        // no meaning, so it is not checked.
        EXPECT_EQ(form_->Input->text(), c.expectedText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, InputFormAnswers,
    ::testing::Values(
        InputCase{"EnterKeepsBlanksAndSeparators", " a;b=c/d\\e. ", "", Close::Enter, nullptr,
                  QDialog::Accepted, " a;b=c/d\\e. "},
        InputCase{"TypingReplacesTheName", "old.txt", "new name.txt", Close::Enter, nullptr,
                  QDialog::Accepted, "new name.txt"},
        InputCase{"OkButton", "", "dir", Close::Button, "Button1", QDialog::Accepted, "dir"},
        InputCase{"CancelButton", "x", "y", Close::Button, "Button2", QDialog::Rejected, ""},
        InputCase{"Esc", "x", "y", Close::Escape, nullptr, QDialog::Rejected, ""},
        InputCase{"Closed", "x", "y", Close::Window, nullptr, QDialog::Rejected, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Runs the form twice on the same instance: first as a password prompt, then as a plain one. The
// second run is the real test of the reuse, because the mask box was left ticked by the first and
// must be hidden and unticked again.
TEST_F(InputFormTest, MaskBoxHidesThePasswordUntilUnticked) {
    const int result = Ask(QStringLiteral("Password"), QStringLiteral("Enter the password."), {},
                           true, [](TInputForm* form) {
                               auto* input = Find<QLineEdit>(form, "Input");
                               auto* mask = Find<QCheckBox>(form, "chbMask");
                               ASSERT_TRUE(input && mask);
                               EXPECT_TRUE(mask->isVisible());
                               EXPECT_TRUE(mask->isChecked());
                               // The blank and the semicolon check that a password is handed on
                               // exactly as typed.
                               QTest::keyClicks(input, QStringLiteral("pa ss;word"));
                               ExpectMasked(input, true);
                               // The first click shows the text and the second hides it again, so
                               // both directions of the switch are covered before the form is
                               // accepted.
                               QTest::mouseClick(mask, Qt::LeftButton);
                               ExpectMasked(input, false);
                               QTest::mouseClick(mask, Qt::LeftButton);
                               ExpectMasked(input, true);
                               QTest::keyClick(input, Qt::Key_Return);
                           });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(form_->Input->text(), "pa ss;word");

    // The next caller is a rename: no mask box, the name in plain text.
    Ask(QStringLiteral("Rename"), QStringLiteral("Enter new name:"), QStringLiteral("notes.txt"),
        false, [](TInputForm* form) {
            auto* mask = Find<QCheckBox>(form, "chbMask");
            auto* input = Find<QLineEdit>(form, "Input");
            ASSERT_TRUE(input && mask);
            // Hidden is not enough: a box that stayed ticked out of sight could go on masking the
            // name, so the state of the box and the view of the text are checked as well.
            EXPECT_FALSE(mask->isVisible());
            EXPECT_FALSE(mask->isChecked());
            ExpectMasked(input, false);
            EXPECT_EQ(input->displayText(), "notes.txt");
            QTest::keyClick(input, Qt::Key_Escape);
        });
}

TEST_F(InputFormTest, LongPromptIsNotCutOff) {
    Ask(QStringLiteral("Rename Directory"),
        QStringLiteral("Enter new Directory name: a prompt longer than the form is wide"), {},
        false, [](TInputForm* form) {
            auto* prompt = Find<QLabel>(form, "Prompt");
            auto* input = Find<QLineEdit>(form, "Input");
            ASSERT_TRUE(prompt && input);
            // sizeHint() is the room the label needs for its whole text, so a label at least that
            // wide cuts nothing off. The two checks after it make sure that the form has grown
            // along with the prompt instead of letting it or the input run past the right edge.
            EXPECT_GE(prompt->width(), prompt->sizeHint().width());
            EXPECT_LE(prompt->geometry().right(), form->width());
            EXPECT_LE(input->geometry().right(), form->width());
            QTest::keyClick(input, Qt::Key_Escape);
        });
}

// ---------------------------------------------------------------------------------------
// ChooseDirectory.

class ChooseDirectoryTest : public ::testing::Test {
protected:
    // Builds a small tree in a temporary directory and makes its root the working directory, since
    // the chooser starts there. The root gets exactly two subdirectories, the first of the long
    // names and "sibling"; the test that counts the children of the current row relies on that
    // number.
    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        root_ = QFileInfo(temp_.path()).canonicalFilePath();
        // Long names, so the path line must shorten the deepest one.
        deep_ = root_;
        for (const char* part :
             {"first-level-directory-with-a-long-name", "second-level-directory-with-a-long-name",
              "third-level-directory-with-a-long-name"})
            deep_ += QLatin1Char('/') + QLatin1String(part);
        ASSERT_TRUE(QDir().mkpath(deep_));
        ASSERT_TRUE(QDir().mkpath(root_ + "/sibling"));
        // The working directory belongs to the whole process, so the old one is remembered before
        // it is changed.
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root_));
    }
    // Goes back before temp_ is destroyed, so the temporary tree is not removed while it is still
    // the working directory of the process and later tests start where they expect to.
    void TearDown() override { QDir::setCurrent(previous_); }

    // Searches the whole tree by the exact text of a row, not just the top level, since the rows
    // are nested. An unknown name fails the test and gives null, as value(0) of an empty list
    // does; the two helpers below accept that null and do nothing.
    static QTreeWidgetItem* Row(dialogs::DirectoryRows* list, const QString& text) {
        const auto found = list->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty()) ADD_FAILURE() << "no row " << text.toStdString();
        return found.value(0);
    }
    static void DoubleClick(dialogs::DirectoryRows* list, QTreeWidgetItem* row) {
        if (!row) return;
        // visualItemRect() is in viewport coordinates, so a row that is scrolled out of sight has
        // its centre outside the viewport. Scrolling comes first so that the click lands on the
        // row.
        list->scrollToItem(row);
        // What a mouse delivers: press, release, double click, release.
        const QPoint at = list->visualItemRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }
    static void Enter(dialogs::DirectoryRows* list, QTreeWidgetItem* row) {
        if (!row) return;
        // The key acts on the current row, so the row is made current before Return goes to the
        // list.
        list->setCurrentItem(row);
        QTest::keyClick(list, Qt::Key_Return);
    }

    QTemporaryDir temp_;
    QString root_; // temp_ without symbolic links, as the working directory reads back
    // The third directory below root_, with the joined path long enough to overflow the path line.
    QString deep_;
    QString previous_;
};

// The caller's value and the starting point are separate things: the path line repeats
// "/caller/value", which need not exist, while the list opens in the working directory. Nothing in
// the list has been opened yet, so the two may disagree.
TEST_F(ChooseDirectoryTest, StartsInTheWorkingDirectoryWithTheCallersValueInThePathLine) {
    RunModal<TFDir>(
        [] {
            QString dir = QStringLiteral("/caller/value");
            return ChooseDirectory(dir);
        },
        [&](TFDir* form) {
            EXPECT_EQ(form->windowTitle(), "Define Directory");
            auto* list = Find<dialogs::DirectoryRows>(form, "lbDir");
            auto* pathLine = Find<dialogs::PathLabel>(form, "Label16");
            auto* drives = Find<dialogs::DriveSelector>(form, "cbDrive");
            ASSERT_TRUE(list && pathLine && drives);
            EXPECT_EQ(list->Directory(), root_);
            EXPECT_EQ(pathLine->Path(), "/caller/value");
            // "/", the way down, the current directory, then its subdirectories.
            EXPECT_EQ(list->topLevelItem(0)->text(0), "/");
            // The current row stands for the open directory itself, not for its first child, so
            // Enter on an untouched list does not move down by accident.
            EXPECT_EQ(dialogs::DirectoryRows::PathOf(list->currentItem()), list->Directory());
            // The children are the two directories made in SetUp; deeper levels belong to their
            // own parents and are not counted here.
            EXPECT_EQ(list->currentItem()->childCount(), 2);
            EXPECT_EQ(drives->itemText(0), "/");
            Click(form, "BitBtn1");
        });
}

// One run of the chooser. The field expected is the answer it gives; whether the caller's
// directory changes depends on move as well.
struct ChooseCase {
    const char* label;
    bool move;   // go down into the deep directory first
    Close close; // Close::Button: the button named
    const char* button;
    bool expected;
};

class ChooseDirectoryAnswers : public ChooseDirectoryTest,
                               public ::testing::WithParamInterface<ChooseCase> {};

TEST_P(ChooseDirectoryAnswers, HandsBackTheShownDirectoryOnlyOnOk) {
    const ChooseCase& c = GetParam();
    // A path that is not the working directory, so the test can tell "left as the caller had it"
    // from "set to what the list showed".
    const QString callers = QStringLiteral("/where/the/bookmark/said");
    QString dir = callers;
    const bool answer = RunModal<TFDir>(
        [&] { return ChooseDirectory(dir); },
        [&](TFDir* form) {
            auto* list = Find<dialogs::DirectoryRows>(form, "lbDir");
            auto* pathLine = Find<dialogs::PathLabel>(form, "Label16");
            ASSERT_TRUE(list && pathLine);
            if (c.move) {
                // Both ways of opening a row; Enter must not also press OK.
                Enter(list, Row(list, "first-level-directory-with-a-long-name"));
                EXPECT_TRUE(form->isVisible());
                DoubleClick(list, Row(list, "second-level-directory-with-a-long-name"));
                Enter(list, Row(list, "third-level-directory-with-a-long-name"));
                EXPECT_EQ(list->Directory(), deep_);
                // Path() keeps the full path while text() is what is drawn. The directory is taken
                // from the former, so shortening with an ellipsis must not reach the result.
                EXPECT_EQ(pathLine->Path(), deep_);
                EXPECT_NE(pathLine->text(), deep_) << "the path line is shortened";
                EXPECT_TRUE(pathLine->text().contains(QChar(0x2026)));
            }
            switch (c.close) {
            case Close::Button:
                Click(form, c.button);
                break;
            case Close::Enter:
                // Enter goes to the drive selector because the list uses that key to open a row.
                // From another control it presses OK.
                QTest::keyClick(Find<QWidget>(form, "cbDrive"), Qt::Key_Return);
                break;
            case Close::Escape:
                QTest::keyClick(list, Qt::Key_Escape);
                break;
            case Close::Window:
                form->close();
                break;
            }
        });
    EXPECT_EQ(answer, c.expected);
    // OK alone does not replace the value: in "OkUntouched" the answer is true, yet the caller
    // keeps "/where/the/bookmark/said", because no row was opened. In "OkAfterMoving" the value
    // becomes deep_, and in the cancelled cases the move is dropped.
    EXPECT_EQ(dir, c.expected && c.move ? deep_ : callers);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChooseDirectoryAnswers,
    ::testing::Values(ChooseCase{"OkUntouched", false, Close::Button, "bbDir", true},
                      ChooseCase{"EnterUntouched", false, Close::Enter, nullptr, true},
                      ChooseCase{"OkAfterMoving", true, Close::Button, "bbDir", true},
                      ChooseCase{"CancelAfterMoving", true, Close::Button, "BitBtn1", false},
                      ChooseCase{"EscAfterMoving", true, Close::Escape, nullptr, false},
                      ChooseCase{"ClosedAfterMoving", true, Close::Window, nullptr, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The root is a border case: its path is the separator itself, so it must come back as "/" and
// neither empty nor doubled. The drive selector has to follow the list to the same place.
TEST_F(ChooseDirectoryTest, OpeningTheRootRowChoosesTheRoot) {
    QString dir = QStringLiteral("/somewhere");
    const bool answer =
        RunModal<TFDir>([&] { return ChooseDirectory(dir); },
                        [](TFDir* form) {
                            auto* list = Find<dialogs::DirectoryRows>(form, "lbDir");
                            auto* drives = Find<dialogs::DriveSelector>(form, "cbDrive");
                            ASSERT_TRUE(list && drives);
                            DoubleClick(list, list->topLevelItem(0));
                            EXPECT_EQ(list->Directory(), "/");
                            EXPECT_EQ(drives->Drive(), "/");
                            Click(form, "bbDir");
                        });
    EXPECT_TRUE(answer);
    EXPECT_EQ(dir, "/");
}

// A directory can be removed by another program while its row is still shown. Opening that row
// must give an error box and leave the list where it was, and it must not count as a move, since
// OK would otherwise hand back a directory the user did not choose.
TEST_F(ChooseDirectoryTest, ADirectoryThatVanishedIsReportedAndTheListStays) {
    QString dir;
    RunModal<TFDir>([&] { return ChooseDirectory(dir); },
                    [&](TFDir* form) {
                        auto* list = Find<dialogs::DirectoryRows>(form, "lbDir");
                        ASSERT_NE(list, nullptr);
                        // The row is fetched before the directory goes, as the list still shows it
                        // and this is what the user would click.
                        QTreeWidgetItem* row = Row(list, "sibling");
                        // rmdir succeeds because "sibling" was created empty.
                        ASSERT_TRUE(QDir(root_).rmdir("sibling"));
                        bool reported = false;
                        // The watcher has to be in place before the double click: the error box
                        // runs its own event loop inside that click, so code after it is not
                        // reached until the box is answered.
                        auto done = WhenShown<QMessageBox>([&](QMessageBox* box) {
                            reported = true;
                            EXPECT_EQ(box->icon(), QMessageBox::Critical);
                            QTest::keyClick(box, Qt::Key_Return);
                        });
                        DoubleClick(list, row);
                        *done = true;
                        EXPECT_TRUE(reported);
                        EXPECT_EQ(list->Directory(), root_);
                        EXPECT_FALSE(form->DirectoryMoved());
                        Click(form, "BitBtn1");
                    });
}

// ---------------------------------------------------------------------------------------
// The server properties dialog.

auto Fields(const TServerBookmark& b) {
    // std::tie gives a tuple of references, so two bookmarks compare member by member without
    // copies, and the bookmark must outlive the tuple. SealedPassword is not in the list; the test
    // that needs it checks it by itself. A field added to the bookmark is compared by these tests
    // once it is added here.
    return std::tie(b.Name, b.Server, b.Password, b.User, b.Account, b.Description, b.LocalDir,
                    b.InitialDir, b.ModifiedDate, b.EMail, b.Anonymous, b.SavePassword, b.Port,
                    b.Pasv, b.Encryption, b.SimultaneousTransfers);
}

// The encryption items, in the order the box lists them.
const char* const kEncryptionTexts[] = {"Plain FTP", "Explicit TLS if available",
                                        "Require explicit TLS", "Implicit TLS"};

// Picks choice in the box with the arrow keys, one item at a time, as from the keyboard.
void Choose(TFFtpBase* form, EncryptionChoice choice) {
    auto* box = Find<QComboBox>(form, "EncryptionCB");
    if (!box) return;
    const int target = static_cast<int>(choice);
    // Stepping with the keys passes through every item in between, so the dialog also reacts to
    // those: from the first item to the last it sees three changes. Four rounds are more than the
    // longest way needs, and the limit ends the loop if a key fails to move the box.
    for (int i = 0; i < 4 && box->currentIndex() != target; ++i)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(box->currentIndex(), target);
}

// A bookmark with all its compared fields set, mostly to values other than the defaults, so a
// field that is lost on the way shows up. The texts contain semicolons, equals signs and an empty
// line, and they stay within the lengths the dialog allows, since longer ones would be cut on OK.
TServerBookmark FullBookmark() {
    TServerBookmark b;
    b.Name = "Work; mirror";
    b.Server = "ftp.example.org";
    b.Password = "p4ss;=word";
    b.User = "alice";
    b.Account = "acct-7";
    b.Description = "first line\nsecond line; with = signs\n\nfourth";
    b.LocalDir = "/home/alice/downloads";
    b.InitialDir = "/pub/linux";
    b.ModifiedDate = "01/02/2003";
    b.EMail = "alice@example.org";
    b.Anonymous = false;
    b.SavePassword = false;
    // Neither 21 nor 990, so switching the encryption leaves it alone. The encryption test depends
    // on this: it expects no field but Encryption to change.
    b.Port = 2121;
    b.Pasv = true;
    b.Encryption = EncryptionChoice::RequireExplicit;
    b.SimultaneousTransfers = 5;
    return b;
}

// Opens the dialog on bookmark, lets answer() play the user; returns the dialog's result.
bool Edit(TServerBookmark& bookmark, std::function<void(TFFtpBase*)> answer) {
    // On OK the dialog writes into the caller's bookmark, so tests that compare afterwards keep a
    // copy of the original.
    return RunModal<TFFtpBase>([&] { return EditServerProperties(bookmark); }, std::move(answer));
}

// Which of the login boxes accept input. The e-mail box and the three boxes of the named login are
// expected to be enabled in turn, as the two constants below say.
struct Enabling {
    bool email, user, password, account;
};

void ExpectEnabling(TFFtpBase* form, Enabling expected) {
    EXPECT_EQ(Find<QWidget>(form, "EMailEdt")->isEnabled(), expected.email);
    EXPECT_EQ(Find<QWidget>(form, "UserEdt")->isEnabled(), expected.user);
    EXPECT_EQ(Find<QWidget>(form, "PasswordEdt")->isEnabled(), expected.password);
    EXPECT_EQ(Find<QWidget>(form, "AccountEdt")->isEnabled(), expected.account);
}

constexpr Enabling kNamedLogin{false, true, true, true};
constexpr Enabling kAnonymousLogin{true, false, false, false};

// The user name reads "anonymous" although the anonymous box is not ticked, so a new server starts
// as a named login with that name filled in, and the user, password and account boxes are open to
// typing. The name box has the focus, being the first thing to fill in.
TEST(ServerPropertiesTest, NewServerShowsTheDefaults) {
    TServerBookmark bookmark = InitServer();
    Edit(bookmark, [](TFFtpBase* form) {
        EXPECT_EQ(form->windowTitle(), "Server Properties");
        EXPECT_EQ(Find<QLineEdit>(form, "PortEdt")->text(), "21");
        EXPECT_EQ(Find<QLineEdit>(form, "UserEdt")->text(), "anonymous");
        EXPECT_TRUE(Find<QCheckBox>(form, "SavePasswordCB")->isChecked());
        EXPECT_FALSE(Find<QCheckBox>(form, "AnonymousCB")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(form, "EMailEdt")->text(), TServerBookmark::kDefaultEMail);
        EXPECT_EQ(Find<QComboBox>(form, "EncryptionCB")->currentText(),
                  "Explicit TLS if available");
        ExpectEnabling(form, kNamedLogin);
        EXPECT_TRUE(Find<QWidget>(form, "NameEdt")->hasFocus());
        Click(form, "SpeedButton1");
    });
}

// The stored state and the number of clicks together give the final state: an even count leaves it
// as stored and an odd count turns it round. Zero clicks check that the dialog sets the boxes when
// it opens and not just when the user clicks.
struct EnablingCase {
    const char* label;
    bool anonymous; // as stored
    int clicks;     // on "Anonymous Login"
    Enabling expected;
};

class ServerPropertiesEnabling : public ::testing::TestWithParam<EnablingCase> {};

TEST_P(ServerPropertiesEnabling, AnonymousLoginSwitchesEMailAgainstTheNamedLogin) {
    const EnablingCase& c = GetParam();
    TServerBookmark bookmark = FullBookmark();
    // The full bookmark is a named login, so the anonymous cases set the flag before the dialog
    // opens.
    bookmark.Anonymous = c.anonymous;
    Edit(bookmark, [&](TFFtpBase* form) {
        for (int i = 0; i < c.clicks; ++i)
            Click(form, "AnonymousCB");
        ExpectEnabling(form, c.expected);
        EXPECT_FALSE(form->EMailLabel->isEnabled()) << "the e-mail label is always greyed";
        EXPECT_TRUE(Find<QWidget>(form, "cbPv")->isEnabled()) << "passive suits either login";
        Click(form, "SpeedButton1");
    });
}

INSTANTIATE_TEST_SUITE_P(
    States, ServerPropertiesEnabling,
    ::testing::Values(EnablingCase{"NamedAsStored", false, 0, kNamedLogin},
                      EnablingCase{"NamedTicked", false, 1, kAnonymousLogin},
                      EnablingCase{"NamedTickedAndUnticked", false, 2, kNamedLogin},
                      EnablingCase{"AnonymousAsStored", true, 0, kAnonymousLogin},
                      EnablingCase{"AnonymousUnticked", true, 1, kNamedLogin}),
    [](const auto& info) { return std::string(info.param.label); });

// Opens the dialog and presses OK without touching a field. The second round starts from what the
// first one saved, so a value that is stored in one form and read back in another shows up there
// at the latest.
TEST(ServerPropertiesTest, EveryFieldSurvivesOkAndShowsAgain) {
    const TServerBookmark original = FullBookmark();
    TServerBookmark bookmark = original;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Edit(bookmark, [&](TFFtpBase* form) {
            // The description has several lines, one of them empty. The text box must show them
            // with the same line breaks, as they go back into the bookmark from there.
            EXPECT_EQ(Find<QPlainTextEdit>(form, "DescriptionMemo")->toPlainText(),
                      QString::fromStdString(original.Description));
            EXPECT_EQ(Find<QLineEdit>(form, "LocalDir")->text(), "/home/alice/downloads");
            EXPECT_EQ(Find<QLineEdit>(form, "RemoteDirEdt")->text(), "/pub/linux");
            EXPECT_EQ(Find<QLineEdit>(form, "PortEdt")->text(), "2121");
            EXPECT_FALSE(Find<QCheckBox>(form, "SavePasswordCB")->isChecked());
            EXPECT_TRUE(Find<QCheckBox>(form, "cbPv")->isChecked());
            EXPECT_EQ(Find<QSpinBox>(form, "TransfersSpin")->value(), 5);
            ExpectMasked(Find<QLineEdit>(form, "PasswordEdt"), true);
            Click(form, "SpeedButton2");
        }));
        EXPECT_EQ(Fields(bookmark), Fields(original)) << "round " << round;
    }
}

// The bookmark holds a sealed password but no readable one. The box then stays empty and its
// placeholder says that a password is kept; OK must not take the empty box for a wish to delete
// it. Once there is a readable password, the placeholder has to go.
TEST(ServerPropertiesTest, APasswordSavedButNotShownSaysSoAndIsKept) {
    TServerBookmark bookmark = InitServer();
    // Both fields are filled because OK refuses a bookmark without a name or a server.
    bookmark.Name = bookmark.Server = "kept.example.net";
    bookmark.SavePassword = true;
    bookmark.SealedPassword = "sbx2:kept-elsewhere";
    EXPECT_TRUE(Edit(bookmark, [](TFFtpBase* form) {
        auto* password = Find<QLineEdit>(form, "PasswordEdt");
        EXPECT_EQ(password->text(), "");
        EXPECT_EQ(password->placeholderText(), "saved password kept");
        Click(form, "SpeedButton2");
    }));
    EXPECT_EQ(bookmark.SealedPassword, "sbx2:kept-elsewhere");
    // The placeholder is only a hint, so its words must not end up as the password.
    EXPECT_EQ(bookmark.Password, "");

    bookmark.Password = "shown";
    EXPECT_TRUE(Edit(bookmark, [](TFFtpBase* form) {
        EXPECT_EQ(Find<QLineEdit>(form, "PasswordEdt")->placeholderText(), "");
        Click(form, "SpeedButton2");
    }));
}

// Fills in the dialog through the keyboard and the mouse and compares the whole bookmark
// afterwards, so a value that lands in the wrong field is found as well as one that is lost.
TEST(ServerPropertiesTest, TypedValuesAreStored) {
    TServerBookmark bookmark = InitServer();
    // The dialog has nothing to edit this date with in this test, so the odd text must come
    // through OK untouched.
    bookmark.ModifiedDate = "kept as it was";
    EXPECT_TRUE(Edit(bookmark, [](TFFtpBase* form) {
        Retype(form, "NameEdt", "Home box");
        Retype(form, "ServerEdt", "10.0.0.2");
        Retype(form, "PortEdt", "990");
        auto* memo = Find<QPlainTextEdit>(form, "DescriptionMemo");
        QTest::keyClicks(memo, "NAS in the cellar;");
        // In the description, Return starts a new line. If it reached the default button instead,
        // the dialog would close here and the remaining fields would not be filled in.
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, "second line");
        // The named login has to be typed before "Anonymous Login" is ticked, as that click
        // disables these boxes and enables the e-mail box, which is filled after it.
        Retype(form, "UserEdt", "bob");
        Retype(form, "PasswordEdt", "hunter2");
        ExpectMasked(Find<QLineEdit>(form, "PasswordEdt"), true);
        Retype(form, "AccountEdt", "acc");
        // The box starts ticked for a new server, so one click turns saving off.
        Click(form, "SavePasswordCB");
        // The named login stays as typed behind the anonymous one.
        Click(form, "AnonymousCB");
        Retype(form, "EMailEdt", "bob@example.org");
        Retype(form, "LocalDir", "/srv/nas");
        Retype(form, "RemoteDirEdt", "/share");
        // Enter in a one-line field confirms.
        QTest::keyClick(Find<QWidget>(form, "RemoteDirEdt"), Qt::Key_Return);
    }));
    // Fields that are not set below keep the default of the type. Encryption is one of them:
    // typing 990 as the port does not choose implicit TLS.
    TServerBookmark expected;
    expected.Name = "Home box";
    expected.Server = "10.0.0.2";
    expected.Port = 990;
    expected.Description = "NAS in the cellar;\nsecond line";
    expected.User = "bob";
    expected.Password = "hunter2";
    expected.Account = "acc";
    expected.SavePassword = false;
    expected.Anonymous = true;
    expected.EMail = "bob@example.org";
    expected.LocalDir = "/srv/nas";
    expected.InitialDir = "/share";
    expected.ModifiedDate = "kept as it was";
    expected.Pasv = false;
    EXPECT_EQ(Fields(bookmark), Fields(expected));
}

// One text for the port box. An empty saved means that OK refuses the text; the test asks whether
// there is a value and not whether it is zero, so "0" with a saved 0 counts as accepted.
struct PortCase {
    const char* label;
    const char* text;
    std::optional<std::int32_t> saved; // none: refused
};

// A wrong refusal would hold the click in its box; close the box so the run goes on.
void CloseUnexpectedMessageBox(QObject* context) {
    // The form is the context of the timer, so the timer goes away with the form when the dialog
    // closes in good time. After two seconds a message box on top is a failure: its text is
    // reported and the box is closed. If the top window is something else, the cast gives null and
    // nothing happens.
    QTimer::singleShot(2000, context, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "refused: " << box->text().toStdString();
            box->reject();
        }
    });
}

// OK on what cannot be saved: one box in the program's name says why, the dialog stays open
// on the field with everything as it was typed, its text selected so typing replaces it.
void ExpectOkRefused(TFFtpBase* form, const char* field, const QString& why,
                     const TServerBookmark& unchanged) {
    // Both texts are copied out of the box while it is open, because the box is gone by the time
    // they are compared.
    QString title, message;
    // The watcher is set up before OK is clicked, since the refusal box blocks inside that click
    // until it is answered.
    auto done = WhenShown<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        message = box->text();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    auto* edit = Find<QLineEdit>(form, field);
    ASSERT_NE(edit, nullptr);
    // Taken before the click, so the checks at the end compare with what the user had typed and
    // not with a value the refusal may have put back.
    const QString typed = edit->text();
    Click(form, "SpeedButton2");
    *done = true;
    EXPECT_EQ(title, "FTP - Tern");
    EXPECT_EQ(message, why);
    EXPECT_TRUE(form->isVisible());
    // Looks at the bookmark held by the form: a refusal must come before any field is taken over,
    // so that a valid new name is not kept beside an invalid port.
    EXPECT_EQ(Fields(form->Bookmark), Fields(unchanged)) << "nothing is saved";
    // Offscreen, no window takes the activation back from the box as a desktop does.
    form->activateWindow();
    EXPECT_TRUE(tern::test::WaitFor([&] { return edit->hasFocus(); }, 2000));
    EXPECT_EQ(edit->text(), typed);
    // The whole text has to be selected. For the empty fields this compares two empty strings,
    // which holds as well.
    EXPECT_EQ(edit->selectedText(), typed);
}

class ServerPropertiesPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(ServerPropertiesPort, OkSavesAPortOrRefusesTheTextAndStaysOnIt) {
    const PortCase& c = GetParam();
    QApplication::setApplicationDisplayName(QStringLiteral("FTP - Tern"));
    const TServerBookmark original = FullBookmark();
    TServerBookmark bookmark = original;
    const bool answer = Edit(bookmark, [&](TFFtpBase* form) {
        // The name is changed together with the port. When the port is refused, ExpectOkRefused
        // then shows that the good half of the input was not saved on its own.
        Retype(form, "NameEdt", "renamed");
        Retype(form, "PortEdt", c.text);
        if (c.saved) {
            CloseUnexpectedMessageBox(form);
            Click(form, "SpeedButton2");
            return;
        }
        // The refused cases take two steps: OK is turned down, then a valid port goes in and Enter
        // closes the dialog. This way they also check that the dialog is still usable after the
        // refusal.
        ExpectOkRefused(form, "PortEdt",
                        "The port must be a number from 1 to 65535, or 0 for the standard port 21.",
                        original);
        // Typing replaces the refused text; the dialog then closes as usual.
        QTest::keyClicks(Find<QLineEdit>(form, "PortEdt"), "8021");
        CloseUnexpectedMessageBox(form);
        QTest::keyClick(Find<QLineEdit>(form, "PortEdt"), Qt::Key_Return);
    });
    EXPECT_TRUE(answer);
    TServerBookmark expected = original;
    expected.Name = "renamed";
    // The refused cases end with the port typed second, hence the fallback to 8021.
    expected.Port = c.saved.value_or(8021);
    EXPECT_EQ(Fields(bookmark), Fields(expected));
}

// The limits are tried from both sides: 1 and 65535 pass, -1 and 65536 do not. An empty box is
// stored as 21, while "0" is stored as 0. 4294967296 is 2 to the power of 32 and would wrap to 0
// in 32 bits, which is a valid entry, so the check has to be made before the value is narrowed.
// Blanks around the number are ignored, but trailing letters refuse it.
INSTANTIATE_TEST_SUITE_P(Texts, ServerPropertiesPort,
                         ::testing::Values(PortCase{"Valid", "2121", 2121},
                                           PortCase{"Blanks", " 990 ", 990},
                                           PortCase{"Lowest", "1", 1},
                                           PortCase{"Highest", "65535", 65535},
                                           PortCase{"ZeroForTheStandardPort", "0", 0},
                                           PortCase{"EmptyForTheStandardPort", "", 21},
                                           PortCase{"JustAbove", "65536", std::nullopt},
                                           PortCase{"FarAbove", "70000", std::nullopt},
                                           PortCase{"Negative", "-1", std::nullopt},
                                           PortCase{"TrailingGarbage", "21x", std::nullopt},
                                           PortCase{"NoNumber", "abc", std::nullopt},
                                           PortCase{"Beyond32Bits", "4294967296", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.label); });

// A bookmark without a name cannot be found in the list, one without a server connects
// nowhere: OK refuses both, also when only blanks were typed.
struct MissingCase {
    const char* label;
    const char* field;
    const char* typed;
    const char* why;
    // Points to the bookmark field behind the control, so one test body can check the name and the
    // server alike.
    std::string TServerBookmark::*saved;
};

class ServerPropertiesMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(ServerPropertiesMissing, OkRefusesAnEmptyNameOrServerAndStaysOnIt) {
    const MissingCase& c = GetParam();
    QApplication::setApplicationDisplayName(QStringLiteral("FTP - Tern"));
    const TServerBookmark original = FullBookmark();
    TServerBookmark bookmark = original;
    EXPECT_TRUE(Edit(bookmark, [&](TFFtpBase* form) {
        Retype(form, c.field, c.typed);
        ExpectOkRefused(form, c.field, c.why, original);
        // Replaces the refused text through the selection: three blanks must turn into "given" and
        // not into "given" with blanks before it.
        QTest::keyClicks(Find<QLineEdit>(form, c.field), "given");
        // From here on no refusal is expected, so a further box is reported instead of blocking
        // the test.
        CloseUnexpectedMessageBox(form);
        QTest::keyClick(Find<QLineEdit>(form, c.field), Qt::Key_Return);
    }));
    EXPECT_EQ(bookmark.*c.saved, "given");
}

// The wording is compared exactly with the text of the box, so a change to the message in the
// dialog needs the same change here.
constexpr const char* kNoName = "Give the server a name: the list shows each server by its name.";
constexpr const char* kNoServer = "Enter the server's host name or address.";

INSTANTIATE_TEST_SUITE_P(
    Fields, ServerPropertiesMissing,
    ::testing::Values(MissingCase{"NoName", "NameEdt", "", kNoName, &TServerBookmark::Name},
                      MissingCase{"BlankName", "NameEdt", "   ", kNoName, &TServerBookmark::Name},
                      MissingCase{"NoServer", "ServerEdt", "", kNoServer, &TServerBookmark::Server},
                      MissingCase{"BlankServer", "ServerEdt", "  ", kNoServer,
                                  &TServerBookmark::Server}),
    [](const auto& info) { return std::string(info.param.label); });

class ServerPropertiesPassive : public ::testing::TestWithParam<bool> {};

// Checks where the passive box sits and that it is stored by itself. One click turns the stored
// value round, and the comparison at the end expects no other field to have moved.
TEST_P(ServerPropertiesPassive, SwitchIsShownBesideThePortAndSaved) {
    const bool stored = GetParam();
    TServerBookmark bookmark = FullBookmark();
    bookmark.Pasv = stored;
    const TServerBookmark original = bookmark;
    EXPECT_TRUE(Edit(bookmark, [&](TFFtpBase* form) {
        auto* passive = Find<QCheckBox>(form, "cbPv");
        auto* port = Find<QWidget>(form, "PortEdt");
        auto* user = Find<QWidget>(form, "UserEdt");
        ASSERT_TRUE(passive && port && user);
        EXPECT_TRUE(passive->isVisible());
        EXPECT_EQ(passive->text(), "Passive");
        EXPECT_GE(passive->width(), passive->sizeHint().width()) << "caption cut off";
        // The controls may have different parents, so their corners are mapped to the form before
        // positions are compared.
        const QRect box(passive->mapTo(form, QPoint(0, 0)), passive->size());
        const QRect portBox(port->mapTo(form, QPoint(0, 0)), port->size());
        EXPECT_GT(box.left(), portBox.right());
        // The two are on one row when their centres are at most two pixels apart; their heights
        // may differ, so their top edges are not compared.
        EXPECT_NEAR(box.center().y(), portBox.center().y(), 2);
        // The user box begins the next group to the right, so its left edge is the limit for this
        // one.
        EXPECT_LT(box.right(), user->mapTo(form, QPoint(0, 0)).x()) << "in the server group";
        EXPECT_EQ(passive->isChecked(), stored);
        Click(form, "cbPv");
        EXPECT_EQ(passive->isChecked(), !stored);
        // Passive mode concerns the connection and not the login, so the click must leave the
        // login boxes as they were.
        ExpectEnabling(form, kNamedLogin);
        Click(form, "SpeedButton2");
    }));
    TServerBookmark expected = original;
    expected.Pasv = !stored;
    EXPECT_EQ(Fields(bookmark), Fields(expected));
}

INSTANTIATE_TEST_SUITE_P(Stored, ServerPropertiesPassive, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

class ServerPropertiesEncryption : public ::testing::TestWithParam<EncryptionChoice> {};

TEST_P(ServerPropertiesEncryption, ChoiceIsShownInTheServerGroupSavedAndShownAgain) {
    const EncryptionChoice choice = GetParam();
    TServerBookmark bookmark = FullBookmark();
    // Stored as the next item, so every choice is both picked and shown.
    bookmark.Encryption = static_cast<EncryptionChoice>((static_cast<int>(choice) + 1) % 4);
    // Copied after the encryption has been changed, so it holds the neighbouring item the dialog
    // opens on. For the last of the four items that is the first one, by the remainder of 4.
    const TServerBookmark original = bookmark;
    EXPECT_TRUE(Edit(bookmark, [&](TFFtpBase* form) {
        auto* box = Find<QComboBox>(form, "EncryptionCB");
        auto* port = Find<QWidget>(form, "PortEdt");
        auto* user = Find<QWidget>(form, "UserEdt");
        ASSERT_TRUE(box && port && user);
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items.join('|'), "Plain FTP|Explicit TLS if available|Require explicit "
                                   "TLS|Implicit TLS");
        // The value of the enumeration serves as the index into the texts, so the order of the
        // texts, of the box and of the enumeration has to stay the same.
        EXPECT_EQ(box->currentText(), kEncryptionTexts[static_cast<int>(original.Encryption)]);
        EXPECT_TRUE(box->toolTip().contains("Explicit TLS:") &&
                    box->toolTip().contains("Implicit TLS:"))
            << box->toolTip().toStdString();
        EXPECT_TRUE(box->isVisible());
        EXPECT_GE(box->width(), box->sizeHint().width()) << "items cut off";
        const QRect boxRect(box->mapTo(form, QPoint(0, 0)), box->size());
        // The mapped point is one row past the bottom of the port box. For a port box at y 40 with
        // a height of 20 it is 60, less 1 is 59, so a top edge of 60 or more passes.
        EXPECT_GT(boxRect.top(), port->mapTo(form, QPoint(0, port->height())).y() - 1)
            << "below the port";
        EXPECT_LT(boxRect.right(), user->mapTo(form, QPoint(0, 0)).x()) << "in the server group";
        Choose(form, choice);
        Click(form, "SpeedButton2");
    }));
    TServerBookmark expected = original;
    expected.Encryption = choice;
    EXPECT_EQ(Fields(bookmark), Fields(expected));
    // Opens the saved bookmark a second time and cancels, to see that the stored choice is read
    // back into the box and not just written.
    Edit(bookmark, [&](TFFtpBase* form) {
        EXPECT_EQ(Find<QComboBox>(form, "EncryptionCB")->currentText(),
                  kEncryptionTexts[static_cast<int>(choice)]);
        Click(form, "SpeedButton1");
    });
}

INSTANTIATE_TEST_SUITE_P(Choices, ServerPropertiesEncryption,
                         ::testing::Values(EncryptionChoice::Plain,
                                           EncryptionChoice::ExplicitIfAvailable,
                                           EncryptionChoice::RequireExplicit,
                                           EncryptionChoice::Implicit),
                         [](const auto& info) {
                             // The texts double as test names, without their blanks: "Require
                             // explicit TLS" becomes "RequireexplicitTLS".
                             std::string name = kEncryptionTexts[static_cast<int>(info.param)];
                             std::erase(name, ' ');
                             return name;
                         });

struct ImplicitPortCase {
    const char* label;
    EncryptionChoice stored;
    const char* portText; // as stored; an empty one is typed over the stored port
    // The choices are made one after the other in the same dialog. An empty list means that the
    // box is not touched.
    std::vector<EncryptionChoice> chosen;
    const char* shown; // the port field afterwards
    // May differ from shown: an empty field stays empty on the screen, yet a port is stored for
    // it.
    std::int32_t saved;
};

// Lets gtest print a failing case by its label. The function stands in the namespace of the type,
// which is where gtest's printing looks for it.
void PrintTo(const ImplicitPortCase& c, std::ostream* out) {
    *out << c.label;
}

class ServerPropertiesImplicitPort : public ::testing::TestWithParam<ImplicitPortCase> {};

// Moving to implicit TLS turns 21 into 990 and moving away turns 990 into 21; other ports stay.
// The choices go through the arrow keys, so the rule also meets the items in between, which must
// not disturb the port on the way.
TEST_P(ServerPropertiesImplicitPort, ImplicitTlsSwapsOnlyTheStandardPorts) {
    const ImplicitPortCase& c = GetParam();
    TServerBookmark bookmark = FullBookmark();
    bookmark.Encryption = c.stored;
    if (*c.portText) bookmark.Port = std::stoi(c.portText);
    EXPECT_TRUE(Edit(bookmark, [&](TFFtpBase* form) {
        // A stored port is a number and cannot be empty, so the empty case clears the field by
        // hand before the encryption is chosen.
        if (!*c.portText) Retype(form, "PortEdt", "");
        for (const EncryptionChoice choice : c.chosen)
            Choose(form, choice);
        EXPECT_EQ(Find<QLineEdit>(form, "PortEdt")->text(), c.shown);
        Click(form, "SpeedButton2");
    }));
    EXPECT_EQ(bookmark.Port, c.saved);
    // The last choice is the one saved; without a choice the stored value has to remain.
    EXPECT_EQ(bookmark.Encryption, c.chosen.empty() ? c.stored : c.chosen.back());
}

using EC = EncryptionChoice;
// In "ThereAndBack" the port goes from 21 to 990 at implicit TLS and back to 21 one step later.
// "OnlyLeavingImplicitTakes990Back" keeps 990, since the move is between two items that are not
// implicit. A stored implicit choice with port 21 stays at 21, because filling the box on opening
// is not a choice by the user. An empty field stays empty, and OK stores the standard port of the
// final choice, here 990.
INSTANTIATE_TEST_SUITE_P(
    Rules, ServerPropertiesImplicitPort,
    ::testing::Values(
        ImplicitPortCase{"ImplicitTakes21To990", EC::Plain, "21", {EC::Implicit}, "990", 990},
        ImplicitPortCase{
            "ImplicitKeepsAnotherPort", EC::RequireExplicit, "2121", {EC::Implicit}, "2121", 2121},
        ImplicitPortCase{"LeavingImplicitTakes990To21", EC::Implicit, "990", {EC::Plain}, "21", 21},
        ImplicitPortCase{"LeavingImplicitKeepsAnotherPort",
                         EC::Implicit,
                         "9990",
                         {EC::ExplicitIfAvailable},
                         "9990",
                         9990},
        ImplicitPortCase{"OnlyLeavingImplicitTakes990Back",
                         EC::Plain,
                         "990",
                         {EC::ExplicitIfAvailable},
                         "990",
                         990},
        ImplicitPortCase{"ThereAndBack",
                         EC::ExplicitIfAvailable,
                         "21",
                         {EC::Implicit, EC::RequireExplicit},
                         "21",
                         21},
        ImplicitPortCase{"ShowingAStoredChoiceIsNoChoice", EC::Implicit, "21", {}, "21", 21},
        ImplicitPortCase{
            "EmptyIsTheStandardPortOfTheChoice", EC::Plain, "", {EC::Implicit}, "", 990}),
    [](const auto& info) { return std::string(info.param.label); });

// One text control with its limit. More characters are typed than are kept, so the cut is reached
// in each case.
struct LengthCase {
    const char* control;
    int typed;
    std::size_t kept;
    std::string TServerBookmark::*field;
};

class ServerPropertiesLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ServerPropertiesLengths, TextIsCutToTheFieldLength) {
    const LengthCase& c = GetParam();
    TServerBookmark bookmark = InitServer();
    bookmark.Anonymous = true; // so the e-mail box takes typing
    // A new bookmark already has a user name and an e-mail address. They are cleared so that the
    // typed characters alone make up the result.
    bookmark.User = bookmark.EMail = "";
    // A name and a server, so that OK takes the bookmark; typing goes on from their end.
    bookmark.Name = bookmark.Server = "n";
    Edit(bookmark, [&](TFFtpBase* form) {
        // These three boxes are disabled under the anonymous login set above, so it is switched
        // off for them; the e-mail case needs it to stay on.
        if (c.field == &TServerBookmark::User || c.field == &TServerBookmark::Password ||
            c.field == &TServerBookmark::Account)
            Click(form, "AnonymousCB");
        QWidget* control = Find<QWidget>(form, c.control);
        ASSERT_NE(control, nullptr);
        // The typed letter is the same as the one already in the name and server fields. With 60
        // typed after the one stored, the name is still 50 times "n", so the expected value needs
        // no special case.
        QTest::keyClicks(control, QString(c.typed, QLatin1Char('n')));
        Click(form, "SpeedButton2");
    });
    EXPECT_EQ(bookmark.*c.field, std::string(c.kept, 'n'));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ServerPropertiesLengths,
    ::testing::Values(LengthCase{"NameEdt", 60, 50, &TServerBookmark::Name},
                      LengthCase{"ServerEdt", 45, 40, &TServerBookmark::Server},
                      LengthCase{"UserEdt", 45, 40, &TServerBookmark::User},
                      LengthCase{"PasswordEdt", 45, 40, &TServerBookmark::Password},
                      LengthCase{"AccountEdt", 45, 40, &TServerBookmark::Account},
                      LengthCase{"EMailEdt", 70, 60, &TServerBookmark::EMail},
                      LengthCase{"LocalDir", 300, 255, &TServerBookmark::LocalDir},
                      LengthCase{"RemoteDirEdt", 300, 255, &TServerBookmark::InitialDir},
                      LengthCase{"DescriptionMemo", 250, 200, &TServerBookmark::Description}),
    [](const auto& info) { return std::string(info.param.control); });

// Covers text that is already too long in the stored bookmark, where no typing is involved. The
// line break counts as a character: 150 letters, the break and 49 more letters make the 200 that
// are kept.
TEST(ServerPropertiesTest, LongStoredTextIsCutToTheFieldLengthOnOk) {
    TServerBookmark bookmark = FullBookmark();
    bookmark.Name = std::string(60, 'a');
    bookmark.Description = std::string(150, 'b') + "\n" + std::string(100, 'c');
    Edit(bookmark, [](TFFtpBase* form) { Click(form, "SpeedButton2"); });
    EXPECT_EQ(bookmark.Name, std::string(50, 'a'));
    EXPECT_EQ(bookmark.Description, std::string(150, 'b') + "\n" + std::string(49, 'c'));
}

class ServerPropertiesCancel : public ::testing::TestWithParam<Close> {};

// Changes boxes of each kind before leaving, and the new values are valid: port 1 would be
// accepted by OK. That way nothing but the manner of leaving keeps them from being saved.
TEST_P(ServerPropertiesCancel, LeavesTheBookmarkUnchanged) {
    const TServerBookmark original = FullBookmark();
    TServerBookmark bookmark = original;
    const bool answer = Edit(bookmark, [](TFFtpBase* form) {
        Retype(form, "NameEdt", "changed");
        Retype(form, "PortEdt", "1");
        Retype(form, "PasswordEdt", "changed");
        QTest::keyClicks(Find<QWidget>(form, "DescriptionMemo"), "more");
        Click(form, "AnonymousCB");
        Click(form, "SavePasswordCB");
        // Goes through the same handling as a user's choice, so its effects within the dialog must
        // be dropped as well.
        Choose(form, EncryptionChoice::Implicit);
        switch (GetParam()) {
        case Close::Button:
            Click(form, "SpeedButton1");
            break;
        case Close::Escape:
            QTest::keyClick(Find<QWidget>(form, "NameEdt"), Qt::Key_Escape);
            break;
        // The one value left in this suite is Close::Window. Enter is not among the parameters,
        // since it confirms the dialog.
        default:
            form->close();
            break;
        }
    });
    EXPECT_FALSE(answer);
    EXPECT_EQ(Fields(bookmark), Fields(original));
}

INSTANTIATE_TEST_SUITE_P(Ways, ServerPropertiesCancel,
                         ::testing::Values(Close::Button, Close::Escape, Close::Window));

// Builds on the fixture of the chooser for its temporary tree and its row helpers. The parameter
// tells whether the properties dialog is confirmed after a directory was chosen.
class ServerPropertiesBrowse : public ChooseDirectoryTest,
                               public ::testing::WithParamInterface<bool> {};

// There are two confirmations in a row: OK in the chooser changes just the text of the local
// directory box, and OK in the properties dialog puts it into the bookmark. Cancelling the second
// must undo the first.
TEST_P(ServerPropertiesBrowse, ChosenDirectoryIsKeptOnlyOnOk) {
    const bool confirm = GetParam();
    TServerBookmark bookmark = FullBookmark();
    const TServerBookmark original = bookmark;
    Edit(bookmark, [&](TFFtpBase* form) {
        // Prepared before "Button3" is clicked, because the chooser opens modally inside that
        // click and has to be answered before the click returns.
        auto done = WhenShown<TFDir>([](TFDir* chooser) {
            auto* list = Find<dialogs::DirectoryRows>(chooser, "lbDir");
            ASSERT_NE(list, nullptr);
            // The path line shows the directory stored in the bookmark, although the list itself
            // starts in the working directory of the fixture. That is why "sibling" can be found
            // in it.
            EXPECT_EQ(chooser->Label16->Path(), "/home/alice/downloads");
            DoubleClick(list, Row(list, "sibling"));
            Click(chooser, "bbDir");
        });
        Click(form, "Button3");
        *done = true;
        // Checked before the dialog closes and in both cases: the box shows the choice whether or
        // not it is kept later.
        EXPECT_EQ(Find<QLineEdit>(form, "LocalDir")->text(), root_ + "/sibling");
        Click(form, confirm ? "SpeedButton2" : "SpeedButton1");
    });
    TServerBookmark expected = original;
    if (confirm) expected.LocalDir = (root_ + "/sibling").toStdString();
    EXPECT_EQ(Fields(bookmark), Fields(expected));
}

INSTANTIATE_TEST_SUITE_P(Endings, ServerPropertiesBrowse, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Ok" : "Cancel"; });

TEST(ServerPropertiesTest, TabFollowsTheLayout) {
    TServerBookmark bookmark = InitServer();
    Edit(bookmark, [](TFFtpBase* form) {
        // Qt reports a focus widget for the active window, and the loop below reads it after every
        // Tab.
        form->activateWindow();
        QWidget* focus = Find<QWidget>(form, "NameEdt");
        focus->setFocus();
        QStringList order;
        // Seventeen controls and one step more, so the last entry shows that the round closes at
        // the name box. A lost focus ends the loop early, and the shorter list then fails the
        // comparison.
        for (int i = 0; i < 18 && focus; ++i) {
            order << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        // The e-mail box is missing because a new server is a named login and Tab passes over
        // disabled boxes. The description is followed by the user box, so its text box has to hand
        // Tab on instead of inserting it.
        EXPECT_EQ(order.join(' '), "NameEdt ServerEdt PortEdt cbPv EncryptionCB TransfersSpin "
                                   "DescriptionMemo "
                                   "UserEdt PasswordEdt AccountEdt AnonymousCB SavePasswordCB "
                                   "LocalDir Button3 RemoteDirEdt SpeedButton1 SpeedButton2 "
                                   "NameEdt");
        Click(form, "SpeedButton1");
    });
}

} // namespace
