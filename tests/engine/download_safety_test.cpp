// A download never costs the user the file that was there before: every way a
// download can fail leaves it byte for byte as it was, the received bytes wait in
// the part file for a resume, and a symbolic link at the target is never written
// through.

#include "tests/engine/transfer_session.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/wrapped_sockets_library.h"

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;

// A std::string, so that "file.bin" + kPart can join a literal and the suffix.
const std::string kPart = DownloadFile::kPartSuffix;

// How a download's bytes reach the file: spliced from the socket where the sockets
// library can, copied through the component where it cannot, in small or large units.
struct BytePath {
    const char* Name;
    bool Splice;
    int Unit;
};
// The units straddle the test sizes: the 20000-byte file takes ten units of 2048, while 256 KiB
// (262144 bytes) holds it whole yet is still smaller than the 300000 bytes of the full-disk test.
const BytePath kBytePaths[] = {
    {"copied, 2048", false, TOrcaFtp::kDefaultTransferUnit},
    {"spliced, 2048", true, TOrcaFtp::kDefaultTransferUnit},
    {"spliced, 256 KiB", true, 256 * 1024},
};

// Registers a sockets library without the splice entry point for a copied path.
std::unique_ptr<ScopedSocketsLibrary> LibraryFor(const BytePath& path) {
    // Null registers nothing, so the session runs on the library already in place.
    if (path.Splice) return nullptr;
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Remove(platform::sockets::ordReceiveToFile);
    // The caller keeps the result in a local declared before its session. Locals are destroyed in
    // reverse order, so this object outlives the session that depends on it.
    return std::make_unique<ScopedSocketsLibrary>(library);
}

// The letters repeat with period 23: 'a' gives a to w and 'A' gives A to W, so the old and new
// contents share no byte. Data written at a wrong offset shows up too, unless it is off by a
// multiple of 23.
std::string Pattern(std::size_t size, char first) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(first + i % 23);
    return bytes;
}

TEST(DownloadSafety, EveryFailureLeavesTheOldFileByteForByte) {
    const std::string server = Pattern(20000, 'a'); // the remote file
    struct Row {
        const char* Name;
        std::vector<ScriptStep> AfterRetr; // the RETR step's reply first
        bool Abort;
    };
    const std::string opening = "150 Opening BINARY mode data connection (20000 bytes).\r\n";
    const std::vector<Row> rows = {
        {"data connection reset",
         {{"", {opening}, Then::Continue, Data::Open},
          {"", {}, Then::Continue, Data::Send, server.substr(0, 9000)},
          {"", {}, Then::Continue, Data::Reset},
          {"", {"426 Connection closed; transfer aborted.\r\n"}}},
         false},
        {"226 short of the announced size",
         {{"", {opening}, Then::Continue, Data::Open},
          {"", {}, Then::Continue, Data::Send, server.substr(0, 9000)},
          {"", {}, Then::Continue, Data::Close},
          {"", {"226 Transfer complete.\r\n"}}},
         false},
        {"lone 426",
         {{"", {opening}, Then::Continue, Data::Open},
          {"", {}, Then::Continue, Data::Send, server.substr(0, 9000)},
          {"", {"426 Failure writing network stream.\r\n"}}},
         false},
        {"150 and then nothing",
         {{"", {opening}, Then::Continue, Data::Open}, {"", {}, Then::Hang}},
         false},
        {"abort",
         {{"", {opening}, Then::Continue, Data::Open},
          {"", {}, Then::Continue, Data::Send, server.substr(0, 9000)},
          {"*ABOR", {"426 Aborted.\r\n", "225 No transfer to ABOR.\r\n"}},
          {"PWD", {"257 \"/\"\r\n"}}},
         true},
        {"RETR refused", {{"", {"550 Failed to open file.\r\n"}}}, false},
    };
    const std::string old = Pattern(10000, 'A'); // what the user had
    for (const BytePath& path : kBytePaths) {
        for (bool resume : {false, true}) {
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(row.Name) + (resume ? ", resumed, " : ", ") + path.Name);
                const auto library = LibraryFor(path);
                std::vector<ScriptStep> steps = {{"TYPE I", {"200 OK\r\n"}},
                                                 {"PORT *", {"200 OK\r\n"}}};
                if (resume) steps.push_back({"REST 4816", {"350 Restart position accepted.\r\n"}});
                steps.push_back({"RETR file.bin", {}});
                steps.insert(steps.end(), row.AfterRetr.begin(), row.AfterRetr.end());
                TransferSession session(steps);
                session.Ftp.ReplyTimeOut = 1;
                session.Ftp.TransferUnit = path.Unit;
                ASSERT_EQ(session.Ftp.CanReceiveToFile(), path.Splice);
                session.Write("file.bin", old);
                session.Names("file.bin", "file.bin");
                session.Ftp.Retrieve(resume);
                if (row.Abort) {
                    ASSERT_TRUE(WaitFor([&] { return session.Log.ProgressCount > 0; }, kWaitMs));
                    session.Ftp.Abort();
                }
                ASSERT_TRUE(WaitFor(
                    [&] { return session.Log.Has("FileReceived") || session.Log.Has("quit"); },
                    2 * kWaitMs));
                EngineSession::Settle();
                EXPECT_FALSE(session.Ftp.Success() && session.Log.Has("FileReceived"));
                EXPECT_TRUE(ReadFile(session.Local("file.bin")) == old);
            }
        }
    }
}

