// The local pane of the real main window, offscreen, over a temporary directory: the
// listing, moving about, the commands with their real prompts, View and Run.

#include "app/local_files.h"
#include "app/local_launch.h"
#include "app/main_form.h"
#include "dialogs/input_form.h"
#include "platform/ui/directory_list.h"
#include "platform/ui/list_view.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/text_viewer.h"
#include "tests/support/event_wait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ui::TextViewer;

// What a modal dialog showed before it was answered.
struct Seen {
    // Stays false when no dialog took this answer, which is how a test proves that nothing was
    // asked.
    bool Shown = false;
    // Text comes from the message box or from the input form's prompt label. Input is what the
    // edit held when the dialog came up, before the answer typed over it.
    QString Caption, Text, Input;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    bool MaskVisible = false;
};

// Answers modal dialogs in the order they come up, each with the next answer queued.
class ModalAnswers {
public:
    // A modal dialog blocks the call that opened it, but its own event loop still serves timers.
    // So a tick every 10 ms can answer a dialog while the test waits inside a click.
    ModalAnswers() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }

    // Queue the answer before the action that opens the dialog, as that action returns only after
    // the dialog closes. The queue and the caller share the record, so a test may drop it or read
    // it later.
    std::shared_ptr<Seen> Next(std::function<void(QWidget*)> answer) {
        auto seen = std::make_shared<Seen>();
        queue_.push_back({seen, std::move(answer)});
        return seen;
    }
    // The input prompt: type text and press "&Ok", or press "&Cancel".
    std::shared_ptr<Seen> Input(const QString& typed, bool ok = true) {
        return Next([typed, ok](QWidget* dialog) {
            auto* input = dialog->findChild<QLineEdit*>("Input");
            // The edit may come up filled, as Rename does with the old name. Clearing it first
            // makes the typed text the whole input, and typing "" leaves it empty.
            input->clear();
            QTest::keyClicks(input, typed);
            QTest::mouseClick(dialog->findChild<QPushButton*>(ok ? "Button1" : "Button2"),
                              Qt::LeftButton);
        });
    }
    std::shared_ptr<Seen> Box(QMessageBox::StandardButton button) {
        return Next([button](QWidget* dialog) {
            // The cast is unchecked: this answer must meet a QMessageBox that has the given
            // button, so the order of queued answers must match the order of dialogs.
            QTest::mouseClick(static_cast<QMessageBox*>(dialog)->button(button), Qt::LeftButton);
        });
    }
    // Answers kept ready for a box that did not come must not answer the next dialog.
    void DropUnused() { queue_.clear(); }

private:
    struct Pending {
        std::shared_ptr<Seen> seen;
        std::function<void(QWidget*)> answer;
    };

    // Handles at most one dialog per tick: records what it shows, then answers it. With no answer
    // queued the dialog is left open.
    void Tick() {
        QWidget* modal = QApplication::activeModalWidget();
        // An answered dialog is hidden at once, so the shared input prompt can come up again.
        if (queue_.empty() || modal == nullptr || !modal->isVisible()) return;
        // Taken off the queue before it runs, so a tick that comes while the answer is at work
        // cannot use it a second time.
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        Seen& seen = *next.seen;
        seen.Shown = true;
        seen.Caption = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen.Text = box->text();
            seen.Icon = box->icon();
        }
        // The input form is recognised by the names of its children. For a dialog without them the
        // fields keep what the message box gave, or their defaults.
        if (auto* prompt = modal->findChild<QLabel*>("Prompt")) seen.Text = prompt->text();
        if (auto* input = modal->findChild<QLineEdit*>("Input")) seen.Input = input->text();
        if (auto* mask = modal->findChild<QCheckBox*>("chbMask"))
            seen.MaskVisible = mask->isVisibleTo(modal);
        // Must come last: the answer closes the dialog and changes its input, so everything has to
        // be recorded by now.
        next.answer(modal);
    }

    QTimer timer_;
    std::deque<Pending> queue_;
};

