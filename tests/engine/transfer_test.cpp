// Listings and transfers against the scripted server: the order of the final
// reply and the data connection's end, restarts, refusals, aborts, and data
// connections from the wrong place.

#include "tests/engine/transfer_session.h"

#include <algorithm>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;

// What After() must return for one whole listing, in order. The PORT argument is "*" because
// After() replaces the client's random port. The passive test copies this list and replaces entry
// 2, so keep the PORT line at that index.
const Lines kListingEvents = {"sent PWD",
                              "sent TYPE A",
                              "sent PORT *",
                              "sent LIST",
                              "info ListingReady Listing ready",
                              "info TransferDone Transfer done",
                              "ready",
                              "ListingDone"};

// The server may send 226 before or after it closes the data connection, and the listing is
// complete only when both have come. Comparing the whole log, rather than looking for one event,
// is what proves "once": a second "ready" or "ListingDone" in either order would make the lists
// differ.
TEST(Listing, FinalReplyBeforeOrAfterTheDataEndsCompletesOnce) {
    for (bool replyFirst : {true, false}) {
        SCOPED_TRACE(replyFirst ? "226 first" : "close first");
        TransferSession session(ListingSteps(replyFirst));
        session.Ftp.ListDirectory();
        ASSERT_TRUE(session.Until("ListingDone")) << ::testing::PrintToString(session.Log.Lines);
        EXPECT_EQ(session.After(), kListingEvents);
        // Taken from the quoted part of the scripted 257 reply to PWD, without the quotes or the
        // words after them.
        EXPECT_EQ(session.Ftp.InitialDirectory, "/pub/linux");
        EXPECT_EQ(session.Ftp.ListingFiles, Lines{"a.txt"});
        // The name keeps its space: it is the rest of the line, not the last word.
        EXPECT_EQ(session.Ftp.ListingDirs, Lines{"sub dir"});
        EXPECT_EQ(session.Ftp.ListingLines.size(), 2u);
        EXPECT_TRUE(session.Ftp.Success());
        EXPECT_TRUE(session.Server.Mismatches().empty())
            << ::testing::PrintToString(session.Server.Mismatches());
    }
}