// A disk that fills up (here a file-size limit) fails the download with one write
// error and stops it at once: the file is closed and the server told to stop (ABOR)
// before the error is reported, so a handler that waits in a box, running the event
// loop, meets no second failure. The old file stays, what fitted waits in the part
// file, the reason is there to tell, and the session goes on.
TEST(DownloadSafety, AFullDiskFailsTheDownloadOnceAndStopsIt) {
    const std::string server = Pattern(300000, 'a');
    const std::string old = Pattern(10000, 'A');
    constexpr rlim_t kLimit = 100000;
    for (const BytePath& path : kBytePaths) {
        SCOPED_TRACE(path.Name);
        const auto library = LibraryFor(path);
        TransferSession session(
            {{"TYPE I", {"200 OK\r\n"}},
             {"PORT *", {"200 OK\r\n"}},
             {"RETR file.bin", {"150 Opening (300000 bytes).\r\n"}, Then::Continue, Data::Open},
             {"", {}, Then::Continue, Data::Send, server},
             {"*ABOR", {"426 Connection closed; transfer aborted.\r\n", "225 No transfer.\r\n"}},
             {"PWD", {"257 \"/\"\r\n"}},
             {"NOOP", {"200 NOOP ok.\r\n"}}});
        session.Ftp.TransferUnit = path.Unit;
        session.Write("file.bin", old);
        session.Names("file.bin", "file.bin");
        const TFtpErrorEvent logged = session.Ftp.OnFtpError;
        int errors = 0;
        session.Ftp.OnFtpError = [&](TOrcaSocket* sender, FtpError error, const std::string& add) {
            logged(sender, error, add);
            ++errors;
            WaitFor([] { return false; }, 300); // the box's own event loop
        };
        bool ended = false;
        {
            ScopedFileSizeLimit limit(kLimit);
            session.Ftp.Retrieve(false);
            ended = session.Until("FileReceived");
        }
        ASSERT_TRUE(ended) << ::testing::PrintToString(session.Log.Lines);
        EXPECT_EQ(errors, 1);
        EXPECT_TRUE(session.Log.Has("error 22 " + session.Local("file.bin")));
        EXPECT_EQ(session.Ftp.LocalFileError, EFBIG);
        EXPECT_FALSE(session.Ftp.Success());
        EXPECT_TRUE(ReadFile(session.Local("file.bin")) == old);
        const std::string part = ReadFile(session.Local("file.bin" + kPart));
        EXPECT_LE(part.size(), kLimit);
        EXPECT_TRUE(part == server.substr(0, part.size()));
        session.Ftp.SendCommand("NOOP");
        EXPECT_TRUE(WaitFor(
            [&] { return session.Log.Received.find("200 NOOP") != std::string::npos; }, kWaitMs));
    }
}

// The 150 announces 20000 bytes and 20000 arrive, so that count looks right. Written from 4816 on,
// they would end at 24816, and the SIZE reply of 20000 gives that away.
TEST(DownloadSafety, ARestartTheServerIgnoresIsCaughtBySize) {
    // The server says 350 to REST and then sends the whole file from byte 0.
    const std::string server = Pattern(20000, 'a');
    // A true prefix of the remote file, so the resume itself is legitimate and the ignored offset
    // is all that goes wrong.
    const std::string old = server.substr(0, 10000);
    TransferSession session(
        {{"TYPE I", {"200 OK\r\n"}},
         {"PORT *", {"200 OK\r\n"}},
         {"REST 4816", {"350 Restart position accepted.\r\n"}},
         {"RETR file.bin", {"150 Opening (20000 bytes).\r\n"}, Then::Continue, Data::Open},
         {"", {}, Then::Continue, Data::Send, server},
         {"", {}, Then::Continue, Data::Close},
         {"", {"226 Transfer complete.\r\n"}},
         {"SIZE file.bin", {"213 20000\r\n"}}});
    session.Write("file.bin", old);
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(true);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_TRUE(session.Log.Has("error 28 Error"));
    EXPECT_FALSE(session.Ftp.Success());
    EXPECT_TRUE(ReadFile(session.Local("file.bin")) == old);
}