// Replaces the content of an existing file. A failed assertion here ends this helper but not the
// test that called it.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The system's words for an error number, in whatever language it speaks.
QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file that is missing or cannot be opened reads as empty, so compare with content that is not
// empty to prove that a file exists.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets a fresh main window whose pane starts in an empty directory. Paths are compared
// as text, and the process's working directory is part of the state the fixture sets up and puts
// back.
class LocalPane : public ::testing::Test {
protected:
    void SetUp() override {
        startDir_ = WorkingDirectory();
        ASSERT_TRUE(base_.isValid() && appDir_.isValid() && configDir_.isValid());
        // Set before the form is built, so that settings looked up through this variable are
        // sought in a temporary directory and not in the user's own.
        qputenv("XDG_CONFIG_HOME", configDir_.path().toUtf8());
        // One level below a directory of the test's own, so nothing can land beside it.
        base = QDir(base_.path()).canonicalPath();
        // The base was made canonical because the temporary directory may be reached through a
        // symbolic link, and the paths the pane reports would then differ from the ones built
        // here.
        root = base + "/work";
        ASSERT_TRUE(QDir().mkpath(root));
        // Comes before the form is made: the tests list this directory without first telling the
        // pane to go there.
        ASSERT_EQ(::chdir(QFile::encodeName(root).constData()), 0);
        form = std::make_unique<TForm1>(appDir_.path().toStdString());
        // The shared prompt that the commands use. The form is its parent and deletes it, so the
        // pointer is stale once TearDown has reset the form.
        InputForm = new TInputForm(form.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        // The timer goes first, so no tick can look at widgets while the form is being destroyed.
        answers.reset();
        form.reset();
        // One test switches the default locale to German, and without this the tests after it
        // would see German dates.
        QLocale::setDefault(startLocale_);
        // The pane moved the process's working directory; the next test starts where this did.
        ASSERT_EQ(::chdir(startDir_.constData()), 0);
    }

    QStringList Captions() const {
        QStringList captions;
        for (int i = 0; i < form->lvLoc->Count(); ++i)
            captions << form->lvLoc->Caption(i);
        return captions;
    }
    // Gives -1 when the caption is not listed. Rows shift whenever the list is refilled, so look a
    // row up again instead of keeping it.
    int Row(const QString& caption) const { return static_cast<int>(Captions().indexOf(caption)); }
    // Replaces the selection. It works on the rows as listed now, so a file made by the test needs
    // a Refresh first, while one removed behind the pane's back can still be selected.
    void Select(const QStringList& captions) {
        form->lvLoc->ClearSelection();
        for (const QString& caption : captions) {
            ASSERT_GE(Row(caption), 0) << caption.toStdString();
            form->lvLoc->SetSelected(Row(caption), true);
        }
    }
    QString Here() const { return form->dlbx->Directory(); }
    void Refresh() { form->RefreshLocalFiles(); }
    // The box a failed command shows, and the log's copy; expected empty: no box came up.
    // The command is over: answers it left unused go.
    void ExpectFailureReport(const Seen& box, const QString& expected) {
        // The tests queue an Ok for a failure box even where none is expected. Left in place, it
        // would be spent on the first dialog of the next case.
        answers->DropUnused();
        if (expected.isEmpty()) {
            EXPECT_FALSE(box.Shown) << "a box: " << box.Text.toStdString();
            return;
        }
        ASSERT_TRUE(box.Shown) << "no box for " << expected.toStdString();
        EXPECT_EQ(box.Text, expected);
        EXPECT_EQ(box.Caption, platform::ui::ApplicationTitle());
        EXPECT_EQ(box.Icon, QMessageBox::Warning);
        // Just the end of the log is compared, so earlier entries and anything put before the
        // message do not matter.
        EXPECT_TRUE(form->Log->toPlainText().endsWith(expected))
            << form->Log->toPlainText().toStdString();
    }

    QString base, root;
    std::unique_ptr<TForm1> form;
    // Made with the fixture, so the timer is already running when the form is built.
    std::unique_ptr<ModalAnswers> answers = std::make_unique<ModalAnswers>();

private:
    // Kept as raw bytes, so that going back works even when the path is not valid in the local
    // encoding.
    QByteArray startDir_;
    QLocale startLocale_;
    // Removed when the fixture is destroyed, which is after TearDown has closed the form and moved
    // the process out of them.
    QTemporaryDir base_, appDir_, configDir_;
};

TEST_F(LocalPane, ListsDirectoriesFirstThenFilesWithSizesAndDates) {
    for (const char* dir : {"b", "A", ".config"})
        ASSERT_TRUE(QDir(root).mkdir(dir));
    WriteFile(root + "/z.txt", "twelve bytes");
    WriteFile(root + "/B.TXT", "");
    WriteFile(root + "/.hidden", "x");
    // Sparse: 5 GiB on the listing, nothing on the disk.
    QFile big(root + "/big.iso");
    // 5 shifted left by 30 is 5368709120, more than 32 bits can hold, so a size cut to an int
    // would show in the listing.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(5LL << 30));
    big.close();
    QFile dated(root + "/z.txt");
    ASSERT_TRUE(dated.open(QIODevice::ReadWrite));
    // Half past eleven at night on 3 February: in a zone west of Greenwich it is already the 4th
    // in UTC, so a date taken in UTC would be caught there. The file must be open for its time to
    // be set.
    ASSERT_TRUE(dated.setFileTime(QDateTime(QDate(2009, 2, 3), QTime(23, 30)),
                                  QFileDevice::FileModificationTime));
    dated.close();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Refresh();

    // Directories and files are sorted apart, both without regard to case: "B.TXT" stands before
    // "big.iso" because "." sorts before "i". Names with a leading dot are listed too.
    EXPECT_EQ(Captions(),
              (QStringList{".config", "A", "b", ".hidden", "B.TXT", "big.iso", "z.txt"}));
    struct Cell {
        const char* name;
        int image;
        const char* size;
    };
    // Image 0 marks a directory and 1 a file. A directory's size cell is empty, while an empty
    // file shows "0".
    for (const Cell& cell : {Cell{"A", 0, ""}, Cell{".config", 0, ""}, Cell{"B.TXT", 1, "0"},
                             Cell{"big.iso", 1, "5368709120"}, Cell{"z.txt", 1, "12"}}) {
        SCOPED_TRACE(cell.name);
        const int row = Row(cell.name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(form->lvLoc->ImageIndex(row), cell.image);
        EXPECT_EQ(form->lvLoc->SubItems(row).value(0), cell.size);
    }
    // Subitems leave out the name, so value 1 here is the column with index 2 in the details view
    // below.
    EXPECT_EQ(form->lvLoc->SubItems(Row("z.txt")).value(1), "03.02.2009"); // local time, no hour

    form->LocalViewStyleItems[3]->trigger(); // "&Details"
    EXPECT_EQ(form->lvLoc->CurrentViewStyle(), platform::ui::ViewStyle::Details);
    ASSERT_EQ(form->lvLoc->Columns().size(), 3u);
    EXPECT_EQ(form->lvLoc->Columns()[2].Caption, "Date");
}

// What another program changes in the shown directory shows without a refresh, and what
// was chosen there stays chosen.
TEST_F(LocalPane, FollowsChangesOnDiskInTheShownDirectory) {
    WriteFile(root + "/kept.txt", "k");
    Refresh();
    Select({"kept.txt"});
    WriteFile(root + "/new.txt", "n");
    // The change is noticed in the event loop, so the test has to wait for it. Checking at once
    // would see the old list.
    ASSERT_TRUE(tern::test::WaitFor([&] { return Captions().contains("new.txt"); }, 5000));
    EXPECT_TRUE(form->lvLoc->IsSelected(Row("kept.txt")));
    EXPECT_FALSE(form->lvLoc->IsSelected(Row("new.txt")));

    ASSERT_TRUE(QFile::remove(root + "/new.txt"));
    ASSERT_TRUE(QDir(root).mkdir("made"));
    // Waits for the final list because the two changes may be picked up one after the other, with
    // "new.txt" or "made" seen in between.
    EXPECT_TRUE(tern::test::WaitFor(
        [&] {
            return Captions() == QStringList{"made", "kept.txt"};
        },
        5000))
        << Captions().join(' ').toStdString();
    // The new directory sorts first and moves "kept.txt" from row 0 to row 1. The refill must not
    // add to the selection or lose it.
    EXPECT_EQ(form->lvLoc->SelectedCount(), 1);
}

TEST(LocalDates, DayMonthYearWithTheLocalesSeparator) {
    const QDate date(2009, 2, 3);
    struct Case {
        QLocale locale;
        const char* text;
    };
    // The order is day first even where the locale puts the month first: 3 February is
    // "03/02/2009" for the United States. Just the separator is taken from the locale.
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "03/02/2009"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "03.02.2009"},
                          Case{QLocale(QLocale::Dutch, QLocale::Netherlands), "03-02-2009"},
                          Case{QLocale(QLocale::Arabic, QLocale::Egypt), nullptr}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const QString text = LocalDateText(date, c.locale);
        // The Arabic case leaves its separator open and checks the digits alone. Their positions
        // below assume a separator of one character.
        if (c.text) {
            EXPECT_EQ(text, c.text);
        }
        // Whatever the locale's digits, the cell holds plain ones in this order.
        EXPECT_EQ(text.left(2), "03");
        EXPECT_EQ(text.mid(3, 2), "02");
        EXPECT_EQ(text.right(4), "2009");
    }
}