TEST(Listing, LinesEndAtLineFeedsAndTheLastOneNeedsNone) {
    struct Row {
        const char* Name;
        std::string Data;
        Lines Expected;
    };
    // The third row gives its lengths because a string built from a plain literal would stop at
    // the zero byte. The line is 45 bytes: 35 up to the name, 3 for "nul", the zero, 4 for "name"
    // and 2 for CR LF. The expected name is 3 + 1 + 4 = 8 bytes. Change the text and both numbers
    // must follow.
    const Row rows[] = {
        {"bare LF",
         "-rw-r--r-- 1 ftp ftp 1 Jan 01 2020 one\n-rw-r--r-- 1 ftp ftp 1 Jan 01 2020 two\n",
         {"one", "two"}},
        {"CR LF, last line unterminated",
         "-rw-r--r-- 1 ftp ftp 1 Jan 01 2020 one\r\n-rw-r--r-- 1 ftp ftp 1 Jan 01 2020 two",
         {"one", "two"}},
        {"zero byte inside a name",
         std::string("-rw-r--r-- 1 ftp ftp 1 Jan 01 2020 nul\0name\r\n", 45),
         {std::string("nul\0name", 8)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // With false the close comes before the 226, so nothing but the end of the data marks the
        // end of the unterminated last line.
        TransferSession session(ListingSteps(false, row.Data));
        session.Ftp.ListDirectory();
        ASSERT_TRUE(session.Until("ListingDone"));
        EXPECT_EQ(session.Ftp.ListingFiles, row.Expected);
        // Counts the raw lines too, so an empty line made up after the final line feed would show
        // even if it gave no file name.
        EXPECT_EQ(session.Ftp.ListingLines.size(), row.Expected.size());
    }
}

// A 550 to LIST ends the session with error 13 and "quit", with neither "ready" nor "ListingDone"
// in the log. A refused RETR is treated differently: it fails the one transfer and leaves the
// session connected.
TEST(Listing, RefusedListEndsTheSessionAndPwdWithoutQuotesEmptiesTheDirectory) {
    TransferSession session({{"PWD", {"257 no quotes here\r\n"}},
                             {"TYPE A", {"200 OK\r\n"}},
                             {"PORT *", {"200 OK\r\n"}},
                             {"LIST", {"550 Permission denied\r\n"}}});
    // A value to be overwritten: without it, the empty string checked at the end could simply mean
    // that the field had not been touched.
    session.Ftp.InitialDirectory = "/before";
    session.Ftp.ListDirectory();
    ASSERT_TRUE(session.Until("quit"));
    EXPECT_EQ(session.After(), (Lines{"sent PWD", "sent TYPE A", "sent PORT *", "sent LIST",
                                      "error 13 Error", "quit"}));
    EXPECT_EQ(session.Ftp.InitialDirectory, "");
}

// The refused DELE comes first to leave Success() false, so that the check right after
// ListDirectory() can tell whether starting a listing resets it. The listing's own end then turns
// it true.
TEST(Listing, OtherOperationWhileListingIsRefusedAndSuccessIsNotReset) {
    std::vector<ScriptStep> steps = {{"DELE gone", {"550 No such file\r\n"}}};
    std::vector<ScriptStep> listing = ListingSteps(false);
    steps.insert(steps.end(), listing.begin(), listing.end());
    TransferSession session(steps);
    session.Ftp.DeleteFile("gone");
    ASSERT_TRUE(session.Until("FileDeleted"));
    session.Ftp.ListDirectory();
    EXPECT_FALSE(session.Ftp.Success()); // a listing leaves it to the data connection
    // Called while the listing is still under way. It must be answered with Busy and dropped, not
    // queued: the script has no step for it, and "DirectoryCreated" must not turn up later either.
    session.Ftp.MakeDirectory("new");
    ASSERT_TRUE(session.Until("ListingDone"));
    EXPECT_TRUE(session.Log.Has("info Busy"));
    EXPECT_FALSE(session.Log.Has("DirectoryCreated"));
    EXPECT_TRUE(session.Ftp.Success());
}

// LIST gets its 150, but the step opens no data connection and then hangs, so the timeout is the
// one thing that can end the wait. The session ends with it: error 8, then "quit" as the last
// event.
TEST(Listing, DataConnectionThatNeverComesTimesOut) {
    TransferSession session({{"PWD", {"257 \"/\"\r\n"}},
                             {"TYPE A", {"200 OK\r\n"}},
                             {"PORT *", {"200 OK\r\n"}},
                             {"LIST", {"150 Here it comes\r\n"}, Then::Hang}});
    // Set once the constructor has logged in, so the short limit applies to the listing and not to
    // the login.
    session.Ftp.ReplyTimeOut = 1;
    session.Ftp.ListDirectory();
    ASSERT_TRUE(session.Until("quit"));
    EXPECT_EQ(session.After().back(), "quit");
    EXPECT_TRUE(session.Log.Has("error 8 Error"));
}

// The data is one line without a line feed, 10 bytes over the limit for reply lines. A listing
// line must meet a limit as well, or a server could make the client collect text without end.
TEST(Listing, EndlessListingLineEndsTheSession) {
    TransferSession session(
        ListingSteps(false, std::string(TOrcaFtp::kMaxReplyLineLength + 10, 'x')));
    session.Ftp.ListDirectory();
    ASSERT_TRUE(session.Until("quit"));
    EXPECT_TRUE(session.Log.Has("error 13 Error"));
}

// A restart does not resume at the very end of the local file: 10000 local bytes give REST 4816,
// which is 5184 bytes back, and 3000 give REST 0. REST is sent even when the offset is 0.
TEST(Download, RestartAnnouncesTheOffsetAndWritesFromThere) {
    struct Row {
        std::size_t LocalSize;
        const char* Rest;
    };
    for (const Row row : {Row{10000, "4816"}, Row{3000, "0"}}) {
        SCOPED_TRACE(row.LocalSize);
        std::vector<ScriptStep> steps = DownloadSteps(row.Rest, "NEWDATA");
        const std::size_t offset = std::stoul(row.Rest);
        // After a restarted download the client asks for SIZE. The answer is the offset plus the 7
        // bytes sent, so 4816 + 7 = 4823 for the first row, which is the length the local file
        // must then have.
        steps.push_back({"SIZE file.bin", {"213 " + std::to_string(offset + 7) + "\r\n"}});
        TransferSession session(steps);
        session.Write("file.bin", std::string(row.LocalSize, 'L'));
        session.Ftp.RemoteFile = "file.bin";
        session.Ftp.LocalFile = session.Local("file.bin");
        session.Ftp.Retrieve(true);
        ASSERT_TRUE(session.Until("FileReceived")) << ::testing::PrintToString(session.Log.Lines);
        EXPECT_EQ(session.After(),
                  (Lines{"sent TYPE I", "sent PORT *", std::string("sent REST ") + row.Rest,
                         "sent RETR file.bin", "info Size 7", "info TransferDone Transfer done",
                         "sent SIZE file.bin", "ready", "FileReceived"}));
        // The old bytes beyond the new data must be gone: the first row's file shrinks from 10000
        // bytes to 4823, and the second row's holds just the 7 new ones.
        EXPECT_EQ(ReadFile(session.Local("file.bin")), std::string(offset, 'L') + "NEWDATA");
        EXPECT_TRUE(session.Ftp.Success());
    }
}

// The local file may not be emptied until the server has accepted RETR, or a refusal would cost
// the user the copy already there. "FileReceived" comes all the same, so callers must look at
// Success() to learn the outcome.
TEST(Download, RefusedRetrLeavesTheLocalFileUntouched) {
    TransferSession session({{"TYPE I", {"200 OK\r\n"}},
                             {"PORT *", {"200 OK\r\n"}},
                             {"RETR file.bin", {"550 Failed to open file.\r\n"}}});
    session.Write("file.bin", "precious");
    session.Ftp.RemoteFile = "file.bin";
    session.Ftp.LocalFile = session.Local("file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_EQ(session.After(), (Lines{"sent TYPE I", "sent PORT *", "sent RETR file.bin",
                                      "info CommandFailed", "ready", "FileReceived"}));
    EXPECT_FALSE(session.Ftp.Success());
    EXPECT_EQ(ReadFile(session.Local("file.bin")), "precious");
    EXPECT_TRUE(session.Ftp.Connected);
}

