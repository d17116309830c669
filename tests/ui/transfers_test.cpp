// Moving files between the panes of the real window: every overwrite answer, uploads
// with their statistics lines, Stop and Cancel, what the panes list after many files,
// drops, and hostile names. Against pyftpdlib and vsftpd, byte for byte on both disks,
// and the scripted server where a server must misbehave.

#include "platform/ui/directory_list.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/support/small_disk.h"
#include "tests/ui/real_server_window.h"
#include "tests/ui/window_scripts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tern::test::ConnectedWindow;
using tern::test::Env;
using tern::test::kRealServerWaitMs;
using tern::test::RandomBytes;
using tern::test::ReadFile;
using tern::test::RealServerTurn;
using tern::test::Resolve;
using tern::test::ServerAccount;
using tern::test::TransferVariant;
using tern::test::WaitFor;
using tern::test::WriteFile;

// Runs against the real servers, once per variant it is instantiated with. top_ is the server's
// directory as seen on this machine's disk, so a test can put files there and compare bytes
// directly, without going through the window. Local() is the local pane's side of the same check.
class WindowTransfers : public tern::test::RealServerWindow {
protected:
    std::string DirectoryPrefix() const override { return "win-"; }
    void Fill() override {
        for (int i = 1; i <= 3; ++i) {
            // f1, f2 and f3 get 307201, 307202 and 307203 bytes from the seeds 11, 12 and 13. As
            // both length and content differ, a file stored under another's name fails the
            // comparison.
            content_.push_back(RandomBytes(300 * 1024 + static_cast<std::size_t>(i), 10u + i));
            WriteFile(top_ / ("f" + std::to_string(i)), content_.back());
        }
    }

    // Files a test puts on the server's disk are unknown to the remote pane until it lists again,
    // and SelectIn picks rows by what the pane shows. Call this after such a change and before
    // selecting.
    void ListAgain() {
        form_->Ftp1.ListDirectory();
        ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    }

    // What Fill wrote, counted from 0: content_[1] holds the bytes of f2.
    std::vector<std::string> content_;
};

// Each row downloads the same three files while f2 exists locally, and gives one answer to the
// question about it. f1 comes before the question, so it arrives whatever the answer; the fate of
// f2 and f3 tells the answers apart.
TEST_P(WindowTransfers, DownloadsWithEveryOverwriteAnswer) {
    const std::string old = "the old f2";
    struct Row {
        const char* Answer;
        std::string LocalF2; // what f2 held before
        // Set for "All", where a second existing file must be overwritten without a second
        // question.
        bool F3ExistsToo;
    };
    // The "Resume" row has 102400 right bytes and then 3000 wrong ones, 105400 in all. Continuing
    // from the very end would keep the X's, so the result equals content_[1] only if the download
    // restarts at least 3000 bytes before that end.
    const Row rows[] = {
        {"Skip", old, false},
        {"All", old, true},
        {"Resume", content_[1].substr(0, 100 * 1024) + std::string(3000, 'X'), false},
        {"Save as", old, false},
        {"Cancel", old, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Answer);
        // Every row starts from the same state: an f3 or f2-copy left by the row before would
        // spoil the checks for absence below.
        for (const char* name : {"f1", "f2", "f3", "f2-copy"})
            fs::remove(Local(name));
        WriteFile(Local("f2"), row.LocalF2);
        if (row.F3ExistsToo) WriteFile(Local("f3"), "old f3");
        dialogs_.Prompts.clear();
        dialogs_.Answers["Warning"] = row.Answer;
        // Answers the second dialog, which asks for the new name. It is set in all rows but
        // matters only where the first answer is "Save as".
        dialogs_.Answers["Save as ..."] = QString::fromStdString(Local("f2-copy").string());
        SelectIn(form_->FTPView, {"f1", "f2", "f3"});
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
        ASSERT_TRUE(Finished()) << Said();
        // Counted by caption, so that the dialog asking for a new name is not taken for a second
        // warning.
        std::size_t warnings = 0;
        for (const auto& prompt : dialogs_.Prompts)
            warnings += prompt.Caption == "Warning";
        EXPECT_EQ(warnings, 1u) << "one question, for f2 only, even where f3 exists too";
        EXPECT_TRUE(ReadFile(Local("f1")) == content_[0]);
        const std::string answer = row.Answer;
        const std::string f2 = ReadFile(Local("f2"));
        // The conditional picks the expected content: the server's for "All" and "Resume", and the
        // old local bytes for the other three. "Save as" belongs to those, as the download goes to
        // f2-copy and leaves f2 alone.
        EXPECT_TRUE(f2 == (answer == "All" || answer == "Resume" ? content_[1] : row.LocalF2));
        EXPECT_EQ(fs::exists(Local("f2-copy")), answer == "Save as");
        if (answer == "Save as") {
            EXPECT_TRUE(ReadFile(Local("f2-copy")) == content_[1]);
        }
        // "Cancel" ends the whole batch at f2, so f3 is never fetched. "Skip" passes over f2
        // alone, and f3 still arrives.
        EXPECT_TRUE(answer == "Cancel" ? !fs::exists(Local("f3"))
                                       : ReadFile(Local("f3")) == content_[2]);
        // Even "Cancel" ends only the batch and keeps the session, which the next row needs.
        EXPECT_TRUE(form_->Ftp1.Connected);
    }
}