TEST_F(LocalPane, OpensDirectoriesAndGoesUpToTheRootAndNoFurther) {
    ASSERT_TRUE(QDir(root).mkpath("a/b"));
    WriteFile(root + "/file.txt", "f");
    Refresh();
    Select({"file.txt"});
    form->lvLocDblClick(); // a file: nothing
    EXPECT_EQ(Here(), root);
    Select({"a"});
    form->lvLocDblClick();
    EXPECT_EQ(Here(), root + "/a");
    EXPECT_EQ(Captions(), QStringList{"b"});

    // A directory removed behind the pane's back: the error report, and nothing moves.
    ASSERT_TRUE(QDir(root + "/a/b").removeRecursively());
    // No events have run since the removal, so the list still has the row of the directory that is
    // gone.
    Select({"b"});
    auto report = answers->Box(QMessageBox::Ok);
    form->lvLocDblClick();
    EXPECT_TRUE(report->Shown);
    EXPECT_EQ(Here(), root + "/a");
    EXPECT_EQ(Captions(), QStringList{"b"});

    QString expected = Here();
    while (expected != "/") {
        // Drops the last part of the path, as from "/tmp/x/work" to "/tmp/x", and ends at "/", so
        // the loop makes one click for each level above.
        expected = QFileInfo(expected).path();
        QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
        ASSERT_EQ(Here(), expected);
        // The process's working directory has to follow the pane, not just the path the pane
        // shows.
        EXPECT_EQ(QDir::currentPath(), expected);
    }
    // At the root the list is not even refilled: the selection survives.
    form->lvLoc->SetSelected(0, true);
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(Here(), "/");
    EXPECT_TRUE(form->lvLoc->IsSelected(0));
}