// The announced size is 5 GiB, which does not fit in 32 bits: cut down to them it would read
// 1073741824, and the size check below would fail. Five bytes come, then a regular close and a
// 226, yet the download fails, because the announced size outweighs the server's final reply.
TEST(Download, ShortOfTheAnnouncedSizeFailsButKeepsTheSession) {
    TransferSession session(
        DownloadSteps("", "only5", "150 Opening BINARY mode (5368709120 bytes).\r\n"));
    session.Ftp.RemoteFile = "file.bin";
    session.Ftp.LocalFile = session.Local("file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_TRUE(session.Log.Has("info Size 5368709120"));
    EXPECT_TRUE(session.Log.Has("error 28 Error"));
    EXPECT_FALSE(session.Ftp.Success());
    EXPECT_TRUE(session.Ftp.Connected);
    EXPECT_FALSE(session.Log.Has("quit"));
}

// pyftpdlib's 150 names no size: the size is told before RETR all the same, the
// listing's where the caller gave it, else the server's answer to SIZE.
TEST(Download, TheSizeIsToldBeforeRetrFromTheListingOrSize) {
    const std::string pyftpdlib = "150 File status okay. About to open data connection.\r\n";
    struct Row {
        const char* Name;
        // -1 stands for a size the caller does not know; in binary mode that makes the client ask
        // with SIZE.
        std::int64_t Listed;
        const char* SizeReply; // nullptr: SIZE is not to be sent
        TTransferType Mode;
        Lines Expected;
    };
    const Row rows[] = {
        {"listed",
         7,
         nullptr,
         BinaryTransfer,
         {"info Size 7", "sent TYPE I", "sent PORT *", "sent RETR file.bin"}},
        {"asked",
         -1,
         "213 7\r\n",
         BinaryTransfer,
         {"sent TYPE I", "sent SIZE file.bin", "info Size 7", "sent PORT *", "sent RETR file.bin"}},
        {"refused",
         -1,
         "550 Could not get file size.\r\n",
         BinaryTransfer,
         {"sent TYPE I", "sent SIZE file.bin", "sent PORT *", "sent RETR file.bin"}},
        {"ascii has no byte count",
         -1,
         nullptr,
         AsciiTransfer,
         {"sent TYPE A", "sent PORT *", "sent RETR file.bin"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<ScriptStep> steps = DownloadSteps("", "NEWDATA", pyftpdlib);
        if (row.Mode == AsciiTransfer) steps[0] = {"TYPE A", {"200 Switching to ASCII mode.\r\n"}};
        if (row.SizeReply) steps.insert(steps.begin() + 1, {"SIZE file.bin", {row.SizeReply}});
        TransferSession session(steps);
        session.Ftp.SizeBeforeRetrieve = true;
        session.Ftp.RemoteFileSize = row.Listed;
        session.Ftp.TransferMode = row.Mode;
        session.Names("file.bin", "file.bin");
        session.Ftp.Retrieve(false);
        ASSERT_TRUE(session.Until("FileReceived")) << ::testing::PrintToString(session.Log.Lines);
        Lines expected = row.Expected;
        // The end is the same for each row: a refused SIZE or an unknown size does not fail the
        // download.
        for (const char* end : {"info TransferDone Transfer done", "ready", "FileReceived"})
            expected.push_back(end);
        EXPECT_EQ(session.After(), expected);
        EXPECT_TRUE(session.Ftp.Success());
        EXPECT_EQ(ReadFile(session.Local("file.bin")), "NEWDATA");
    }
}

// A queue of many small files: TYPE goes out only where the session's type changes; a
// listing (TYPE A) and a raw command in between make it go again.
TEST(Download, TypeOncePerSessionSendsTypeOnlyWhereItChanges) {
    const std::vector<ScriptStep> typed = DownloadSteps("", "NEWDATA");
    // The same download without its first step, TYPE I.
    const std::vector<ScriptStep> untyped(typed.begin() + 1, typed.end());
    const std::vector<ScriptStep> listing = ListingSteps(true);
    std::vector<ScriptStep> steps;
    for (const auto* part : {&typed, &untyped, &listing, &typed, &untyped})
        steps.insert(steps.end(), part->begin(), part->end());
    steps.push_back({"NOOP", {"200 NOOP ok.\r\n"}});
    steps.insert(steps.end(), typed.begin(), typed.end());
    TransferSession session(steps);
    session.Ftp.TypeOncePerSession = true;
    session.Names("file.bin", "file.bin");
    // Clears the log before each start, because Until() looks for the event anywhere in it: the
    // "FileReceived" of the previous download would otherwise end the wait at once.
    const auto finished = [&](const char* event, auto start) {
        session.Log.Lines.clear();
        start();
        return session.Until(event);
    };
    const auto download = [&] { session.Ftp.Retrieve(false); };
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(finished("FileReceived", download)) << session.Server.Mismatches().size();
    ASSERT_TRUE(finished("ListingDone", [&] { session.Ftp.ListDirectory(); }));
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(finished("FileReceived", download));
    session.Ftp.SendCommand("NOOP");
    // Waits for the reply text itself, so that the last download does not start while NOOP is
    // still unanswered.
    ASSERT_TRUE(WaitFor([&] { return session.Log.Received.find("200 NOOP") != std::string::npos; },
                        kWaitMs));
    ASSERT_TRUE(finished("FileReceived", download));
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
    // No mismatch is not enough: a step left over at the end would mean that a command was not
    // sent.
    EXPECT_TRUE(session.Server.ScriptDone());
}

// The script is empty, so the missing name has to be found before the first command. The operation
// still runs to its end with "ready" and "FileReceived", as a refused one does.
TEST(Download, MissingNamesFailBeforeAnythingIsSent) {
    TransferSession session({});
    session.Ftp.RemoteFile.clear();
    session.Ftp.LocalFile = session.Local("x");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_EQ(session.After(), (Lines{"error 24 ", "ready", "FileReceived"}));
    EXPECT_FALSE(session.Ftp.Success());
}

TEST(Upload, BlocksOf2048BytesWithOneProgressReportEach) {
    // Two full blocks and one byte: 2048 + 2048 + 1 gives three blocks and so three progress
    // reports, the last for a short block.
    const std::string content(4097, 'U');
    TransferSession session(
        {{"TYPE I", {"200 OK\r\n"}},
         {"PORT *", {"200 OK\r\n"}},
         {"STOR up.bin", {"150 Ok to send data.\r\n"}, Then::Continue, Data::Open},
         {"", {}, Then::Continue, Data::ReceiveAll},
         {"", {"226 Transfer complete.\r\n"}}});
    session.Write("up.bin", content);
    session.Ftp.LocalFile = session.Local("up.bin");
    session.Ftp.RemoteFile = "up.bin";
    session.Ftp.Store(false);
    ASSERT_TRUE(session.Until("FileStored")) << ::testing::PrintToString(session.Log.Lines);
    // The 150 names no size here, so the 4097 reported comes from the local file. Progress is
    // counted apart, in ProgressCount, and does not appear among these lines.
    EXPECT_EQ(session.After(),
              (Lines{"sent TYPE I", "sent PORT *", "sent STOR up.bin", "info Size 4097",
                     "info TransferDone Transfer done", "ready", "FileStored"}));
    EXPECT_EQ(session.Log.ProgressCount, 3);
    EXPECT_EQ(session.Server.ReceivedData(), content);
    EXPECT_TRUE(session.Ftp.Success());
}

// A large unit on a slow link (100 KiB/s): the progress still moves several times a
// second, and Stop ends the upload at once rather than after the unit has gone out.
TEST(Upload, ALargeUnitOnASlowLinkShowsProgressAndStopsAtOnce) {
    // 16 MiB at 102400 bytes a second takes about 164 seconds, so the upload cannot finish by
    // itself within the test.
    const std::string content(16 * 1024 * 1024, 'S');
    TransferSession session(
        {{"TYPE I", {"200 OK\r\n"}},
         {"PORT *", {"200 OK\r\n"}},
         {"STOR up.bin", {"150 Ok to send data.\r\n"}, Then::Continue, Data::Open},
         {"", {}, Then::Continue, Data::ReceiveSlowly, "102400"},
         {"*ABOR", {"426 Failure writing network stream.\r\n", "225 No transfer to ABOR.\r\n"}},
         {"PWD", {"257 \"/\"\r\n"}}});
    session.Write("up.bin", content);
    session.Ftp.LocalFile = session.Local("up.bin");
    session.Ftp.RemoteFile = "up.bin";
    // One unit takes over ten seconds on this link (1048576 / 102400), so reporting or checking
    // for Stop only between units would fail the limits below.
    session.Ftp.TransferUnit = 1024 * 1024;
    // The upload runs inside the component until it ends, as a window's Stop button
    // would reach it: from an event handled meanwhile.
    struct Report {
        std::uint32_t At;
        std::int64_t Bytes;
    };
    std::vector<Report> reported;
    std::uint32_t abortedAt = 0;
    // The log's own handler is kept and called first from the new one; without it the log would
    // miss the info events.
    FtpEventLog::InfoHandler log = session.Ftp.OnFtpInfo;
    session.Ftp.OnFtpInfo = [&](TOrcaSocket* sender, FtpInfo info, const std::string& addinfo) {
        log(sender, info, addinfo);
        // abortedAt also serves as the mark that Abort() has been called: reports that come after
        // it are neither recorded nor allowed to abort again.
        if (info != ftpiProgress || abortedAt != 0) return;
        reported.push_back({platform::messages::GetTickCount(), session.Ftp.BytesTransferred});
        if (reported.back().At - reported.front().At >= 3000) {
            // Taken before Abort() is called, so the time spent inside Abort() counts towards
            // stoppedAfter.
            abortedAt = platform::messages::GetTickCount();
            session.Ftp.Abort();
        }
    };
    session.Ftp.Store(false);
    // Not Until(): that calls Settle() before it returns, and the time it takes would be added to
    // stoppedAfter.
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("FileStored"); }, 3 * kWaitMs))
        << ::testing::PrintToString(session.Log.Lines);
    const std::uint32_t stoppedAfter = platform::messages::GetTickCount() - abortedAt;
    // Has to hold before the checks below: it shows that the abort took place, and so that
    // reported has entries for front() and back().
    ASSERT_NE(abortedAt, 0u);
    // The kernel's buffers take the first bytes at once; then the link sets the pace.
    // Each report then carries what the link took since the last one, never a whole
    // unit: that holds however loaded the machine is, a count per second would not.
    std::vector<std::int64_t> pacedSteps;
    // Keeps the steps that begin more than a second after the first report. With the abort at
    // three seconds, that leaves about two seconds of paced sending.
    for (std::size_t i = 1; i < reported.size(); ++i)
        if (reported[i - 1].At - reported.front().At > 1000)
            pacedSteps.push_back(reported[i].Bytes - reported[i - 1].Bytes);
    EXPECT_GE(pacedSteps.size(), 2u) << "some twenty at 100 KiB/s";
    // A quarter of the unit is 262144 bytes, over two and a half seconds of this link, so a late
    // report on a busy machine still passes while a whole unit at once does not.
    for (std::int64_t step : pacedSteps)
        EXPECT_LT(step, session.Ftp.TransferUnit / 4);
    EXPECT_LT(reported.back().Bytes, static_cast<std::int64_t>(content.size()) / 2);
    // The byte count may stand still between two reports but must not go back.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end(),
                               [](auto& a, auto& b) { return a.Bytes < b.Bytes; }));
    EXPECT_LT(stoppedAfter, 2000u) << "a whole upload here takes minutes";
    EXPECT_FALSE(session.Ftp.Success());
    EXPECT_TRUE(session.Ftp.Connected);
}

