// The desktop's drag and drop on the real window, offscreen, against the scripted
// server: file URLs dropped on the remote pane as a file manager drops them, and the
// remote selection dragged out, fetched when the drop asks for its URLs.

#include "app/main_form.h"
#include "platform/ui/list_view.h"
#include "tests/support/event_wait.h"
#include "tests/support/file_contents.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/ui/connected_window.h"
#include "tests/ui/window_scripts.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using tern::test::Download;
using tern::test::Join;
using tern::test::kScriptedWaitMs;
using tern::test::Listing;
using tern::test::Login;
using tern::test::Quit;
using tern::test::ReadFile;
using tern::test::Script;
using tern::test::ScriptedFtpServer;
using tern::test::ScriptStep;
using tern::test::UnixLine;
using tern::test::WaitFor;
using tern::test::WriteFile;
using Then = ScriptStep::Then;
using Data = ScriptStep::Data;

using tern::test::kTern;

// An active-mode upload to path that receives the file and then answers final.
Script Upload(const std::string& path, const char* final = "226 Done\r\n") {
    // The order matters: the data connection opens after the 150 reply, the whole file is taken
    // in, and only then comes final. An empty final leaves the client without its completion
    // reply, which is how the busy case below keeps a transfer running.
    return {{"TYPE I", {"200 Ok\r\n"}},
            {"PORT *", {"200 Ok\r\n"}},
            {"STOR " + path, {"150 Send it\r\n"}, Then::Continue, Data::Open},
            {"", {}, Then::Continue, Data::ReceiveAll},
            {"", {final}}};
}

// Fixture with two local directories holding one file each, so that a drop can bring files that
// share no parent. Their texts differ, so the bytes the server collects tell which file came and
// in what order.
class DesktopDrag : public tern::test::ConnectedWindow {
protected:
    void SetUp() override {
        ConnectedWindow::SetUp();
        // A fatal failure here makes gtest skip the test body, so no test runs with missing
        // directories.
        ASSERT_TRUE(first_.isValid() && second_.isValid());
        WriteFile(Path(first_, "one.txt"), "first file");
        WriteFile(Path(second_, "two.txt"), "second file");
    }

    static std::string Path(const QTemporaryDir& dir, const char* name) {
        return (dir.path() + "/" + name).toStdString();
    }
    static QUrl FileUrl(const QTemporaryDir& dir, const char* name) {
        return QUrl::fromLocalFile(dir.path() + "/" + name);
    }

    // What a file manager's drop does to the remote pane: enter, then drop if the enter
    // was taken. True when the drop was taken.
    bool DropOnRemotePane(const QMimeData& data) {
        // Qt delivers drag events for a scrolling view to its viewport, so that is the target
        // rather than the view itself.
        QWidget* target = form_->FTPView->ActiveView()->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        // sendEvent delivers synchronously, so the accepted flag can be read on the next line. A
        // refused enter ends the drag here, since Qt sends no drop to a widget that refused it.
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        // Both actions are offered but copy must come back: a drop answered with move would tell
        // the source that it may delete its own files.
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    }

    void Connect(ScriptedFtpServer& server) {
        Start({Bookmark("S", server.Port(), kTern)});
        DoubleClick("S");
        ASSERT_TRUE(WaitForListing()) << Said();
    }