TEST_F(LocalPane, MakeDirectoryCreatesAndEntersIt) {
    answers->Input("left over", false);
    // This prompt is cancelled with "left over" typed in it. The cases below use the same form and
    // check that its text, caption and mask box do not carry over.
    InputForm->Ask("Password", "Enter the password.", "", true); // leaves its marks behind
    WriteFile(root + "/file", "f");
    struct Case {
        const char* typed;
        bool ok;
        const char* entered; // under root
        int failure;         // the error number the box gives the reason of, none when 0
    };
    // The order matters: the first case creates "new", which makes the same name fail in the
    // fourth. A plain file of that name gives EEXIST as well. Empty input and Cancel create
    // nothing and report nothing.
    for (const Case& c :
         {Case{"new", true, "/new", 0}, Case{"", true, "", 0}, Case{"never", false, "", 0},
          Case{"new", true, "", EEXIST}, Case{"file", true, "", EEXIST}}) {
        SCOPED_TRACE(c.typed);
        // The first case ends inside the directory it made, so every case starts again from the
        // root.
        form->dlbx->SetDirectory(root);
        auto seen = answers->Input(c.typed, c.ok);
        auto failure = answers->Box(QMessageBox::Ok);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        ASSERT_TRUE(seen->Shown);
        EXPECT_EQ(seen->Caption, "Create Directory");
        EXPECT_EQ(seen->Text, "Enter new directory name:");
        EXPECT_EQ(seen->Input, "");
        EXPECT_FALSE(seen->MaskVisible);
        EXPECT_EQ(Here(), root + c.entered);
        const QString expected =
            QString("Cannot create the directory %1/%2: %3").arg(root, c.typed, Reason(c.failure));
        ExpectFailureReport(*failure, c.failure != 0 ? expected : QString());
    }
    // Shows that the cancelled "never" was not created, and that the refused "file" is still
    // there.
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"file", "new"}));
}