// Two uploads that fail before anything is sent: one without a connection, one whose local file
// does not exist. Both still report "ready" and "FileStored", so a caller waiting for the end is
// not left hanging.
TEST(Upload, WhileNotConnectedStillCompletesAndUnreadableFileFails) {
    TOrcaFtp ftp;
    FtpEventLog log(ftp);
    ftp.Store(false);
    EngineSession::Settle();
    EXPECT_EQ(log.Lines, (Lines{"info Disconnected", "ready", "FileStored"}));
    EXPECT_FALSE(ftp.Success()); // nothing was stored

    TransferSession session({});
    session.Ftp.LocalFile = session.Local("missing.bin");
    session.Ftp.RemoteFile = "up.bin";
    session.Ftp.Store(false);
    ASSERT_TRUE(session.Until("FileStored"));
    // The error carries the full local path, and no "sent" line comes before it: the file is
    // opened before the server hears of the upload.
    EXPECT_EQ(session.After(),
              (Lines{"error 21 " + session.Local("missing.bin"), "ready", "FileStored"}));
    EXPECT_FALSE(session.Ftp.Success());
}

TEST(DataConnection, ForeignPeerIsTurnedAwayWhileTheServerIsTaken) {
    std::vector<ScriptStep> steps = ListingSteps(false);
    steps[3].data = Data::OpenFrom;
    steps[3].dataText = "127.0.0.2";
    steps.insert(steps.begin() + 4, ScriptStep{"", {}, Then::Continue, Data::Open});
    TransferSession session(steps);
    session.Ftp.ListDirectory();
    ASSERT_TRUE(session.Until("ListingDone"))
        << ::testing::PrintToString(session.Server.Mismatches());
    EXPECT_EQ(session.Server.DataEvents()[0], "connected from 127.0.0.2");
    EXPECT_EQ(session.Server.DataEvents()[1], "refused by client");
    EXPECT_EQ(session.Ftp.ListingFiles, Lines{"a.txt"});
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
}