TEST_P(WindowTransfers, UploadsLogTheirStatisticsAndAResumedOneEndsEqual) {
    // Large enough to take a millisecond at the window's transfer unit: a transfer timed
    // at 0 ms logs no statistics line.
    constexpr std::size_t kSize = 8 << 20;
    // Three seeds for three files of equal length: with the sizes the same, only the content can
    // show that two were swapped.
    const std::vector<std::string> up = {RandomBytes(kSize, 21), RandomBytes(kSize, 22),
                                         RandomBytes(kSize, 23)};
    for (int i = 0; i < 3; ++i)
        WriteFile(Local("u" + std::to_string(i + 1)), up[static_cast<std::size_t>(i)]);
    // The files were written behind the window's back, so the local pane has to read its directory
    // again before they can be selected.
    form_->RefreshLocalFiles();
    // Marks where this batch begins in the log; mid(before) then leaves out the lines of the login
    // and the first listing.
    const qsizetype before = LogLines().size();
    SelectIn(form_->lvLoc, {"u1", "u2", "u3"});
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    // The remote pane lists again after an upload. The check that it shows u3 depends on that
    // listing having arrived.
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadFile(top_ / ("u" + std::to_string(i + 1))) ==
                    up[static_cast<std::size_t>(i)]);
    const QStringList log = LogLines().mid(before);
    // The batch logs one starting line, with the name of its first file, while the statistics
    // below come once for each file.
    EXPECT_EQ(log.filter(QRegularExpression("Starting transfer of ")),
              QStringList{"Starting transfer of u1"});
    // Group 1 is the byte count, compared below with 8388608 (8 << 20). Time and speed vary from
    // run to run, so only their form is checked.
    const QRegularExpression statistics(
        "^(\\d+) bytes transferred in \\d+\\.\\d{3} seconds \\(\\d+K per second\\)$");
    const QStringList lines = log.filter(statistics);
    EXPECT_EQ(lines.size(), 3) << log.join('\n').toStdString();
    for (const QString& line : lines)
        EXPECT_EQ(statistics.match(line).captured(1), QString::number(kSize));
    EXPECT_TRUE(Captions().contains("u3"));

    // A partial upload on the server, resumed from the size its listing shows.
    PutOnServer("u2", up[1].substr(0, 1 << 20) + std::string(5000, 'Y'));
    // The partial u2 has 1048576 right bytes and 5000 wrong ones, 1053576 in all. The window must
    // list again to learn that size, and the upload must go back at least 5000 bytes from it to
    // end up equal.
    ListAgain();
    dialogs_.Answers["Warning"] = "Resume";
    SelectIn(form_->lvLoc, {"u2"});
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    // A restart at 0 does not match the pattern, so this tells a resumed upload from one sent
    // again in full, which would leave the same bytes on the server.
    EXPECT_TRUE(LogLines().filter(QRegularExpression("^REST [1-9]")).size() > 0) << Said();
    EXPECT_TRUE(ReadFile(top_ / "u2") == up[1]);
}