TEST(DownloadSafety, TheReceivedBytesWaitInThePartFileAndAResumeFinishesThem) {
    const std::string server = Pattern(20000, 'a');
    const std::string opening = "150 Opening BINARY mode data connection (20000 bytes).\r\n";
    TransferSession session(
        {{"TYPE I", {"200 OK\r\n"}},
         {"PORT *", {"200 OK\r\n"}},
         {"RETR file.bin", {opening}, Then::Continue, Data::Open},
         {"", {}, Then::Continue, Data::Send, server.substr(0, 9000)},
         {"", {}, Then::Continue, Data::Close},
         {"", {"226 Transfer complete.\r\n"}}, // but short of the 20000 announced
         // The resume goes on from the part file, 5184 bytes before its end.
         {"TYPE I", {"200 OK\r\n"}},
         {"PORT *", {"200 OK\r\n"}},
         {"REST 3816", {"350 Restart position accepted.\r\n"}},
         {"RETR file.bin", {opening}, Then::Continue, Data::Open},
         {"", {}, Then::Continue, Data::Send, server.substr(3816)},
         {"", {}, Then::Continue, Data::Close},
         {"", {"226 Transfer complete.\r\n"}},
         {"SIZE file.bin", {"213 20000\r\n"}}});
    // Twelve bytes, too few to yield REST 3816: the resume must take its offset from the part
    // file, 9000 - 5184.
    session.Write("file.bin", "the old file");
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_FALSE(session.Ftp.Success());
    EXPECT_EQ(ReadFile(session.Local("file.bin")), "the old file");
    EXPECT_TRUE(ReadFile(session.Local("file.bin" + kPart)) == server.substr(0, 9000));

    // Otherwise the next Until would be met at once by the first transfer's FileReceived. Indexes
    // into Log.Lines taken earlier, such as LoginEnd, no longer hold after this.
    session.Log.Lines.clear();
    session.Ftp.Retrieve(true);
    ASSERT_TRUE(session.Until("FileReceived")) << ::testing::PrintToString(session.Log.Lines);
    EXPECT_TRUE(session.Ftp.Success()) << ::testing::PrintToString(session.Log.Lines);
    // The first 3816 bytes come from the part file and the 16184 sent now complete the 20000; the
    // 5184 up to byte 9000 are received twice.
    EXPECT_TRUE(ReadFile(session.Local("file.bin")) == server);
    EXPECT_FALSE(fs::exists(session.Local("file.bin" + kPart)));
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
}

TEST(DownloadSafety, ASymbolicLinkAtTheTargetIsReplacedNeverWrittenThrough) {
    // Steps for one download serve two calls, because the refused resume uses up none of them.
    TransferSession session(DownloadSteps("", "NEWDATA"));
    session.Write("other.txt", "someone else's file");
    fs::create_symlink(session.Local("other.txt"), session.Local("file.bin"));
    session.Names("file.bin", "file.bin");
    // A resume would have to write through the link: refused before anything is sent.
    session.Ftp.Retrieve(true);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_TRUE(session.Log.Has("error 21 " + session.Local("file.bin")));
    session.Ftp.Retrieve(false);
    // Counts to two, as the refused call has already logged a FileReceived.
    ASSERT_TRUE(WaitFor([&] { return session.Log.Count("FileReceived") == 2; }, kWaitMs));
    EXPECT_TRUE(session.Ftp.Success());
    EXPECT_FALSE(fs::is_symlink(session.Local("file.bin")));
    EXPECT_EQ(ReadFile(session.Local("file.bin")), "NEWDATA");
    EXPECT_EQ(ReadFile(session.Local("other.txt")), "someone else's file");
}

TEST(DownloadSafety, AReplacedFileKeepsItsPermissionsAndWhatIsNoFileIsRefused) {
    TransferSession session(DownloadSteps("", "NEWDATA"));
    session.Write("file.bin", "old");
    // The execute bits make 0750 a mode that ordinary file creation would not give, so finding it
    // again means it was carried over.
    fs::permissions(session.Local("file.bin"), fs::perms(0750));
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(session.Until("FileReceived"));
    EXPECT_EQ(ReadFile(session.Local("file.bin")), "NEWDATA");
    EXPECT_EQ(fs::status(session.Local("file.bin")).permissions(), fs::perms(0750));

    fs::create_directory(session.Local("dir.bin"));
    session.Names("file.bin", "dir.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(WaitFor([&] { return session.Log.Count("FileReceived") == 2; }, kWaitMs));
    EXPECT_TRUE(session.Log.Has("error 21 " + session.Local("dir.bin")));
    EXPECT_TRUE(fs::is_empty(session.Local("dir.bin")));

    if (geteuid() == 0) return; // root may write anything
    session.Write("locked.bin", "keep");
    // Renaming over a read-only file needs write permission on the directory alone, so the refusal
    // depends on a check of the file itself.
    fs::permissions(session.Local("locked.bin"), fs::perms(0444));
    session.Names("file.bin", "locked.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(WaitFor([&] { return session.Log.Count("FileReceived") == 3; }, kWaitMs));
    EXPECT_TRUE(session.Log.Has("error 21 " + session.Local("locked.bin")));
    EXPECT_EQ(ReadFile(session.Local("locked.bin")), "keep");
}

} // namespace
} // namespace tern::test
