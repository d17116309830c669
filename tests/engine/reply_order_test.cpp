// Replies belong to the command that asked for them: an aborted transfer's late
// replies, a lone failure reply, a refused REST and raw commands, each followed at
// once by the next command as a transfer queue would send it.

#include "tests/engine/transfer_session.h"

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;

const std::string kBigData(100000, 'D');

// TYPE, PORT and RETR of a download whose data is still flowing when the test acts.
std::vector<ScriptStep> DownloadUnderWay(std::vector<ScriptStep> then) {
    // The 150 announces 10000000 bytes but only 100000 are sent and the data connection stays
    // open, so the download cannot pass for complete before the steps in `then` are played.
    std::vector<ScriptStep> steps = {
        {"TYPE I", {"200 Switching to Binary mode.\r\n"}},
        {"PORT *", {"200 PORT command successful.\r\n"}},
        {"RETR file.bin",
         {"150 Opening BINARY mode (10000000 bytes).\r\n"},
         Then::Continue,
         Data::Open},
        {"", {}, Then::Continue, Data::Send, kBigData},
    };
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// What a queue does: the next command goes out from the completion event itself.
void ChangeDirectoryOnCompletion(TransferSession& session) {
    // These handlers take the place of the ones the log installed, so they record the event's name
    // themselves for Count and From to find. They hold the session by reference and must not
    // outlive it.
    auto next = [&session](const char* event) {
        return [&session, event](TOrcaSocket*) {
            session.Log.Lines.push_back(event);
            // Read before the next command is sent, because Success() will then speak for that
            // command.
            session.Log.Lines.push_back(session.Ftp.Success() ? "success" : "failure");
            // Sent from inside the handler, with no pause: a reply still owed to the old transfer
            // would now be taken for the CWD's.
            session.Ftp.ChangeDirectory("next");
        };
    };
    session.Ftp.OnFileReceived = next("FileReceived");
    session.Ftp.OnFileStored = next("FileStored");
}

// Checks that the transfer failed exactly once and that the CWD sent from its completion event got
// its own reply. Use it after ChangeDirectoryOnCompletion, which records the "failure" line and
// sends that CWD.
void ExpectNextCommandIsItsOwn(TransferSession& session, const char* completion) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(session.Until("DirectoryChanged")) << ::testing::PrintToString(session.Log.Lines);
    EXPECT_EQ(session.Log.Count(completion), 1);
    // The list runs from the completion to the end of the log, so a stray reply read as the CWD's
    // would show up here as an additional or different event.
    EXPECT_EQ(session.Log.From(completion),
              (Lines{completion, "failure", "sent CWD next", "ready", "DirectoryChanged"}));
    EXPECT_TRUE(session.Ftp.Success()) << "the CWD's own 250 decided";
    EXPECT_TRUE(session.Ftp.Connected);
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
}

const ScriptStep kNextCommand = {"CWD next", {"250 Directory successfully changed.\r\n"}};
// The PWD after ABOR, whose 257 ends an abort's wait.
const ScriptStep kAbortSentinel = {"PWD", {"257 \"/pub\" is the current directory\r\n"}};