TEST_F(LocalPane, RemoveDirectoryAsksAndReportsOnlyItsOwnFailure) {
    for (const char* dir : {"empty", "full/inner", "current"})
        ASSERT_TRUE(QDir(root).mkpath(dir));
    Refresh();

    // Answered No: nothing goes.
    Select({"empty"});
    auto no = answers->Box(QMessageBox::No);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(no->Caption, "Confirm");
    EXPECT_EQ(no->Icon, QMessageBox::Question);
    EXPECT_EQ(no->Text, "Are you sure you want to remove " + root + "/empty ?");
    EXPECT_TRUE(QFileInfo(root + "/empty").isDir());

    Select({"empty"});
    answers->Box(QMessageBox::Yes);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(root + "/empty"));
    EXPECT_EQ(Here(), root);
    EXPECT_EQ(Row("empty"), -1);

    Select({"full"});
    // Both answers are queued before the click because the question and the error box come up
    // within that one call.
    answers->Box(QMessageBox::Yes);
    auto failure = answers->Box(QMessageBox::Ok);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    ExpectFailureReport(*failure,
                        "Cannot remove the directory " + root + "/full: " + Reason(ENOTEMPTY));
    EXPECT_TRUE(QFileInfo(root + "/full/inner").isDir());

    // Nothing selected, inside the directory: that one goes, the pane is left in its parent.
    form->dlbx->SetDirectory(root + "/current");
    form->lvLoc->ClearSelection();
    auto current = answers->Box(QMessageBox::Yes);
    QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_EQ(current->Text, "Are you sure you want to remove " + root + "/current ?");
    EXPECT_FALSE(QFileInfo::exists(root + "/current"));
    EXPECT_EQ(Here(), root);

    // At the root with nothing selected nothing is asked, whichever row is highlighted.
    form->dlbx->SetDirectory("/");
    form->lvLoc->ClearSelection();
    // Queued so that a question asked by mistake is answered and recorded. Without an answer it
    // would block the test.
    auto never = answers->Box(QMessageBox::No);
    for (int row : {0, 1}) {
        form->dlbx->SetItemIndex(row);
        form->Button3Click();
    }
    EXPECT_FALSE(never->Shown);
}

TEST_F(LocalPane, RenameKeepsTheEntryInItsDirectoryAndReplacesNothing) {
    const QString noName = "\": that is no name for an entry here";
    struct Case {
        const char* typed;
        const char* result; // the entry's name afterwards
        QString failure;    // what the error box says after "... old.txt to ", none when empty
    };
    // A typed path counts by its last part alone: "../x.txt" becomes "x.txt" in the same directory
    // and "a/b" becomes "b". ".." and "sub/" leave no usable name and are refused, and a name
    // already taken is an error that leaves both files as they were.
    for (const Case& c :
         {Case{"x.txt", "x.txt", ""}, Case{"sub/x.txt", "x.txt", ""}, Case{"../x.txt", "x.txt", ""},
          Case{"a/b", "b", ""}, Case{"..", "old.txt", "\".." + noName},
          Case{"sub/", "old.txt", "\"sub/" + noName},
          Case{"taken.txt", "old.txt", "taken.txt: " + Reason(EEXIST)}}) {
        SCOPED_TRACE(c.typed);
        // Written anew for each case, since the one before renamed or removed the file.
        WriteFile(root + "/old.txt", "old");
        WriteFile(root + "/taken.txt", "taken");
        Refresh();
        Select({"old.txt"});
        auto seen = answers->Input(c.typed);
        auto failure = answers->Box(QMessageBox::Ok);
        QTest::mouseClick(form->Button8, Qt::LeftButton);
        ExpectFailureReport(*failure, c.failure.isEmpty()
                                          ? QString()
                                          : "Cannot rename " + root + "/old.txt to " + c.failure);
        ASSERT_TRUE(seen->Shown);
        EXPECT_EQ(seen->Caption, "Rename");
        EXPECT_EQ(seen->Text, "Enter new name:");
        EXPECT_EQ(seen->Input, "old.txt");
        EXPECT_EQ(ReadFile(root + "/" + c.result), "old");
        EXPECT_EQ(ReadFile(root + "/taken.txt"), "taken");
        EXPECT_GE(Row(c.result), 0); // refilled
        // Looks one level up, where "../x.txt" would have landed had the typed path been followed.
        EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{"work"});
        // Without this the "x.txt" of the first case would make the second fail as a name already
        // taken.
        QFile::remove(root + "/" + c.result);
    }

    ASSERT_TRUE(QDir(root).mkdir("folder"));
    Refresh();
    Select({"folder"});
    answers->Input("renamed");
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    EXPECT_TRUE(QFileInfo(root + "/renamed").isDir());

    // Gone behind the pane's back: the system's reason.
    ASSERT_TRUE(QDir(root).rmdir("renamed"));
    Select({"renamed"});
    answers->Input("again");
    auto gone = answers->Box(QMessageBox::Ok);
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    ExpectFailureReport(*gone, "Cannot rename " + root + "/renamed to again: " + Reason(ENOENT));
    // The list is refilled after a failed rename too, so the stale row goes.
    EXPECT_EQ(Row("renamed"), -1) << "refilled";
}