TEST(DataConnection, ActiveModeTakesOneConnectionPerTransfer) {
    std::vector<ScriptStep> steps = DownloadSteps("", "GENUINE");
    // Without a REST step, index 3 is the sending of the data, so the second connection comes
    // after the genuine one has opened and before it has carried anything. "FORGED!" has the same
    // 7 bytes as "GENUINE" and as the size in the 150, so the file's content alone can tell which
    // connection was read.
    steps.insert(steps.begin() + 3,
                 ScriptStep{"", {}, Then::Continue, Data::OpenSecond, "FORGED!"});
    TransferSession session(steps);
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived")) << ::testing::PrintToString(session.Log.Lines);
    // The second one may reach the listener's queue before the first is taken; it
    // is never read all the same.
    EXPECT_EQ(session.Server.DataEvents()[1].rfind("second ", 0), 0u)
        << ::testing::PrintToString(session.Server.DataEvents());
    EXPECT_EQ(ReadFile(session.Local("file.bin")), "GENUINE");
    EXPECT_TRUE(session.Ftp.Success());
}

TEST(DataConnection, PassiveReplyNamingAnotherAddressIsNotFollowed) {
    std::vector<ScriptStep> steps = ListingSteps(true);
    steps[2] = {"PASV", {"227 Entering Passive Mode (10,9,8,7,{PASV_PORT}).\r\n"}};
    TransferSession session(steps);
    session.Ftp.Passive = true;
    session.Ftp.ListDirectory();
    ASSERT_TRUE(session.Until("ListingDone")) << ::testing::PrintToString(session.Log.Lines);
    Lines expected = kListingEvents;
    expected[2] = "sent PASV";
    EXPECT_EQ(session.After(), expected);
    EXPECT_EQ(session.Server.DataEvents()[0], "accepted");
    EXPECT_EQ(session.Ftp.ListingDirs, Lines{"sub dir"});
}