// RETR and ABOR are both owed an answer, yet the rows bring one, two or three replies, so counting
// them cannot tell when the abort is over. The 257 to the PWD sent behind ABOR can: whatever comes
// before it belongs to the old transfer. In the last row 426, 451 and 226 are all swallowed, and
// only then does the CWD go out.
TEST(Abort, LateRepliesInAnyOrderAreConsumedBeforeTheNextCommand) {
    struct Row {
        const char* Name;
        std::vector<std::string> Replies;
    };
    const Row rows[] = {
        {"vsftpd and pyftpdlib: 426 then 225",
         {"426 Failure writing network stream.\r\n", "225 No transfer to ABOR.\r\n"}},
        {"RFC 959: 426 then 226", {"426 Transfer aborted.\r\n", "226 Abort successful.\r\n"}},
        {"transfer had ended: 226 then 225",
         {"226 Transfer complete.\r\n", "225 No transfer to ABOR.\r\n"}},
        {"only 225", {"225 No transfer to ABOR.\r\n"}},
        {"both in one read", {"426 Aborted.\r\n226 Abort successful.\r\n"}},
        // pure-ftpd ends the download with a 150 line and answers ABOR alone ...
        {"pure-ftpd: a lone 150 line, then ABOR's 226",
         {"150 0.211 seconds (measured here), 45.32 Mbytes per second\r\n",
          "226 Since you see this ABOR must've succeeded\r\n"}},
        // ... or, when the Telnet bytes lead the line, not at all.
        {"pure-ftpd: nothing for ABOR",
         {"150 0.211 seconds (measured here), 45.32 Mbytes per second\r\n"}},
        {"more replies than commands", {"426 Aborted.\r\n", "451 Aborted.\r\n", "226 ABOR.\r\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TransferSession session(
            DownloadUnderWay({{"*ABOR", row.Replies}, kAbortSentinel, kNextCommand}));
        // Has to follow the construction of the session, whose log sets its own handlers then.
        ChangeDirectoryOnCompletion(session);
        session.Names("file.bin", "file.bin");
        session.Ftp.Retrieve(false);
        // Progress shows that data is flowing, so the abort hits a running transfer and not its
        // opening commands.
        ASSERT_TRUE(WaitFor([&] { return session.Log.ProgressCount > 0; }, kWaitMs));
        session.Ftp.Abort();
        // Abort() only sends its commands. The completion event must wait for the sentinel's 257,
        // or the handler would send the CWD among the late replies.
        EXPECT_TRUE(session.Ftp.Busy) << "until the server has answered";
        EXPECT_FALSE(session.Log.Has("FileReceived"));
        ExpectNextCommandIsItsOwn(session, "FileReceived");
        EXPECT_FALSE(fs::exists(session.Local("file.bin"))) << "no file from a cut download";
    }
}

TEST(Abort, BeforeTheServerAnsweredTheTransfersFirstCommands) {
    // Active: TYPE still unanswered. Passive: PASV unanswered (its 227 comes slowly).
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "PASV pending" : "TYPE pending");
        std::vector<ScriptStep> steps = {{"TYPE I", {"200 Switching to Binary mode.\r\n"}}};
        // The 227 comes in three pieces, which leaves a stretch of time in which PASV has been
        // sent but not answered.
        if (passive) steps.push_back({"PASV", {"2", "2", "7 Entering Passive Mode ({PASV}).\r\n"}});
        steps.push_back({"*ABOR", {"225 No transfer to ABOR.\r\n"}});
        steps.push_back(kAbortSentinel);
        steps.push_back(kNextCommand);
        TransferSession session(steps);
        ChangeDirectoryOnCompletion(session);
        session.Ftp.Passive = passive;
        session.Names("file.bin", "file.bin");
        session.Ftp.Retrieve(false);
        // In the active case Abort() follows Retrieve() with no event loop between them, so TYPE
        // is surely unanswered. The passive case must first let the reply to TYPE in, as PASV goes
        // out only after it.
        if (passive) {
            ASSERT_TRUE(WaitFor([&] { return session.Log.Has("sent PASV"); }, kWaitMs));
        }
        session.Ftp.Abort();
        ExpectNextCommandIsItsOwn(session, "FileReceived");
        // The late reply to TYPE or PASV must not drive the cancelled transfer on to its next
        // command. The rfind at position 0 is a test for a prefix.
        for (const std::string& command : session.Server.Received())
            EXPECT_TRUE(command.rfind("PORT", 0) != 0 && command.rfind("RETR", 0) != 0) << command;
    }
}

// The listing's own PWD answers 257 too: that one is its own, not the end of the wait.
TEST(Abort, WhileTheListingsPwdIsUnansweredItsReplyIsItsOwn) {
    // The replies arrive as 257, 225, 257. Taking the first 257 for the end of the wait would let
    // the CWD out early, and the 225 would then be read as its answer.
    TransferSession session({{"PWD", {"2", "57 \"/pub\" is the current directory\r\n"}},
                             {"*ABOR", {"225 No transfer to ABOR.\r\n"}},
                             kAbortSentinel,
                             kNextCommand});
    // Set by hand because ChangeDirectoryOnCompletion covers only the two file events. It records
    // no outcome, so the list below has none.
    session.Ftp.OnListingDone = [&](TOrcaSocket*) {
        session.Log.Lines.push_back("ListingDone");
        session.Ftp.ChangeDirectory("next");
    };
    session.Ftp.ListDirectory();
    session.Ftp.Abort();
    ASSERT_TRUE(session.Until("DirectoryChanged")) << ::testing::PrintToString(session.Log.Lines);
    // ABOR and its PWD go out without waiting for the listing's PWD to be answered, and there is
    // one "ready" for the whole abort.
    EXPECT_EQ(session.After(), (Lines{"sent PWD", "sent ABOR", "sent PWD", "ready", "ListingDone",
                                      "sent CWD next", "ready", "DirectoryChanged"}));
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
}