// Both buttons are pressed while big2 is on its way: big1 is complete by then, and big3 has not
// begun. So big3 shows whether one file or the whole batch was ended. The 6 MiB per file leave
// time to press before big2 is through.
TEST_P(WindowTransfers, StopEndsOneFileAndCancelTheRest) {
    for (int i = 1; i <= 3; ++i)
        PutOnServer("big" + std::to_string(i), RandomBytes(6 << 20, 30u + i));
    ListAgain();
    struct Row {
        const char* Name;
        bool Cancel;
    };
    for (const Row row : {Row{"Stop Transfer", false}, Row{"Cancel", true}}) {
        SCOPED_TRACE(row.Name);
        for (const char* name : {"big1", "big2", "big3"}) {
            fs::remove(Local(name));
            fs::remove(Local(name + std::string(".filepart"))); // the last row's, else asked about
        }
        // A name ending in "/big2" left over from before would satisfy the wait below at once, and
        // the button would be pressed too early.
        form_->Ftp1.RemoteFile.clear(); // the last row's
        // Idle, there is nothing to stop.
        EXPECT_FALSE(form_->Button4->isEnabled());
        EXPECT_FALSE(form_->StopTransfer1->isEnabled());
        SelectIn(form_->FTPView, {"big1", "big2", "big3"});
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
        // Pressed between events, once big2 has been asked for.
        ASSERT_TRUE(
            WaitFor([&] { return form_->Ftp1.RemoteFile.ends_with("/big2"); }, kRealServerWaitMs))
            << Said();
        // The cancel button belongs to the progress window, so the test has to end here if there
        // is none.
        ASSERT_FALSE(form_->Progress.isNull());
        EXPECT_TRUE(form_->StopTransfer1->isEnabled());
        if (row.Cancel)
            QTest::mouseClick(form_->Progress->CancelBtn, Qt::LeftButton);
        else
            QTest::mouseClick(form_->Button4, Qt::LeftButton);
        ASSERT_TRUE(Finished()) << Said();
        // What was finished before the press is kept in full: 6291456 bytes.
        EXPECT_EQ(fs::file_size(Local("big1")), 6u << 20);
        // Checks the final name only; what did arrive may remain as big2.filepart, which the start
        // of the next row removes.
        EXPECT_FALSE(fs::exists(Local("big2"))) << "a cut download leaves no file behind";
        // After a stop the batch goes on to big3; after a cancel it does not.
        EXPECT_EQ(fs::exists(Local("big3")), !row.Cancel);
        EXPECT_TRUE(form_->Ftp1.Connected);
        EXPECT_FALSE(form_->Button4->isEnabled());
    }
    // And the session goes on at once.
    ListAgain();
}

// pyftpdlib's reply to RETR names no size: the progress window has one all the same from
// the first byte on, the listing's for a file, the server's SIZE for a link the listing
// gives none for (vsftpd lists links as links), so that it shows a percentage.
TEST_P(WindowTransfers, TheProgressWindowKnowsTheSizeFromTheFirstByte) {
    const std::string big = RandomBytes(16 << 20, 41);
    PutOnServer("big", big);
    // The target is relative, so the link leads to big in its own directory, and downloading lnk
    // must give the same bytes as big.
    fs::create_symlink("big", top_ / "lnk");
    ListAgain();
    for (const char* name : {"big", "lnk"}) {
        SCOPED_TRACE(name);
        // Matched by its beginning, because a link's caption need not be the bare name. The full
        // caption found here is then used to select the row.
        const QStringList captions = Captions().filter(QRegularExpression(QString("^") + name));
        ASSERT_EQ(captions.size(), 1) << Captions().join(", ").toStdString();
        // The window's own handler, kept so that the wrapper below can pass events on to it and
        // the test can put it back.
        const TFtpInfoEvent shown = form_->Ftp1.OnFtpInfo;
        std::int64_t sizeAtFirstByte = -1;
        int barAtEnd = -1;
        // Calls the window's handler first, so that the progress window has taken in the event
        // before it is read. Progress of a directory listing is left out, since only the file's
        // bytes count here.
        form_->Ftp1.OnFtpInfo = [&](TOrcaSocket* sender, FtpInfo info, const std::string& add) {
            shown(sender, info, add);
            if (info != ftpiProgress || !form_->Progress || form_->Ftp1.ListingInProgress) return;
            // Taken once, at the first progress event. Had the size been 0 then, the 0 would stay
            // and fail the comparison, even if the right size came later.
            if (sizeAtFirstByte < 0) sizeAtFirstByte = form_->Progress->FileSize;
            // Brings the bar up to the newest figures before its value is read, so that barAtEnd
            // does not hold an older state.
            form_->Progress->ShowLatest();
            barAtEnd = form_->Progress->ProgressBar->value();
        };
        SelectIn(form_->FTPView, {captions.front().toUtf8().constData()});
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
        ASSERT_TRUE(Finished()) << Said();
        // The wrapper refers to variables of this loop pass, so it has to be replaced before they
        // go out of scope.
        form_->Ftp1.OnFtpInfo = shown;
        EXPECT_TRUE(ReadFile(Local(name)) == big);
        EXPECT_EQ(sizeAtFirstByte, static_cast<std::int64_t>(big.size()));
        EXPECT_EQ(barAtEnd, 100);
    }
}