TEST_F(LocalPane, DeleteAsksWithTheNamesAndDeletesOnlyFiles) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        WriteFile(root + "/" + name, name);
    ASSERT_TRUE(QDir(root).mkpath("dir/inner"));
    Refresh();

    Select({"b.txt"});
    auto no = answers->Box(QMessageBox::No);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    EXPECT_EQ(no->Caption, "Confirm");
    EXPECT_EQ(no->Text, "Are you sure you want to delete :b.txt ?");
    EXPECT_TRUE(QFile::exists(root + "/b.txt"));

    // Selected in another order than listed: the question names the files in list order, and so
    // reads a, b, c.
    Select({"c.txt", "a.txt", "b.txt"});
    auto three = answers->Box(QMessageBox::Yes);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    EXPECT_EQ(three->Text, "Are you sure you want to delete :a.txt,b.txt,c.txt ?");
    EXPECT_EQ(Captions(), (QStringList{"dir", "d.txt"}));

    // A directory in the selection is named only when alone, and never deleted.
    Select({"dir", "d.txt"});
    auto mixed = answers->Box(QMessageBox::Yes);
    form->Button9Click(); // its button is off while a directory leads the selection
    EXPECT_EQ(mixed->Text, "Are you sure you want to delete :d.txt ?");
    // Even when the directory is the whole selection and the answer is Yes, it must stay with its
    // content.
    Select({"dir"});
    auto alone = answers->Box(QMessageBox::Yes);
    form->Button9Click();
    EXPECT_EQ(alone->Text, "Are you sure you want to delete :dir ?");
    EXPECT_EQ(Captions(), QStringList{"dir"});
    EXPECT_TRUE(QFileInfo(root + "/dir/inner").isDir());
}

// Entries that cannot be deleted are named, with the system's reasons, in one box.
TEST_F(LocalPane, DeleteReportsEveryFailureInOneBox) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        WriteFile(root + "/" + name, name);
    Refresh();
    Select({"a.txt", "b.txt", "c.txt", "d.txt"});
    // Behind the pane's back: one gone, one now a directory (root cannot unlink that either).
    ASSERT_TRUE(QFile::remove(root + "/a.txt"));
    ASSERT_TRUE(QFile::remove(root + "/c.txt"));
    // A directory now bears the name of a listed file, so the attempt to unlink it fails with
    // EISDIR while "a.txt" fails with ENOENT.
    ASSERT_TRUE(QDir(root).mkpath("c.txt/inner"));
    answers->Box(QMessageBox::Yes);
    auto report = answers->Box(QMessageBox::Ok);
    // Catches a second box, should the failures be reported one by one.
    auto second = answers->Box(QMessageBox::Ok);
    form->Button9Click();
    ExpectFailureReport(*report, "Cannot delete in " + root + ":\na.txt: " + Reason(ENOENT) +
                                     "\nc.txt: " + Reason(EISDIR));
    EXPECT_FALSE(second->Shown) << "a second box: " << second->Text.toStdString();
    EXPECT_EQ(Captions(), QStringList{"c.txt"});
    // One failure must not stop the rest: "b.txt" follows the missing "a.txt", and "d.txt" follows
    // the failing "c.txt".
    EXPECT_FALSE(QFile::exists(root + "/b.txt"));
    EXPECT_FALSE(QFile::exists(root + "/d.txt"));
}