TEST(Abort, AServerThatNeverAnswersEndsTheSessionAndANewOneWorks) {
    TransferSession session(DownloadUnderWay({{"*ABOR", {}, Then::Hang}}));
    session.Ftp.ReplyTimeOut = 1;
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(WaitFor([&] { return session.Log.ProgressCount > 0; }, kWaitMs));
    session.Ftp.Abort();
    ASSERT_TRUE(session.Until("quit"));
    // The list reaches to the end of the log, so it also proves that no completion event follows
    // when the session ends this way.
    EXPECT_EQ(session.Log.From("sent ABOR"),
              (Lines{"sent ABOR", "sent PWD", "error 8 Error", "quit"}));
    EXPECT_FALSE(session.Ftp.Busy);

    // The first server is still hanging, so the same client object is pointed at a second one to
    // show that nothing of the dead session stays behind.
    ScriptedFtpServer next(LoginScript());
    session.Ftp.FtpPort = next.Port();
    // Needed before LogIn(), whose wait also ends on "quit": the old line would satisfy it at once
    // and the login would count as failed.
    session.Log.Lines.clear();
    session.LogIn();
}

TEST(Abort, WithNothingRunningWaitsForItsReply) {
    TransferSession session(
        std::vector<ScriptStep>{{"*ABOR", {"225 No transfer to abort.\r\n"}}, kAbortSentinel});
    session.Ftp.Abort();
    EXPECT_TRUE(session.Ftp.Busy);
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("ready"); }, kWaitMs));
    EngineSession::Settle();
    EXPECT_EQ(session.After(), (Lines{"sent ABOR", "sent PWD", "ready"}));
    const std::vector<std::string> received = session.Server.Received();
    // The index below is unsigned and would wrap round with fewer than two entries.
    ASSERT_GE(received.size(), 2u);
    // The last command received is the PWD, so the one before it is ABOR. It is led by the Telnet
    // bytes IAC and IP, which is why the scripts match it as "*ABOR".
    EXPECT_EQ(received[received.size() - 2].substr(0, 2), "\xFF\xF4");
    EXPECT_TRUE(session.Ftp.Connected);
    EXPECT_FALSE(session.Ftp.Busy);
}

// vsftpd and pyftpdlib answer a broken data connection with one 426 and nothing
// more; a server without restart support refuses REST.
TEST(Replies, ALoneFailureReplyOrARefusedRestFailsOnlyThatTransfer) {
    struct Row {
        const char* Name;
        bool Upload;
        bool Resume;
        std::vector<ScriptStep> Steps;
    };
    // In the two rows with a refused REST the script goes straight on to the CWD, so a RETR or
    // STOR sent in spite of the refusal would not fit the script.
    const std::vector<Row> rows = {
        {"download, lone 426", false, false,
         DownloadUnderWay({{"", {"426 Failure writing network stream.\r\n"}}, kNextCommand})},
        {"upload, lone 426",
         true,
         false,
         {{"TYPE I", {"200 OK\r\n"}},
          {"PORT *", {"200 OK\r\n"}},
          {"STOR file.bin", {"150 Ok to send data.\r\n"}, Then::Continue, Data::Open},
          {"", {"426 Failure reading network stream.\r\n"}},
          kNextCommand}},
        // pure-ftpd: the data connection reset, then one more 150 line and nothing else.
        {"download, data reset, then pure-ftpd's 150 line", false, false,
         DownloadUnderWay({{"", {}, Then::Continue, Data::Reset},
                           {"", {"150 0.000 seconds (measured here), 1.23 Mbytes per second\r\n"}},
                           kNextCommand})},
        {"download, REST refused",
         false,
         true,
         {{"TYPE I", {"200 OK\r\n"}},
          {"PORT *", {"200 OK\r\n"}},
          {"REST 4816", {"502 REST not implemented.\r\n"}},
          kNextCommand}},
        {"upload, REST refused",
         true,
         true,
         {{"TYPE I", {"200 OK\r\n"}},
          {"PORT *", {"200 OK\r\n"}},
          {"REST 0", {"502 REST not implemented.\r\n"}},
          kNextCommand}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TransferSession session(row.Steps);
        ChangeDirectoryOnCompletion(session);
        // The length decides the offset in the "REST 4816" row: a resume starts 5184 bytes before
        // the end, and 10000 - 5184 = 4816. Change one and the other must follow.
        const std::string precious = std::string(10000, 'P');
        session.Write("file.bin", precious);
        session.Names("file.bin", "file.bin");
        if (row.Upload)
            session.Ftp.Store(row.Resume);
        else
            session.Ftp.Retrieve(row.Resume);
        ExpectNextCommandIsItsOwn(session, row.Upload ? "FileStored" : "FileReceived");
        // The failure is reported as a refused command and not as an error 13, which ends the
        // session in the login tests.
        EXPECT_TRUE(session.Log.Has("info CommandFailed"));
        EXPECT_FALSE(session.Log.Has("error 13 Error"));
        // For an upload this is the source; for a download it is the old file, which a failed
        // transfer must leave in place.
        EXPECT_EQ(ReadFile(session.Local("file.bin")), precious);
    }
}

TEST(Replies, RawCommandRepliesAreTheirOwnAfterAListing) {
    std::vector<ScriptStep> steps = ListingSteps(true);
    steps.push_back({"NOOP", {"200 NOOP ok.\r\n"}});
    steps.push_back({"XYZZY", {"500 Unknown command.\r\n"}});
    steps.push_back(kNextCommand);
    TransferSession session(steps);
    session.Ftp.ListDirectory();
    ASSERT_TRUE(session.Until("ListingDone"));
    // The three commands are issued with no event loop between them, so their replies 200, 500 and
    // 250 must be matched to them in the order sent.
    session.Ftp.SendCommand("NOOP");
    session.Ftp.SendCommand("XYZZY");
    session.Ftp.ChangeDirectory("next");
    ASSERT_TRUE(session.Until("DirectoryChanged"));
    // The raw commands leave nothing but their "sent" lines: the 500 to XYZZY raises no event, and
    // the single "ready" comes with the CWD's reply.
    EXPECT_EQ(session.Log.From("ListingDone"),
              (Lines{"ListingDone", "sent NOOP", "sent XYZZY", "sent CWD next", "ready",
                     "DirectoryChanged"}));
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_TRUE(session.Ftp.Connected);
}

// A download is over only when both the final reply and the end of the data have come. Here the
// 226 arrives but the data connection stays open, and the 150 gives no size by which "abc" could
// be judged complete.
TEST(Replies, AFinalReplyWhoseDataConnectionNeverEndsTimesOut) {
    TransferSession session({{"TYPE I", {"200 OK\r\n"}},
                             {"PORT *", {"200 OK\r\n"}},
                             {"RETR file.bin", {"150 Opening.\r\n"}, Then::Continue, Data::Open},
                             {"", {}, Then::Continue, Data::Send, "abc"},
                             {"", {"226 Transfer complete.\r\n"}, Then::Hang}});
    session.Ftp.ReplyTimeOut = 1;
    session.Write("file.bin", "precious");
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("quit", 2 * kWaitMs));
    EXPECT_TRUE(session.Log.Has("error 8 Error"));
    // The session ends with "quit" alone; the transfer is not reported as finished, though a 226
    // was received.
    EXPECT_FALSE(session.Log.Has("FileReceived"));
    EXPECT_EQ(ReadFile(session.Local("file.bin")), "precious");
}