// What a stopped download left (NAME.filepart) is shown dimmed, and the next download of
// NAME asks about it, the target there or not, and Resume continues it from its end.
TEST_P(WindowTransfers, APartFileIsOfferedForResume) {
    const std::string content = RandomBytes(400 * 1024, 51);
    PutOnServer("p", content);
    ListAgain();
    // 204800 of the 409600 bytes, all of them right.
    const std::string part = content.substr(0, 200 * 1024);
    for (const bool targetToo : {false, true}) {
        SCOPED_TRACE(targetToo ? "target and part file" : "part file alone");
        fs::remove(Local("p"));
        WriteFile(Local("p.filepart"), part);
        if (targetToo) WriteFile(Local("p"), "an older p");
        form_->RefreshLocalFiles();
        // Compares the colour the view's model gives the row with the palette's colour for
        // disabled text. A caption that is not listed is reported as a failure, or else the check
        // that "p" is not dimmed would pass for a missing row.
        const auto dimmed = [&](const char* caption) {
            for (int i = 0; i < form_->lvLoc->Count(); ++i)
                if (form_->lvLoc->Caption(i) == caption) {
                    const QAbstractItemView* view = form_->lvLoc->ActiveView();
                    return view->model()->data(view->model()->index(i, 0), Qt::ForegroundRole) ==
                           QVariant(QGuiApplication::palette().color(QPalette::Disabled,
                                                                     QPalette::Text));
                }
            ADD_FAILURE() << "not listed: " << caption;
            return false;
        };
        EXPECT_TRUE(dimmed("p.filepart"));
        if (targetToo) {
            EXPECT_FALSE(dimmed("p"));
        }

        dialogs_.Prompts.clear();
        dialogs_.Answers["Warning"] = "Resume";
        const qsizetype before = LogLines().size();
        SelectIn(form_->FTPView, {"p"});
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
        ASSERT_TRUE(Finished()) << Said();
        // One question even where both the target and the part file exist.
        ASSERT_EQ(dialogs_.Prompts.size(), 1u);
        EXPECT_EQ(dialogs_.Prompts[0].Caption, "Warning");
        // Resume steps back from the end of the part file by the margin: the offset is 204800 less
        // kRestartMargin.
        const QString rest = "REST " + QString::number(part.size() - TOrcaFtp::kRestartMargin);
        EXPECT_TRUE(LogLines().mid(before).contains(rest)) << Said();
        EXPECT_TRUE(ReadFile(Local("p")) == content);
        // Once the download is complete, only the file under its final name is left.
        EXPECT_FALSE(fs::exists(Local("p.filepart")));
    }
}

