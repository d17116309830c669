// Components side by side on the one thread, and operations chained from completion
// events: none freezes another, and every completion reports its own operation.

#include "tests/engine/transfer_session.h"
#include "tests/support/ftps_conversation.h"
#include "tests/support/test_certificates.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <memory>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;
using platform::messages::GetTickCount;

// When a component reported progress.
struct ProgressTimes {
    // Tick counts are appended in the order the reports arrive, so front() is the first report and
    // back() the last; MovedDuring relies on that order.
    std::vector<std::uint32_t> At;
    // Chains onto the handler already installed instead of replacing it, so the event log must be
    // attached to the component first. The new handler keeps a pointer to this object, which
    // therefore has to stay in place for as long as the component can report.
    void Watch(TOrcaFtp& ftp) {
        FtpEventLog::InfoHandler log = ftp.OnFtpInfo;
        ftp.OnFtpInfo = [this, log](TOrcaSocket* sender, FtpInfo info, const std::string& add) {
            log(sender, info, add);
            if (info == ftpiProgress) At.push_back(GetTickCount());
        };
    }
    // Some report of this one came while the other was moving.
    bool MovedDuring(const ProgressTimes& other) const {
        // A single report spans no time, and with no report front() and back() would have nothing
        // to return.
        if (other.At.size() < 2) return false;
        // Both bounds are strict. If the other reported at 100 and 300, a report at 200 counts,
        // while reports at exactly 100 or 300 do not, because a shared tick does not show which
        // came first.
        return std::any_of(At.begin(), At.end(), [&](std::uint32_t at) {
            return at > other.At.front() && at < other.At.back();
        });
    }
};

// More than the kernel's buffers take at once, so the link sets the pace for a while.
// A few seconds each on an idle machine; a test run that loads every core (sanitizers,
// every program at once) slows the paced server down several times over.
constexpr int kLoadedMachineWaitMs = 60000;

// At the 256 KiB transfer unit used below, these 8 MiB make 32 pieces, enough for reports spread
// over the whole upload.
const std::string kSlowContent(8 * 1024 * 1024, 'U');
// The size, 2 * 1024 * 1024 = 2097152 bytes, is also written out in the 150 reply of Download();
// change the two together.
const std::string kFastContent(2 * 1024 * 1024, 'D');

// Steps with an empty command run without waiting for the client. The 226 reply stands after the
// slow receive, so FileStored cannot be earned before the server has finished taking the data.
std::vector<ScriptStep> SlowUpload() {
    return {{"TYPE I", {"200 OK\r\n"}},
            {"PORT *", {"200 OK\r\n"}},
            {"STOR up.bin", {"150 Ok to send data.\r\n"}, Then::Continue, Data::Open},
            {"", {}, Then::Continue, Data::ReceiveSlowly, "2097152"},
            {"", {"226 Transfer complete.\r\n"}}};
}

// The data connection is closed before the 226 reply because in FTP stream mode that close is what
// marks the end of the file.
std::vector<ScriptStep> Download() {
    return {{"TYPE I", {"200 OK\r\n"}},
            {"PORT *", {"200 OK\r\n"}},
            {"RETR file.bin", {"150 Opening (2097152 bytes).\r\n"}, Then::Continue, Data::Open},
            {"", {}, Then::Continue, Data::Send, kFastContent},
            {"", {}, Then::Continue, Data::Close},
            {"", {"226 Transfer complete.\r\n"}}};
}

// Store only starts the upload: progress and completion arrive as events, so the caller has to go
// on with WaitFor. The local file must be on disk before the call.
void StartUpload(TransferSession& session) {
    session.Write("up.bin", kSlowContent);
    session.Ftp.LocalFile = session.Local("up.bin");
    session.Ftp.RemoteFile = "up.bin";
    session.Ftp.Store(false);
}