TEST_F(LocalPane, ANameThatIsNotUtf8IsShownAndCanBeRenamedAndDeleted) {
    // The byte E9 followed by a dot is not valid UTF-8. The path is put together from bytes
    // because a QString would turn the letter into the two bytes C3 A9.
    const QByteArray latin1 = QFile::encodeName(root) + "/caf\xe9.txt";
    // A failed open gives -1, on which close fails as well, so one check covers both calls.
    ASSERT_EQ(::close(::open(latin1.constData(), O_CREAT | O_WRONLY, 0644)), 0);
    Refresh();
    ASSERT_EQ(Captions(), QStringList{QString::fromLatin1("caf\xe9.txt")});
    Select({Captions()[0]});
    // Renaming works only if the pane still knows the name's raw bytes. Encoding the shown caption
    // again would name a file that does not exist.
    answers->Input("plain.txt");
    QTest::mouseClick(form->Button8, Qt::LeftButton);
    EXPECT_EQ(Captions(), QStringList{"plain.txt"});

    ASSERT_EQ(::rename((QFile::encodeName(root) + "/plain.txt").constData(), latin1.constData()),
              0);
    Refresh();
    Select({Captions()[0]});
    answers->Box(QMessageBox::Yes);
    QTest::mouseClick(form->Button9, Qt::LeftButton);
    EXPECT_EQ(Captions(), QStringList{});
    // Asks the system with the raw bytes, since an empty list alone would not prove that the file
    // is gone.
    EXPECT_NE(::access(latin1.constData(), F_OK), 0);
}

// Returns the first visible viewer among the top-level windows, or null when there is none. Close
// a viewer before opening the next, or the older one may be found.
TextViewer* OpenViewer(TForm1& form) {
    form.Button6Click();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* viewer = dynamic_cast<TextViewer*>(window); viewer && viewer->isVisible())
            return viewer;
    return nullptr;
}

TEST_F(LocalPane, ViewShowsTextAsTextAndBinaryAsHexReadOnly) {
    // Covers a CR LF, a UTF-8 letter and an escape byte. The pair is shown as one line end and the
    // escape as its visible symbol.
    WriteFile(root + "/notes.txt", "Hello\r\nw\xc3\xb6rld\x1b[31m\n");
    WriteFile(root + "/legacy.txt", "caf\xe9\n");
    // The length 18 is given because the data holds zero bytes, which would end a C string. The
    // literal is split after "\x7f" because the E that follows would be read as part of the hex
    // number.
    WriteFile(root + "/program", QByteArray("\x7f"
                                            "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0",
                                            18));
    Refresh();

    struct Case {
        const char* name;
        bool hex;
        QString shown;
    };
    // The second hex row has 2 of its 16 bytes. The padding stands for 6 missing bytes of three
    // columns, the gap between the halves, and 8 more bytes: 18 + 1 + 24 = 43 spaces.
    for (const Case& c :
         {Case{"notes.txt", false, QString::fromUtf8("Hello\nw\xc3\xb6rld\u241b[31m\n")},
          Case{"legacy.txt", false, QString::fromUtf8("caf\xc3\xa9\n")},
          Case{"program", true,
               "00000000  7f 45 4c 46 02 01 01 00  00 00 00 00 00 00 00 00  |.ELF............|\n"
               "00000010  03 00 " +
                   QString(3 * 6 + 1 + 3 * 8, ' ') + " |..|"}}) {
        SCOPED_TRACE(c.name);
        Select({c.name});
        TextViewer* viewer = OpenViewer(*form);
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(viewer->ShowsHex(), c.hex);
        EXPECT_EQ(viewer->Text()->toPlainText(), c.shown);
        EXPECT_TRUE(viewer->Text()->isReadOnly());
        EXPECT_TRUE(viewer->AtEnd());
        EXPECT_FALSE(viewer->MoreButton()->isVisible());
        viewer->close();
    }
}