// A drop onto a directory row lands in that directory, both ways; one onto the empty
// space or a file row in the directory shown. Onto a remote directory, what is there
// already is asked about, as in the directory shown.
TEST_P(WindowTransfers, ADropOntoADirectoryRowLandsInIt) {
    fs::create_directories(top_ / "d");
    WriteFile(top_ / "d" / "u", "old u");
    tern::test::HandOver(GetParam().Account, top_ / "d");
    tern::test::HandOver(GetParam().Account, top_ / "d" / "u");
    fs::create_directories(Local("ld"));
    WriteFile(Local("u"), "new u");
    ListAgain();
    form_->RefreshLocalFiles();
    // Gives -1 for a caption that is not listed. It is called anew for each use, since a new
    // listing may move the rows.
    auto row = [](platform::ui::ListView* list, const QString& caption) {
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i) == caption) return i;
        return -1;
    };

    SelectIn(form_->FTPView, {"f1"});
    // The list the call is made on receives the drop, and the argument is where the drag came
    // from. This one is therefore a download into ld.
    ASSERT_TRUE(form_->lvLoc->DragDrop(form_->FTPView, row(form_->lvLoc, "ld")));
    ASSERT_TRUE(Finished()) << Said();
    EXPECT_TRUE(ReadFile(Local() / "ld" / "f1") == content_[0]);
    EXPECT_FALSE(fs::exists(Local("f1")));

    dialogs_.Prompts.clear();
    dialogs_.Answers["Warning"] = "Overwrite";
    SelectIn(form_->lvLoc, {"u"});
    ASSERT_TRUE(form_->FTPView->DragDrop(form_->lvLoc, row(form_->FTPView, "d")));
    ASSERT_TRUE(Finished()) << Said();
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    EXPECT_EQ(ReadFile(top_ / "d" / "u"), "new u");
    // Nothing may land in the directory shown as well; the drop on the file row at the end relies
    // on u being absent here.
    EXPECT_FALSE(fs::exists(top_ / "u"));
    EXPECT_EQ(dialogs_.Prompts.size(), 1u) << "d/u was there already";
    // Back where the drop was made, the directory it went into selected.
    EXPECT_EQ(form_->Ftp1.InitialDirectory, remoteTop_);
    EXPECT_EQ(form_->FTPView->SelectedIndices(), std::vector<int>{row(form_->FTPView, "d")});

    // So does a file manager's drop onto it.
    WriteFile(Local("w"), "from the desktop");
    QAbstractItemView* view = form_->FTPView->ActiveView();
    QMimeData files;
    // A drop from outside has no source list, only file URLs, so it is played with Qt's own
    // events. They keep a pointer to this object, which has to outlive both.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(Local("w").string()))});
    // visualRect gives viewport coordinates, which is why both events go to the viewport and not
    // to the view.
    const QPoint onD = view->visualRect(view->model()->index(row(form_->FTPView, "d"), 0)).center();
    QDragEnterEvent enter(onD, Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_EQ(form_->FTPView->DragHoverRow(), row(form_->FTPView, "d")) << "framed while over it";
    QDropEvent drop(onD, Qt::CopyAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &drop);
    // Unlike DragDrop, sendEvent does not tell whether a transfer was accepted, so the file's
    // appearance on the server is awaited first.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(top_ / "d" / "w"); }, kRealServerWaitMs)) << Said();
    ASSERT_TRUE(Finished()) << Said();
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    EXPECT_EQ(ReadFile(top_ / "d" / "w"), "from the desktop");
    EXPECT_EQ(form_->Ftp1.InitialDirectory, remoteTop_);

    // A file row is no place to go into.
    SelectIn(form_->lvLoc, {"u"});
    dialogs_.Answers["Warning"] = "Overwrite";
    // f2 is a file, so u goes to the directory shown, beside it.
    ASSERT_TRUE(form_->FTPView->DragDrop(form_->lvLoc, row(form_->FTPView, "f2")));
    ASSERT_TRUE(Finished()) << Said();
    EXPECT_EQ(ReadFile(top_ / "u"), "new u");
}