// An upload used to send its whole file from inside one notification, running every
// other component's events in a loop of its own: a second upload then ran to its end
// inside the first, which sent nothing meanwhile and timed out.
TEST(SideBySide, TwoComponentsMoveFilesAtOnceAndNeitherWaitsForTheOther) {
    // SecondUploads selects the second server's script, the call that starts the transfer, the
    // completion event awaited and the checks on timing and content, so all of these must agree
    // for a new row.
    struct Row {
        const char* Name;
        bool SecondUploads;
    };
    for (const Row row : {Row{"two uploads", true}, Row{"an upload and a download", false}}) {
        SCOPED_TRACE(row.Name);
        TransferSession first(SlowUpload());
        TransferSession second(row.SecondUploads ? SlowUpload() : Download());
        for (TransferSession* session : {&first, &second}) {
            session->Ftp.TransferUnit = 256 * 1024;
            // Long enough for what the kernel still holds once the file is sent.
            session->Ftp.ReplyTimeOut = 5;
        }
        // The watchers are attached after the sessions exist, so that they wrap the handler
        // feeding each session's log, and before any transfer starts, so that the first report is
        // not lost.
        ProgressTimes firstMoved;
        ProgressTimes secondMoved;
        firstMoved.Watch(first.Ftp);
        secondMoved.Watch(second.Ftp);
        StartUpload(first);
        // Two reports prove that the first upload is under way before the second transfer begins.
        // Without this wait both could start together, and the test would say little about a
        // component joining a busy one.
        ASSERT_TRUE(WaitFor([&] { return firstMoved.At.size() > 1; }, kWaitMs));
        if (row.SecondUploads) {
            StartUpload(second);
        } else {
            second.Names("file.bin", "file.bin");
            second.Ftp.Retrieve(false);
        }
        const char* secondDone = row.SecondUploads ? "FileStored" : "FileReceived";
        // One condition covers both transfers because both depend on this thread's event loop and
        // may finish in either order. The logs are printed on failure to show which one got stuck.
        ASSERT_TRUE(
            WaitFor([&] { return first.Log.Has("FileStored") && second.Log.Has(secondDone); },
                    kLoadedMachineWaitMs))
            << ::testing::PrintToString(first.Log.Lines)
            << ::testing::PrintToString(second.Log.Lines);
        // Completion events are also raised for failed operations, so having seen one is not
        // enough; Success() tells how each component's own transfer ended.
        EXPECT_TRUE(first.Ftp.Success()) << ::testing::PrintToString(first.Log.Lines);
        EXPECT_TRUE(second.Ftp.Success()) << ::testing::PrintToString(second.Log.Lines);
        EXPECT_TRUE(first.Ftp.Connected && second.Ftp.Connected);
        if (row.SecondUploads) {
            // Both directions are needed. If the second upload ran from 100 to 200 while the first
            // reported only at 50 and 300, the second would have moved during the first, but the
            // first would have no report between 100 and 200, and this check would fail.
            EXPECT_TRUE(firstMoved.MovedDuring(secondMoved));
            EXPECT_TRUE(secondMoved.MovedDuring(firstMoved));
        } else {
            // The download, far faster, was over long before the upload.
            EXPECT_LT(secondMoved.At.back(), firstMoved.At.back());
        }
        // An upload is judged by what its server received, a download by the file left on disk, so
        // bytes mixed up between the two components would show here.
        EXPECT_EQ(first.Server.ReceivedData(), kSlowContent);
        EXPECT_EQ(row.SecondUploads ? second.Server.ReceivedData()
                                    : ReadFile(second.Local("file.bin")),
                  row.SecondUploads ? kSlowContent : kFastContent);
    }
}