TEST_F(LocalPane, ViewReadsABigFileASliceAtATime) {
    // Lines of a hundred bytes; a two-byte letter across the first slice's end, a CR LF
    // across the second's.
    auto lines = [](qint64 size) {
        QByteArray text(size, 'a');
        for (qint64 i = 99; i < size; i += 100)
            text[i] = '\n';
        return text;
    };
    // One byte short of the first slice, so C3 is its last byte and A9 begins the next slice.
    QByteArray content = lines(TextViewer::kHexSlice - 1);
    content += "\xc3\xa9";
    // The second slice holds A9, these kTextSlice - 2 bytes and the CR, which makes kTextSlice in
    // all. The LF then opens the third slice.
    content += lines(TextViewer::kTextSlice - 2);
    content += "\r\n";
    content += "tail";
    WriteFile(root + "/big.log", content);
    // Where the file system cannot hold a pipe, the whole test is skipped, the big file included.
    if (::mkfifo((root + "/pipe").toLocal8Bit().constData(), 0600) != 0) GTEST_SKIP();
    Refresh();

    Select({"big.log"});
    TextViewer* viewer = OpenViewer(*form);
    ASSERT_NE(viewer, nullptr);
    // Counts bytes read from the file, including the half letter at the end of the slice.
    EXPECT_EQ(viewer->LoadedBytes(), TextViewer::kHexSlice);
    EXPECT_TRUE(viewer->MoreButton()->isVisible());
    EXPECT_TRUE(viewer->Note()->text().contains("Showing the first"));
    while (!viewer->AtEnd())
        QTest::mouseClick(viewer->MoreButton(), Qt::LeftButton);
    QString expected = QString::fromUtf8(content);
    expected.replace("\r\n", "\n");
    // The joined slices must equal the text decoded in one go. A letter decoded in halves, or a CR
    // LF taken as two line ends, would show here.
    EXPECT_EQ(viewer->Text()->toPlainText(), expected);
    viewer->close();

    // A pipe would block a reader until someone writes: it is refused at once.
    Select({"pipe"});
    viewer = OpenViewer(*form);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Note()->text(), "Cannot show pipe: it is not a regular file.");
    EXPECT_TRUE(viewer->Text()->toPlainText().isEmpty());
}

TEST_F(LocalPane, RunStartsAnExecutableWithoutAShell) {
    // Through a shell this name would run "run" and then "touch pwned".
    const QString script = root + "/run me;touch pwned";
    // The marker's path is relative, so finding it under root also shows that the program was
    // started in the pane's directory.
    WriteFile(script, "#!/bin/sh\necho ran > ran.marker\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
    WriteFile(root + "/readme.txt", "read me");
    ASSERT_TRUE(QDir(root).mkdir("folder"));

    const QByteArray here = QFile::encodeName(root);
    // The plan is made without starting anything, so how each kind of entry would be handled can
    // be checked without opening a document.
    const RunPlan program = PlanRun(QFile::encodeName(script), here);
    EXPECT_EQ(program.How, RunPlan::StartProgram);
    EXPECT_EQ(program.Program, script); // absolute: no search path involved
    EXPECT_EQ(program.WorkingDirectory, root);
    // A folder normally has its execute bit set as well, yet it must be opened as a document and
    // not started.
    for (const char* other : {"readme.txt", "folder"}) {
        const RunPlan document = PlanRun(here + "/" + other, here);
        EXPECT_EQ(document.How, RunPlan::OpenDocument) << other;
        EXPECT_EQ(document.Document, QUrl::fromLocalFile(root + "/" + other)) << other;
    }

    Refresh();
    Select({"run me;touch pwned"});
    QTest::mouseClick(form->Button7, Qt::LeftButton);
    // Waits for the content and not just for the file, because the shell creates the marker before
    // echo has written to it.
    ASSERT_TRUE(
        tern::test::WaitFor([&] { return ReadFile(root + "/ran.marker") == "ran\n"; }, 10000));
    EXPECT_FALSE(QFile::exists(root + "/pwned"));
}

} // namespace