// A disk that fills up during a download: one message, naming the cause and where, and
// the transfer stops at once; the session goes on.
TEST_P(WindowTransfers, AFullDiskGivesOneMessageAndStopsTheTransfer) {
    // The disk holds 1 MiB and each file has 3 MiB, so already the first cannot fit.
    tern::test::ScopedSmallDisk disk(1 << 20, false);
    if (disk.Path().empty()) GTEST_SKIP() << "a small disk of its own needs root";
    for (const char* name : {"big1", "big2", "big3"})
        PutOnServer(name, RandomBytes(3 << 20, 61));
    ListAgain();
    ASSERT_TRUE(form_->dlbx->SetDirectory(QString::fromStdString(disk.Path())));
    const qsizetype before = LogLines().size();
    SelectIn(form_->FTPView, {"big1", "big2", "big3"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    // The result is kept and checked only after the local pane has gone back. A failing ASSERT
    // would return at once, with the window still on a disk whose scope ends with the test.
    const bool finished = Finished();
    ASSERT_TRUE(form_->dlbx->SetDirectory(QString::fromStdString(Local().string())));
    ASSERT_TRUE(finished) << Said();
    ASSERT_EQ(dialogs_.Messages.size(), 1) << dialogs_.Messages.join("\n--\n").toStdString();
    const QString message = dialogs_.Messages.front();
    const QString where = QString::fromStdString(disk.Path());
    EXPECT_TRUE(message.startsWith("Error writing to " + where +
                                   "/big1: No space left on the "
                                   "device: 0 bytes free on " +
                                   where))
        << message.toStdString();
    // big2 and big3 are never begun: a full disk would fail them too, with a message for each.
    EXPECT_EQ(LogLines().mid(before).filter(QRegularExpression("Starting transfer of ")),
              QStringList{"Starting transfer of big1"});
    EXPECT_TRUE(form_->Ftp1.Connected);
    ListAgain();
}

// Local failures in a tree are gathered: the rest goes on, and one box at the end names
// each entry with its reason, as the log does.
TEST_P(WindowTransfers, ATreeIntoAReadOnlyFolderGivesOneSummary) {
    tern::test::ScopedSmallDisk disk(1 << 20, true);
    if (disk.Path().empty()) GTEST_SKIP() << "a read-only disk of its own needs root";
    fs::create_directories(top_ / "t");
    WriteFile(top_ / "t" / "g", "g");
    tern::test::HandOver(GetParam().Account, top_ / "t");
    tern::test::HandOver(GetParam().Account, top_ / "t" / "g");
    ListAgain();
    ASSERT_TRUE(form_->dlbx->SetDirectory(QString::fromStdString(disk.Path())));
    SelectIn(form_->FTPView, {"t", "f1", "f2", "f3"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    const bool finished = Finished();
    ASSERT_TRUE(form_->dlbx->SetDirectory(QString::fromStdString(Local().string())));
    ASSERT_TRUE(finished) << Said();
    ASSERT_EQ(dialogs_.Messages.size(), 1) << dialogs_.Messages.join("\n--\n").toStdString();
    const QString ro = QString::fromStdString(disk.Path());
    // The order is part of the check: the files come first and the directory last, though t leads
    // the selection. t counts once and t/g is not named, which makes four entries.
    const QStringList failures = {
        "Error opening " + ro + "/f1: read-only file system",
        "Error opening " + ro + "/f2: read-only file system",
        "Error opening " + ro + "/f3: read-only file system",
        "Cannot create the directory " + ro + "/t: read-only file system",
    };
    EXPECT_EQ(dialogs_.Messages.front(),
              "4 local files could not be transferred:\n\n" + failures.join('\n'));
    for (const QString& failure : failures)
        EXPECT_TRUE(LogLines().contains("Error: " + failure)) << Said();
    // The log has the summary line too, without the colon and the list that follow it in the box.
    EXPECT_TRUE(LogLines().contains("4 local files could not be transferred"));
    EXPECT_TRUE(form_->Ftp1.Connected);
}

// The panes catch up with a transfer of many files a few times a second; the moment it
// ends, the local pane lists every file received and the remote pane every file sent,
// each of them selected.
TEST_P(WindowTransfers, ThePanesListEveryFileTheMomentManyFilesEnd) {
    QStringList down, up;
    for (int i = 0; i < 40; ++i) {
        // Padded to two digits, m00 to m39, so that sorting by name keeps the order of the numbers
        // and the lists can be compared as they are.
        down << QString("m%1").arg(i, 2, 10, QChar('0'));
        up << QString("n%1").arg(i, 2, 10, QChar('0'));
        PutOnServer(down.back().toStdString(), "down");
    }
    ListAgain();
    // Captions in the order of the rows, told apart by first letter: m for the downloads, n for
    // the uploads. The fixture's own files begin with f and stay out.
    auto listed = [](platform::ui::ListView* list, QChar first, bool selectedOnly = false) {
        QStringList captions;
        for (int i = 0; i < list->Count(); ++i)
            if (list->Caption(i).startsWith(first) && (!selectedOnly || list->IsSelected(i)))
                captions << list->Caption(i);
        return captions;
    };
    form_->FTPView->ClearSelection();
    for (int i = 0; i < form_->FTPView->Count(); ++i)
        form_->FTPView->SetSelected(i, down.contains(form_->FTPView->Caption(i)));
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    // Read right after the end, with no further wait, so a local pane that caught up only later
    // would fail here.
    EXPECT_EQ(listed(form_->lvLoc, 'm'), down);
    EXPECT_EQ(listed(form_->lvLoc, 'm', true), down);

    for (const QString& name : up)
        WriteFile(Local() / name.toStdString(), "up");
    form_->RefreshLocalFiles();
    for (int i = 0; i < form_->lvLoc->Count(); ++i)
        form_->lvLoc->SetSelected(i, up.contains(form_->lvLoc->Caption(i)));
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    // The remote pane can show the new files only after another listing from the server, so this
    // side waits for it.
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    EXPECT_EQ(listed(form_->FTPView, 'n'), up);
    EXPECT_EQ(listed(form_->FTPView, 'n', true), up);
}

INSTANTIATE_TEST_SUITE_P(Servers, WindowTransfers,
                         ::testing::ValuesIn(tern::test::TransferVariants()), [](const auto& info) {
                             // Gives each variant a readable test name, made of the account's
                             // label and the data connection's mode.
                             return info.param.Account.Label +
                                    (info.param.Passive ? "_passive" : "_active");
                         });

// Apart from WindowTransfers so that its test runs once against the scripted server, not once per
// real server variant.
class ScriptedTransfers : public ConnectedWindow {};

TEST_F(ScriptedTransfers, ANameThatIsNoPlainNameIsSkippedAndDropsWaitTheirTurn) {
    using namespace tern::test;
    QTemporaryDir root;
    // One level below the temporary directory, so that "../escape", if it were followed, would
    // land in root, where the test can look for it.
    const fs::path local = fs::path(root.path().toStdString()) / "inside";
    fs::create_directories(local);
    // The script has a download for ok.txt alone. A request for the other name would not fit it
    // and would show up in Mismatches().
    ScriptedFtpServer server(
        Join({Login(), Listing("/", UnixLine('-', "5", "../escape") + UnixLine('-', "2", "ok.txt")),
              Download("/ok.txt", "ok"), Quit()}));
    Start({Bookmark("S", server.Port(), "User=tern;Password=pw;Anonymous=0;SavePassword=1;") +
           "LocalDir=" + local.string() + ";"});
    EXPECT_FALSE(form_->lvLoc->DragOver(form_->FTPView)) << "the server list is shown";
    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    EXPECT_TRUE(form_->lvLoc->DragOver(form_->FTPView));
    EXPECT_FALSE(form_->lvLoc->DragOver(form_->lvLoc));
    // Holds the window busy without a transfer. EndBusy has to follow before the real drop, as a
    // busy window refuses drags in both directions.
    form_->BeginBusy();
    EXPECT_FALSE(form_->lvLoc->DragOver(form_->FTPView)) << "busy";
    EXPECT_FALSE(form_->FTPView->DragOver(form_->lvLoc)) << "busy";
    form_->EndBusy();

    // Selects every row, the one with the bad name included: it must be skipped without keeping
    // ok.txt from arriving.
    for (int i = 0; i < form_->FTPView->Count(); ++i)
        form_->FTPView->SetSelected(i, true);
    ASSERT_TRUE(form_->lvLoc->DragDrop(form_->FTPView));
    ASSERT_TRUE(WaitFor([&] { return !form_->WindowBusy && !form_->Ftp1.Busy; }, kScriptedWaitMs))
        << Said();
    EXPECT_EQ(ReadFile(local / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(fs::path(root.path().toStdString()) / "escape"));
    EXPECT_TRUE(LogLines().contains("Skipped ../escape: not a plain file name")) << Said();
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

} // namespace