// The same over TLS, where a data connection's close_notify also used to be waited for
// inside the call.
TEST(SideBySide, TwoTlsUploadsMoveAtOnce) {
    // Static, so the certificate is made once and outlives both servers. It names localhost as
    // well as the address the clients connect to.
    static const TestIdentity identity =
        MakeCertificate({"localhost", {"DNS:localhost", "IP:127.0.0.1"}});
    // State shared by the two connections of one server. Members are destroyed in reverse order,
    // so tls, declared last, goes before the fields its handler writes to.
    struct Server {
        std::atomic<bool> dataDone{false};
        std::string received;
        std::vector<std::string> problems;
        std::uint16_t port = 0;
        std::unique_ptr<TlsTestServer> tls;
    };
    Server servers[2];
    for (Server& server : servers) {
        TlsTestServer::Options options;
        // A small receive buffer fills quickly when the handler reads slowly, which makes the
        // client wait for the link instead of handing over the file in one go.
        options.ReceiveBuffer = 64 * 1024;
        // The handler runs once for each connection: index 0 is the control connection, which
        // comes first, and index 1 the data connection. Both arrive at the same port, since
        // Passive announces the server's own. Capturing by reference works because the array
        // elements never move.
        server.tls = std::make_unique<TlsTestServer>(
            identity,
            [&server](TlsPeer& peer, int index) {
                if (index == 1) {
                    // About 2 MiB/s, as a slow link takes it.
                    if (peer.Handshake()) {
                        // Each full block of 64 KiB is followed by a 30 ms pause, so 8 MiB, or 128
                        // blocks, take at least 3.8 seconds. An empty block ends the loop.
                        for (std::string block = peer.Read(64 * 1024); !block.empty();
                             block = peer.Read(64 * 1024)) {
                            server.received += block;
                            std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        }
                    }
                    // Set even when the handshake failed, so that the control handler is not left
                    // waiting; the missing content then fails the comparison at the end.
                    server.dataDone = true;
                    return;
                }
                FtpsConversation control(peer);
                // The chain stops at the first step that goes wrong. AwaitFlag stands last so that
                // 226 is sent only after the data connection has been read to its end.
                if (control.LogIn() && control.Expect("TYPE I", "200 OK\r\n") &&
                    control.Passive(server.port) &&
                    control.Expect("STOR up.bin", "150 Ok to send data.\r\n") &&
                    AwaitFlag(server.dataDone)) {
                    control.Reply("226 Transfer complete.\r\n");
                    // Keeps the control connection open until the client sends another line or
                    // leaves. The problems are therefore stored only after that, which is why the
                    // test abandons the session before reading them.
                    control.ReadLine();
                }
                server.problems = control.Problems();
            },
            options);
        // Filled in after construction because the port is known only then, and still before any
        // client connects and makes the handler read it.
        server.port = server.tls->Port();
    }
    const std::string content(8 * 1024 * 1024, 'T');
    // The process id keeps test programs running at the same time out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("tern-side-by-side-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    WriteFile(dir / "up.bin", content);
    std::unique_ptr<TOrcaFtp> clients[2];
    std::unique_ptr<FtpEventLog> logs[2];
    ProgressTimes moved[2];
    for (int i = 0; i < 2; ++i) {
        clients[i] = std::make_unique<TOrcaFtp>();
        TOrcaFtp& ftp = *clients[i];
        // The log has to install its handlers before Watch wraps one of them; in the opposite
        // order the log would take the watcher's place.
        logs[i] = std::make_unique<FtpEventLog>(ftp);
        moved[i].Watch(ftp);
        ftp.SetFtpServer("127.0.0.1");
        ftp.FtpPort = servers[i].port;
        ftp.UserName = "tern";
        ftp.UserPassword = "secret";
        ftp.Encryption = FtpEncryption::RequireExplicit;
        ftp.OnFtpCertificate = [](TOrcaSocket*, const PeerCertificate&) { return true; };
        ftp.TransferUnit = 256 * 1024;
        ftp.ReplyTimeOut = 5;
        ASSERT_TRUE(ftp.Connect());
        // Waiting for either outcome ends a failed login at once instead of after the full wait,
        // and the next assertion then prints what happened.
        ASSERT_TRUE(
            WaitFor([&] { return logs[i]->Has("LoggedIn") || logs[i]->Has("quit"); }, kWaitMs));
        ASSERT_TRUE(logs[i]->Has("LoggedIn")) << ::testing::PrintToString(logs[i]->Lines);
        ftp.Passive = true;
        ftp.LocalFile = (dir / "up.bin").string();
        ftp.RemoteFile = "up.bin";
    }
    clients[0]->Store(false);
    // As in the plain test, the second upload joins only when the first is seen moving, so the
    // overlap checked below does not depend on a simultaneous start.
    ASSERT_TRUE(WaitFor([&] { return moved[0].At.size() > 1; }, kWaitMs));
    clients[1]->Store(false);
    ASSERT_TRUE(WaitFor([&] { return logs[0]->Has("FileStored") && logs[1]->Has("FileStored"); },
                        kLoadedMachineWaitMs))
        << ::testing::PrintToString(logs[0]->Lines) << ::testing::PrintToString(logs[1]->Lines);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(clients[i]->Success()) << ::testing::PrintToString(logs[i]->Lines);
        // With two clients, 1 - i is the other one, so the loop checks the overlap in both
        // directions.
        EXPECT_TRUE(moved[i].MovedDuring(moved[1 - i]));
        clients[i]->AbandonSession();
        // Two handled connections, control and data, mean that both handlers are done writing.
        // Only then are received and problems read here, on a different thread.
        WaitFor([&] { return servers[i].tls->Handled() >= 2; }, kWaitMs);
        EXPECT_EQ(servers[i].received, content);
        EXPECT_TRUE(servers[i].problems.empty()) << ::testing::PrintToString(servers[i].problems);
    }
    std::error_code ignored;
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    fs::remove_all(dir, ignored);
}