    // rfind from position 0 matches at the start of the line alone, so "STOR /one.txt" finds that
    // command and "RETR" finds a download of whatever path.
    bool Sent(const ScriptedFtpServer& server, const std::string& prefix) const {
        const std::vector<std::string> lines = server.Received();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    QTemporaryDir first_, second_;
};

TEST_F(DesktopDrag, DroppedFilesUploadByTheirFullPathsFromWhereverTheyAre) {
    // One drop gives two uploads in the order of the URLs, followed by a single new listing. The
    // sizes in that listing are those of the fixture's texts, 10 and 11 bytes.
    ScriptedFtpServer server(Join(
        {Login(), Listing("/", ""), Upload("/one.txt"), Upload("/two.txt"),
         Listing("/", UnixLine('-', "10", "one.txt") + UnixLine('-', "11", "two.txt")), Quit()}));
    Connect(server);
    QMimeData data;
    data.setUrls({FileUrl(first_, "one.txt"), FileUrl(second_, "two.txt")});
    ASSERT_TRUE(DropOnRemotePane(data));
    // The first listing was empty, so two captions mean that the listing after the uploads has
    // arrived. The busy flag must have dropped as well before the results are read.
    ASSERT_TRUE(
        WaitFor([&] { return Captions().size() == 2 && !form_->WindowBusy; }, kScriptedWaitMs))
        << Said();
    // The server gathers the data of both uploads in one string, so this single comparison checks
    // content, order and that neither file was sent twice.
    EXPECT_EQ(server.ReceivedData(), "first filesecond file");
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
    EXPECT_TRUE(LogLines().contains("Starting transfer of one.txt")) << Said();
}

// A drop the remote pane refuses: nothing is queued and nothing goes to the server.
struct RefusedCase {
    const char* Label;
    std::function<void(QMimeData&, const QUrl& file)> Fill;
    // Cases that leave State out run against a connected, idle window, so what they drop is the
    // one reason for the refusal.
    enum { Connected, ServerList, Busy } State = Connected;
};

class RefusedDrop : public DesktopDrag, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDrop, StartsNothing) {
    const RefusedCase& c = GetParam();
    // Busy: the first drop's upload is still waiting for its final reply.
    Script script = Join({Login(), Listing("/", "")});
    // The empty final reply keeps this upload unfinished, so the window is still busy when the
    // second drop arrives.
    if (c.State == RefusedCase::Busy) script = Join({script, Upload("/two.txt", "")});
    script = Join({script, {{"", {}, Then::Hang}}});
    ScriptedFtpServer server(script);
    // Without the connection the pane still shows the stored servers, which is the state this case
    // needs.
    if (c.State == RefusedCase::ServerList)
        Start({Bookmark("S", server.Port(), kTern)});
    else
        Connect(server);
    if (c.State == RefusedCase::Busy) {
        QMimeData first;
        first.setUrls({FileUrl(second_, "two.txt")});
        ASSERT_TRUE(DropOnRemotePane(first));
        // Bytes at the server show that the first upload is really under way before the second
        // drop is tried; otherwise the drop could meet an idle window.
        ASSERT_TRUE(WaitFor([&] { return !server.ReceivedData().empty(); }, kScriptedWaitMs))
            << Said();
        auto* activity = form_->findChild<QLabel*>("TransferStatus");
        ASSERT_NE(activity, nullptr);
        EXPECT_EQ(activity->text(), "Uploading two.txt");
    }
    QMimeData data;
    // The refused file is one.txt while the busy upload sends two.txt, so the checks below cannot
    // mistake the first drop for the second.
    c.Fill(data, FileUrl(first_, "one.txt"));
    EXPECT_FALSE(DropOnRemotePane(data));
    QTest::qWait(50); // a drop runs after the drag has ended
    EXPECT_FALSE(LogLines().contains("Starting transfer of one.txt")) << Said();
    EXPECT_FALSE(Sent(server, "STOR /one.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Drops, RefusedDrop,
    ::testing::Values(
        RefusedCase{"web_address",
                    [](QMimeData& data, const QUrl&) {
                        data.setUrls({QUrl("https://127.0.0.1/one.txt")});
                    }},
        RefusedCase{"file_and_web_address",
                    [](QMimeData& data, const QUrl& file) {
                        // One address that is no local file refuses the whole drop: one.txt must
                        // not be uploaded on its own.
                        data.setUrls({file, QUrl("ftp://127.0.0.1/two.txt")});
                    }},
        RefusedCase{"path_as_text",
                    [](QMimeData& data, const QUrl& file) { data.setText(file.toLocalFile()); }},
        RefusedCase{"server_list_shown",
                    [](QMimeData& data, const QUrl& file) { data.setUrls({file}); },
                    RefusedCase::ServerList},
        RefusedCase{"window_busy", [](QMimeData& data, const QUrl& file) { data.setUrls({file}); },
                    RefusedCase::Busy}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(DesktopDrag, DraggedOutEntriesDownloadOnlyWhenTheDropAsksForTheirUrls) {
    const std::string bytes(3000, 'b');
    ScriptedFtpServer server(Join({Login(), Listing("/", UnixLine('-', "3000", "b.bin")),
                                   Download("/b.bin", bytes), Quit()}));
    Start({Bookmark("S", server.Port(), kTern)});
    // No QDrag takes over the data in this test, so the unique_ptr has to free it.
    std::unique_ptr<QMimeData> servers(form_->FTPView->CreateDragData());
    EXPECT_FALSE(servers->hasUrls()) << "stored servers are no files";

    DoubleClick("S");
    ASSERT_TRUE(WaitForListing()) << Said();
    SelectIn(form_->FTPView, {"b.bin"});
    std::unique_ptr<QMimeData> data(form_->FTPView->CreateDragData());
    // A drop inside the window knows the drag by its list and never asks for URLs.
    EXPECT_EQ(platform::ui::ListView::DragSourceOf(data.get()), form_->FTPView);
    ASSERT_TRUE(data->hasUrls());
    // The data already claims to have URLs, yet no download has started: a drag that is abandoned
    // costs no transfer.
    EXPECT_FALSE(Sent(server, "RETR"));

    // Asking for the URLs runs the download and comes back when it is done, so the file can be
    // read at once and the window is idle again.
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 1) << Said();
    ASSERT_TRUE(urls[0].isLocalFile());
    const std::string fetched = QFile::encodeName(urls[0].toLocalFile()).toStdString();
    EXPECT_EQ(ReadFile(fetched), bytes);
    EXPECT_EQ(urls[0].fileName(), "b.bin");
    EXPECT_FALSE(form_->WindowBusy);
    // Asked again, the same files: no second download.
    EXPECT_EQ(data->urls(), urls);
    // The script holds a single download, so a second RETR would not fit it.
    EXPECT_TRUE(server.Mismatches().empty()) << server.Mismatches().front();
}

} // namespace