// A reply that never becomes final (a 150 every moment, a multi-line reply without its
// last line) used to hold the session for ever, each line giving the server more time,
// Stop included. The reply is owed within the time-out of its command, and Stop ends
// the wait as well.
TEST(Replies, AReplyThatNeverBecomesFinalIsNotWaitedForEver) {
    struct Row {
        const char* Name;
        bool Listing;
        bool Stop;
    };
    const Row rows[] = {{"150 after 150 to RETR", false, false},
                        {"150 after 150 to RETR, and Stop", false, true},
                        {"a multi-line reply to LIST that never ends", true, false},
                        {"a multi-line reply to LIST that never ends, and Stop", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // One line a read, some 20 ms apart: eight seconds of them.
        const std::vector<std::string> endless(400, row.Listing ? "150-still listing\r\n"
                                                                : "150 Still opening.\r\n");
        // Abort()'s own commands have no step in these scripts, and so this test does not check
        // the server's mismatches.
        std::vector<ScriptStep> steps;
        if (row.Listing)
            steps = {{"PWD", {"257 \"/\"\r\n"}},
                     {"TYPE A", {"200 OK\r\n"}},
                     {"PORT *", {"200 OK\r\n"}},
                     {"LIST", endless, Then::Hang}};
        else
            steps = {{"TYPE I", {"200 OK\r\n"}},
                     {"PORT *", {"200 OK\r\n"}},
                     {"RETR file.bin", endless, Then::Hang}};
        TransferSession session(steps);
        session.Ftp.ReplyTimeOut = 1;
        if (row.Listing) {
            session.Ftp.ListDirectory();
        } else {
            session.Names("file.bin", "file.bin");
            session.Ftp.Retrieve(false);
        }
        // Waits until a 150 has been read, so that Stop falls within the unfinished reply and not
        // on the commands before it.
        if (row.Stop) {
            ASSERT_TRUE(WaitFor(
                [&] { return session.Log.Received.find("150") != std::string::npos; }, kWaitMs));
            session.Ftp.Abort();
        }
        // The wait must stay well below the eight seconds of replies and above the time-out: if
        // each line restarted the clock, "quit" could not come within these three seconds.
        EXPECT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, 3000))
            << ::testing::PrintToString(session.Log.Lines);
        EXPECT_TRUE(session.Log.Has("error 8 Error"));
        EXPECT_FALSE(session.Ftp.Busy);
    }
}

} // namespace
} // namespace tern::test