// A handler that starts the next operation from the finished one's events must not
// take that one's completion: each operation gets its own event and its own Success.
TEST(Completions, AnOperationStartedFromAnEventKeepsBothCompletions) {
    struct Row {
        const char* Name;
        bool FromReady; // else from the completion event
    };
    for (const Row row : {Row{"from OnFtpReady", true}, Row{"from the completion", false}}) {
        SCOPED_TRACE(row.Name);
        // The first operation fails and the second succeeds, so a completion that reported the
        // other's result would be visible in the log.
        EngineSession session(LoginScript({{"MKD new", {"550 Permission denied.\r\n"}},
                                           {"CWD next", {"250 Directory changed.\r\n"}}}));
        session.LogIn();
        bool started = false;
        auto startNext = [&] {
            // The ready event comes again after the second operation. Without this guard that
            // event would send another CWD, which the script does not expect.
            if (started) return;
            started = true;
            session.Ftp.ChangeDirectory("next");
        };
        session.Ftp.OnFtpReady = [&](TOrcaSocket*) {
            session.Log.Lines.push_back("ready");
            if (row.FromReady) startNext();
        };
        session.Ftp.OnDirectoryCreated = [&](TOrcaSocket*) {
            // Success() is read inside the event, because what it answers at that moment is what a
            // real handler would see.
            session.Log.Lines.push_back(std::string("DirectoryCreated ") +
                                        (session.Ftp.Success() ? "success" : "failure"));
            if (!row.FromReady) startNext();
        };
        session.Ftp.OnDirectoryChanged = [&](TOrcaSocket*) {
            session.Log.Lines.push_back(std::string("DirectoryChanged ") +
                                        (session.Ftp.Success() ? "success" : "failure"));
        };
        session.Ftp.MakeDirectory("new");
        ASSERT_TRUE(WaitFor([&] { return session.Log.Has("DirectoryChanged success"); }, kWaitMs))
            << ::testing::PrintToString(session.Log.Lines);
        // The wait above ends with the last expected line; settling gives a surplus event time to
        // appear before the logs are compared exactly.
        EngineSession::Settle();
        // Started from the ready event, CWD is already sent when MKD's completion is told, and
        // that completion must still say failure. Started from the completion, CWD is sent after
        // it. Either way there is one ready event and one completion for each operation.
        const Lines expected = row.FromReady ? Lines{"sent MKD new",
                                                     "info CommandFailed",
                                                     "ready",
                                                     "sent CWD next",
                                                     "DirectoryCreated failure",
                                                     "ready",
                                                     "DirectoryChanged success"}
                                             : Lines{"sent MKD new",
                                                     "info CommandFailed",
                                                     "ready",
                                                     "DirectoryCreated failure",
                                                     "sent CWD next",
                                                     "ready",
                                                     "DirectoryChanged success"};
        EXPECT_EQ(session.SinceLogin(), expected);
        EXPECT_TRUE(session.Ftp.Success());
        EXPECT_FALSE(session.Ftp.Busy);
    }
}

// A call refused as busy, or while disconnected, is the caller's business alone.
TEST(Completions, ARefusedCallLeavesTheRunningOperationAsItWas) {
    TransferSession session({{"TYPE I", {"200 OK\r\n"}},
                             {"PORT *", {"200 OK\r\n"}},
                             {"RETR gone.bin", {"550 No such file.\r\n"}}});
    FtpEventLog::InfoHandler log = session.Ftp.OnFtpInfo;
    // The second Retrieve is queued, not called, so it runs from the event loop after this handler
    // has returned. It captures the session by reference, so the session must still exist when the
    // loop gets to it.
    session.Ftp.OnFtpInfo = [&](TOrcaSocket* sender, FtpInfo info, const std::string& add) {
        log(sender, info, add);
        // A click on Download while the failure is being finished: after the
        // operation has ended, before its completion is told.
        if (info == ftpiCommandFailed)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { session.Ftp.Retrieve(false); },
                Qt::QueuedConnection);
    };
    session.Names("gone.bin", "gone.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived")) << ::testing::PrintToString(session.Log.Lines);
    // The refused call leaves only "info Busy": no command is sent for it, and FileReceived
    // appears once, for the download that was already running.
    EXPECT_EQ(session.After(), (Lines{"sent TYPE I", "sent PORT *", "sent RETR gone.bin",
                                      "info CommandFailed", "info Busy", "ready", "FileReceived"}));
    EXPECT_FALSE(session.Ftp.Success());
}