// One piece of a file for a download in pieces: the bytes from the offset, written there
// into the one file and nothing else of it touched; once the piece is in, the transfer is
// stopped as Stop does, and the piece has succeeded. A piece that comes short fails.
TEST(Download, APieceOfAFileGoesToItsPlaceAndStopsTheTransferOnceIn) {
    // The letters repeat every 26 bytes, so a piece written at a slightly wrong offset does not
    // match: the byte for offset 1000 is 'm' (1000 % 26 = 12), not 'a'. The local file starts as
    // 'x' throughout, which shows any byte changed outside the piece.
    std::string whole(6000, '\0');
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<char>('a' + i % 26);
    const std::string before(6000, 'x');
    struct Row {
        const char* Name;
        std::int64_t Offset;
        std::int64_t Length;
        std::string Sent; // what the server sends from the offset on
        bool ServerEnds;  // it closes and answers 226 after that
        bool Succeeds;
    };
    // The first row sends 5000 bytes for a piece of 2000, so the client has to cut the surplus and
    // stop the server. The second sends exactly 2000, up to the end of the file. The third sends
    // 500 of 3000 and closes. The 150 announces 6000 bytes in each row, so success is judged by
    // the piece's length and not by that size.
    const Row rows[] = {
        {"a piece in the middle", 1000, 2000, whole.substr(1000), false, true},
        {"the last piece, the server ending it too", 4000, 2000, whole.substr(4000), true, true},
        {"a piece that comes short", 2000, 3000, whole.substr(2000, 500), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<ScriptStep> steps = {
            {"TYPE I", {"200 Switching to Binary mode.\r\n"}},
            {"PORT *", {"200 PORT command successful.\r\n"}},
            {"REST " + std::to_string(row.Offset), {"350 Restart position accepted.\r\n"}},
            {"RETR file.bin",
             {"150 Opening BINARY mode data connection (6000 bytes).\r\n"},
             Then::Continue,
             Data::Open},
            {"", {}, Then::Continue, Data::Send, row.Sent}};
        if (row.ServerEnds) {
            steps.push_back({"", {}, Then::Continue, Data::Close});
            steps.push_back({"", {"226 Transfer complete.\r\n"}});
        }
        // ABOR is expected whenever the piece is complete, even if the server has already finished
        // by itself; then there is no transfer left to break off and 225 is the only reply. A
        // short piece sends no ABOR, since the server's close has already ended it.
        if (row.Succeeds) {
            steps.push_back({"*ABOR",
                             {row.ServerEnds ? "225 No transfer to ABOR.\r\n"
                                             : "426 Failure writing network stream.\r\n",
                              row.ServerEnds ? "" : "225 No transfer to ABOR.\r\n"}});
            steps.push_back({"PWD", {"257 \"/\"\r\n"}});
        }
        TransferSession session(steps);
        session.Write("whole.bin", before);
        session.Names("file.bin", "whole.bin");
        session.Ftp.RetrieveSegment(row.Offset, row.Length);
        ASSERT_TRUE(session.Until("FileReceived")) << ::testing::PrintToString(session.Log.Lines);
        EXPECT_EQ(session.Ftp.Success(), row.Succeeds)
            << ::testing::PrintToString(session.Log.Lines);
        std::string expected = before;
        // What must have been written: at most the piece's length, or less if less was sent. That
        // is 2000 of the 5000 bytes in the first row and all 500 in the third. A short piece keeps
        // the bytes that did come.
        const std::string came = row.Sent.substr(0, static_cast<std::size_t>(row.Length));
        expected.replace(static_cast<std::size_t>(row.Offset), came.size(), came);
        EXPECT_EQ(ReadFile(session.Local("whole.bin")), expected);
        // The piece goes straight into the named file, with no partial file beside it that would
        // have to be merged or renamed.
        EXPECT_FALSE(fs::exists(session.Local("whole.bin.filepart")));
        EXPECT_TRUE(session.Ftp.Connected);
        // The session must be ready for the next piece, whether this one succeeded or not.
        EXPECT_FALSE(session.Ftp.Busy);
        EXPECT_TRUE(session.Server.Mismatches().empty())
            << ::testing::PrintToString(session.Server.Mismatches());
    }
}

} // namespace
} // namespace tern::test