// Nothing of a session reaches the next one: not the operation a fatal error cut short,
// not the completion of an upload refused while disconnected.
TEST(Completions, NothingOfAnEarlierSessionCompletesInTheNext) {
    struct Row {
        const char* Name;
        bool FailedDownloadFirst;
    };
    for (const Row row : {Row{"a download ended by a time-out", true},
                          Row{"an upload refused while disconnected", false}}) {
        SCOPED_TRACE(row.Name);
        TOrcaFtp ftp;
        FtpEventLog log(ftp);
        ftp.SetFtpServer("127.0.0.1");
        ftp.UserName = "tern";
        ftp.UserPassword = "secret";
        ftp.ReplyTimeOut = 1;
        // Declared outside the branch so that the first server stays alive while the next session
        // runs, and its end cannot be mistaken for part of that session.
        std::unique_ptr<ScriptedFtpServer> earlier;
        if (row.FailedDownloadFirst) {
            // The server accepts TYPE and then never answers PORT, so the time-out strikes in the
            // middle of a download whose completion has not been told.
            earlier = std::make_unique<ScriptedFtpServer>(
                LoginScript({{"TYPE I", {"200 OK\r\n"}}, {"PORT *", {}, Then::Hang}}));
            ftp.FtpPort = earlier->Port();
            ASSERT_TRUE(ftp.Connect());
            ASSERT_TRUE(WaitFor([&] { return log.Has("LoggedIn"); }, kWaitMs));
            ftp.RemoteFile = "file.bin";
            ftp.LocalFile = (fs::temp_directory_path() /
                             ("tern-earlier-" + std::to_string(::getpid()) + ".bin"))
                                .string();
            ftp.Retrieve(false);
            ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs));
        } else {
            // Refused because nothing is connected. There is no wait here on purpose: a completion
            // left pending would surface during the next session, where the comparison catches it.
            ftp.Store(false);
        }
        // The next session fails its login: nothing completes but that.
        ScriptedFtpServer next({{"", {"220 Ready\r\n"}},
                                {"USER tern", {"331 Password\r\n"}},
                                {"PASS secret", {"530 Login incorrect.\r\n"}},
                                {"QUIT", {"221 Bye.\r\n"}, Then::Close}});
        ftp.FtpPort = next.Port();
        std::vector<bool> busyWhenSent;
        FtpEventLog::InfoHandler recorded = ftp.OnFtpInfo;
        ftp.OnFtpInfo = [&](TOrcaSocket* sender, FtpInfo info, const std::string& add) {
            recorded(sender, info, add);
            if (info == ftpiSent) busyWhenSent.push_back(ftp.Busy);
        };
        // Cleared just before Connect, so the comparison covers the new session only, including
        // anything late from the earlier one.
        log.Lines.clear();
        ASSERT_TRUE(ftp.Connect());
        ASSERT_TRUE(WaitFor([&] { return log.Has("quit"); }, kWaitMs))
            << ::testing::PrintToString(log.Lines);
        EngineSession::Settle();
        // Neither FileReceived nor FileStored may appear, and there is one ready event, that of
        // the failed login.
        EXPECT_EQ(log.Lines, (Lines{"info Connected 127.0.0.1", "sent USER tern",
                                    "sent PASS ********", "error 27 Error", "sent QUIT",
                                    "info Disconnected Disconnected", "ready", "quit"}));
        // One entry for each of USER, PASS and QUIT: the component counts as busy through the
        // whole login, including the farewell after the refusal.
        EXPECT_EQ(busyWhenSent, (std::vector<bool>{true, true, true}));
    }
}

} // namespace
} // namespace tern::test
