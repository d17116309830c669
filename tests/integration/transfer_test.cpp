// Listings and transfers against pyftpdlib and vsftpd, in active and passive
// mode, compared byte for byte with what is on the server's disk.

#include "tests/integration/transfer_fixture.h"

namespace tern::test {
namespace {

namespace fs = std::filesystem;

TEST_P(RealTransfer, ListingKeepsTrickyNamesAsTheServerWroteThem) {
    PutOnServer("a b.txt", "1");
    PutOnServer("two  spaces", "22");
    PutOnServer("-leading dash", "333");
    PutOnServer("gr\xC3\xBC\xC3\x9F"
                "e.txt",
                "4444");
    fs::create_directory(serverDir_ / "sub dir");
    HandOver(GetParam().Account, serverDir_ / "sub dir");
    fs::create_symlink("a b.txt", serverDir_ / "link");

    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    EXPECT_FALSE(HasError()) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success());
    EXPECT_NE(Ftp().InitialDirectory.find(remoteDir_), std::string::npos) << Ftp().InitialDirectory;
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (const char* name : {"a b.txt", "two  spaces", "-leading dash",
                             "gr\xC3\xBC\xC3\x9F"
                             "e.txt"})
        EXPECT_TRUE(has(Ftp().ListingFiles, name))
            << name << " in " << ::testing::PrintToString(Ftp().ListingFiles);
    EXPECT_TRUE(has(Ftp().ListingDirs, "sub dir")) << ::testing::PrintToString(Ftp().ListingDirs);
    bool linkListed = false;
    for (const auto& names : {Ftp().ListingFiles, Ftp().ListingDirs})
        for (const std::string& name : names)
            linkListed = linkListed || name.rfind("link", 0) == 0;
    EXPECT_TRUE(linkListed);
    EXPECT_EQ(static_cast<std::size_t>(session_->Log.ListingLineCount), Ftp().ListingLines.size());
    EXPECT_EQ(session_->Since.back(), "ListingDone");
}

TEST_P(RealTransfer, BinaryDownloadAndUploadAreByteForByte) {
    const std::string content = RandomBytes(300 * 1024 + 7, 1);
    PutOnServer("data.bin", content);
    ASSERT_TRUE(Download("data.bin", "data.bin")) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success());
    EXPECT_FALSE(HasError()) << ::testing::PrintToString(session_->Since);
    EXPECT_EQ(ReadFile(localDir_ / "data.bin"), content);
    EXPECT_EQ(Ftp().BytesTransferred, static_cast<std::int64_t>(content.size()));

    const std::string upload = RandomBytes(4097, 2);
    WriteFile(localDir_ / "up.bin", upload);
    std::int64_t progressBefore = session_->Log.ProgressCount;
    ASSERT_TRUE(Upload("up.bin", "up.bin")) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success());
    EXPECT_FALSE(HasError()) << ::testing::PrintToString(session_->Since);
    EXPECT_EQ(ReadFile(serverDir_ / "up.bin"), upload);
    // One report a block: 2048, 2048 and 1 at the default unit.
    const std::int64_t unit = Ftp().TransferUnit;
    EXPECT_EQ(session_->Log.ProgressCount - progressBefore, (4097 + unit - 1) / unit);
    EXPECT_TRUE(session_->Log.Has("info Size 4097"));

    WriteFile(localDir_ / "empty", "");
    ASSERT_TRUE(Upload("empty", "empty"));
    EXPECT_TRUE(Ftp().Success());
    EXPECT_TRUE(fs::exists(serverDir_ / "empty"));
    EXPECT_EQ(fs::file_size(serverDir_ / "empty"), 0u);

    // Each family's own data commands, and no fall-back on a server that takes them.
    const bool v6 = GetParam().Account.Ipv6();
    const char* command = GetParam().Passive ? (v6 ? "sent EPSV" : "sent PASV")
                                             : (v6 ? "sent EPRT |2|::1|" : "sent PORT 127,0,0,1,");
    EXPECT_TRUE(Logged(command)) << ::testing::PrintToString(session_->Log.Lines);
    for (const char* other : v6 ? std::vector{"sent PASV", "sent PORT"} : std::vector{"sent EP"})
        EXPECT_FALSE(Logged(other)) << other;
    EXPECT_FALSE(Logged("info DataFallback"));
}

TEST_P(RealTransfer, AsciiModeTurnsLineEndsBothWays) {
    // pyftpdlib turns LF into CR LF on the wire; vsftpd, as configured by default,
    // sends the bytes of the file, so it gets a file with CR LF to send.
    PutOnServer("text.txt", IsVsftpd() ? "one\r\ntwo\r\n" : "one\ntwo\n");
    Ftp().TransferMode = AsciiTransfer;
    ASSERT_TRUE(Download("text.txt", "text.txt"));
    EXPECT_TRUE(Ftp().Success());
    EXPECT_TRUE(session_->Log.Has("sent TYPE A"));
    EXPECT_EQ(ReadFile(localDir_ / "text.txt"), "one\ntwo\n");

    // vsftpd stores what the wire carried; pyftpdlib turns CR LF back into LF.
    WriteFile(localDir_ / "up.txt", "three\nfour\n");
    ASSERT_TRUE(Upload("up.txt", "up.txt"));
    EXPECT_TRUE(Ftp().Success());
    EXPECT_EQ(ReadFile(serverDir_ / "up.txt"), IsVsftpd() ? "three\r\nfour\r\n" : "three\nfour\n");
}

TEST_P(RealTransfer, InterruptedDownloadAndUploadResume) {
    const std::string content = RandomBytes(100000, 3);
    PutOnServer("whole.bin", content);
    // What an interrupted download left: a true start and a damaged tail.
    WriteFile(localDir_ / "whole.bin", content.substr(0, 20000) + std::string(3000, 'X'));
    ASSERT_TRUE(Download("whole.bin", "whole.bin", true))
        << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success());
    EXPECT_TRUE(std::find(session_->Since.begin(), session_->Since.end(), "sent REST 17816") !=
                session_->Since.end())
        << ::testing::PrintToString(session_->Since);
    EXPECT_EQ(ReadFile(localDir_ / "whole.bin"), content);

    WriteFile(localDir_ / "upload.bin", content);
    PutOnServer("upload.bin", content.substr(0, 30000) + std::string(2000, 'Y'));
    Ftp().RemoteFileSize = 32000;
    ASSERT_TRUE(Upload("upload.bin", "upload.bin", true))
        << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success());
    EXPECT_TRUE(std::find(session_->Since.begin(), session_->Since.end(), "sent REST 26816") !=
                session_->Since.end());
    EXPECT_EQ(ReadFile(serverDir_ / "upload.bin"), content);
}

TEST_P(RealTransfer, RefusedDownloadLeavesTheLocalFileAlone) {
    WriteFile(localDir_ / "precious.txt", "keep me");
    ASSERT_TRUE(Download("no-such-file", "precious.txt"));
    EXPECT_FALSE(Ftp().Success());
    EXPECT_TRUE(session_->Log.Has("info CommandFailed"));
    EXPECT_EQ(ReadFile(localDir_ / "precious.txt"), "keep me");
    EXPECT_TRUE(Ftp().Connected);
}

std::string Mebibytes(std::size_t count) {
    std::string big;
    const std::string block = RandomBytes(64 * 1024, 4);
    while (big.size() < count * 1024 * 1024) // far more than one notification's worth
        big += block;
    return big;
}

class RealTransferCut : public RealTransfer {
protected:
    // big.bin on its way down, well under way; small.bin for what comes next.
    void StartBigDownload() {
        PutOnServer("big.bin", big_);
        PutOnServer("small.bin", "small");
        Ftp().RemoteFile = "big.bin";
        Ftp().LocalFile = (localDir_ / "big.bin").string();
        std::int64_t progressBefore = session_->Log.ProgressCount;
        Ftp().Retrieve(false);
        ASSERT_TRUE(WaitFor([&] { return session_->Log.ProgressCount > progressBefore + 10; },
                            kRealServerWaitMs));
    }
    // More than loopback's socket buffers hold at both ends (up to some 10 MiB), so the
    // server is still sending when a test cuts in, however slowly the client reads.
    const std::string big_ = Mebibytes(32);
};

TEST_P(RealTransferCut, AbortMidDownloadThenTheNextCommandsAtOnce) {
    WriteFile(localDir_ / "big.bin", "the old big.bin");
    StartBigDownload();
    ASSERT_TRUE(session_->Run([&] { Ftp().Abort(); }, "FileReceived"));
    EXPECT_FALSE(Ftp().Success());
    EXPECT_TRUE(session_->Log.Has("sent ABOR"));
    EXPECT_EQ(ReadFile(localDir_ / "big.bin"), "the old big.bin");
    EXPECT_LT(fs::file_size(localDir_ / "big.bin.filepart"), big_.size());
    // No pause: the aborted transfer's late replies must not answer these.
    ASSERT_TRUE(Ftp().Connected) << ::testing::PrintToString(session_->Log.Lines);
    ASSERT_TRUE(Download("small.bin", "small.bin")) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Since);
    EXPECT_EQ(ReadFile(localDir_ / "small.bin"), "small");
    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    EXPECT_TRUE(Ftp().Success());
    EXPECT_FALSE(HasError()) << ::testing::PrintToString(session_->Since);
}

// pure-ftpd ends an aborted download by the race between its read of ABOR and its
// next write to the data connection the client has closed: "426 ABORT" and then
// "226-Transfer aborted"; or the transfer's end as a reply coded 150 ("150 0.000
// seconds (measured here), ...") and ABOR answered as a command of its own ("226 Since
// you see this ABOR must've succeeded"); or, now and then in plain FTP, that 150 and
// no answer to ABOR at all. Over TLS it has answered the second way every time.
class PureFtpdAbort : public RealTransferCut {
protected:
    // pure-ftpd's log (-1 -d -d) of this session: the lines of its process from the
    // big download on.
    std::string ServerLog() const {
        const std::string port = GetParam().Account.Port;
        std::ifstream in(Env(port.substr(0, port.rfind("_PORT")) + "_LOG").value_or(""));
        std::string session, out;
        bool from = false;
        for (std::string line; std::getline(in, line);) {
            const std::size_t tag = line.find("pure-ftpd[");
            if (tag == std::string::npos) continue;
            // "pure-ftpd[1234]:": the CWD of the login names the session, the last such
            // one this test's (a test run again logs in to the same directory).
            if (line.find("Command [cwd] [" + remoteDir_ + "]") != std::string::npos) {
                session = line.substr(tag, line.find("]:", tag) + 2 - tag);
                out.clear();
                from = false;
            }
            if (session.empty() || line.compare(tag, session.size(), session) != 0) continue;
            from = from || line.find("Command [retr] [big.bin]") != std::string::npos;
            if (from) out += line + "\n";
        }
        return out.empty() ? "(nothing of this session in pure-ftpd's log)\n" : out;
    }
};

TEST_P(PureFtpdAbort, AbortThenTheNextDownloadAtOnce) {
    const std::string next = RandomBytes(100 * 1024 + 3, 5);
    PutOnServer("next.bin", next);
    StartBigDownload();
    const std::size_t received = session_->Log.Received.size();
    // Well below the engine's 15 s wait for an abort's replies, so that a wait for a
    // reply that never comes shows here as the replies that did.
    const bool ended = session_->Run([&] { Ftp().Abort(); }, "FileReceived", 5000);
    const std::string replies = session_->Log.Received.substr(received);
    ASSERT_TRUE(ended) << "no end of the aborted download within 5 s; events "
                       << ::testing::PrintToString(session_->Since) << "\nreplies since ABOR:\n"
                       << replies << "pure-ftpd's log:\n"
                       << ServerLog();
    EXPECT_FALSE(Ftp().Success());
    const std::vector<std::string> expected = {"ready", "FileReceived"};
    EXPECT_TRUE(std::search(session_->Since.begin(), session_->Since.end(), expected.begin(),
                            expected.end()) != session_->Since.end())
        << ::testing::PrintToString(session_->Since);

    // At once: a late reply to the aborted download must not end this one.
    Ftp().RemoteFile = "next.bin";
    Ftp().LocalFile = (localDir_ / "next.bin").string();
    ASSERT_TRUE(session_->Run([&] { Ftp().Retrieve(false); }, "FileReceived", 10000))
        << ::testing::PrintToString(session_->Since) << "\nreplies since ABOR:\n"
        << session_->Log.Received.substr(received) << "pure-ftpd's log:\n"
        << ServerLog();
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Since) << "\n"
                                 << ServerLog();
    EXPECT_EQ(ReadFile(localDir_ / "next.bin"), next);
    EXPECT_TRUE(Ftp().Connected);
    for (const std::string& line : session_->Log.Lines)
        EXPECT_TRUE(line.rfind("error", 0) != 0 && line != "quit") << line;
}

TEST_P(RealTransfer, AbortMidUploadThenTheNextCommandsAtOnce) {
    const std::string big = Mebibytes(8);
    WriteFile(localDir_ / "big.bin", big);
    PutOnServer("small.bin", "small");
    // Stop is pressed while the upload sends, as a click between two blocks would.
    FtpEventLog::InfoHandler report = Ftp().OnFtpInfo;
    Ftp().OnFtpInfo = [&](TOrcaSocket* sender, FtpInfo info, const std::string& addinfo) {
        report(sender, info, addinfo);
        const auto quarter = static_cast<std::int64_t>(big.size() / 4);
        if (info == ftpiProgress && Ftp().BytesTransferred >= quarter) Ftp().Abort();
    };
    ASSERT_TRUE(Upload("big.bin", "big.bin")) << ::testing::PrintToString(session_->Since);
    Ftp().OnFtpInfo = report;
    EXPECT_FALSE(Ftp().Success());
    EXPECT_TRUE(session_->Log.Has("sent ABOR"));
    ASSERT_TRUE(Download("small.bin", "small.bin")) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Since);
    EXPECT_EQ(ReadFile(localDir_ / "small.bin"), "small");
    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    EXPECT_FALSE(HasError()) << ::testing::PrintToString(session_->Since);
}

TEST_P(RealTransfer, RawCommandsAfterAListingGetTheirOwnReplies) {
    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    std::size_t before = session_->Log.Lines.size();
    Ftp().SendCommand("NOOP");
    Ftp().SendCommand("XYZZY"); // refused by every server
    ASSERT_TRUE(session_->Run([this] { Ftp().MakeDirectory("made"); }, "DirectoryCreated"));
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Log.Lines);
    EXPECT_TRUE(fs::is_directory(serverDir_ / "made"));
    EXPECT_EQ(std::count(session_->Log.Lines.begin() + static_cast<std::ptrdiff_t>(before),
                         session_->Log.Lines.end(), "ready"),
              1);
    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    EXPECT_TRUE(Ftp().Connected);
}

TEST_P(RealTransferCut, ALoneFailureReplyEndsTheDownloadAndTheSessionGoesOn) {
    StartBigDownload();
    // The server sees its data connection reset and answers with one 426.
    ASSERT_TRUE(session_->Run([&] { Ftp().ResetDataConnection(); }, "FileReceived"))
        << ::testing::PrintToString(session_->Since);
    EXPECT_FALSE(Ftp().Success());
    EXPECT_TRUE(session_->Log.Has("info CommandFailed"));
    EXPECT_FALSE(fs::exists(localDir_ / "big.bin"));
    ASSERT_TRUE(Download("small.bin", "small.bin")) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success());
    EXPECT_EQ(ReadFile(localDir_ / "small.bin"), "small");
}

// One file in four pieces over four connections at once, each written at its place in
// the one file: the file is whole again, byte for byte, as lftp's pget does it.
TEST_P(RealTransfer, AFileInPiecesOverFourConnectionsIsWholeAgain) {
    const std::string content = RandomBytes(4 * 1024 * 1024 + 123, 71);
    PutOnServer("big.bin", content);
    std::vector<std::unique_ptr<RealSession>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(std::make_unique<RealSession>(GetParam().Account));
        RealSession& other = *others.back();
        other.Ftp.Passive = GetParam().Passive;
        other.Ftp.InitialDirectory = remoteDir_;
        ASSERT_TRUE(other.Run([&] { other.Ftp.Connect(); }, "LoggedIn"))
            << ::testing::PrintToString(other.Log.Lines);
    }
    std::vector<RealSession*> sessions = {session_.get()};
    for (const auto& other : others)
        sessions.push_back(other.get());
    const std::int64_t size = static_cast<std::int64_t>(content.size());
    const std::int64_t piece = (size + 3) / 4;
    const std::string whole = (localDir_ / "big.bin.filepart").string();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        TOrcaFtp& ftp = sessions[i]->Ftp;
        ftp.RemoteFile = "big.bin";
        ftp.LocalFile = whole;
        const std::int64_t offset = piece * static_cast<std::int64_t>(i);
        ftp.RetrieveSegment(offset, std::min(piece, size - offset));
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(sessions.begin(), sessions.end(), [](RealSession* one) {
                return one->Log.Has("FileReceived") || one->Log.Has("quit");
            });
        },
        kRealServerWaitMs));
    for (RealSession* one : sessions) {
        EXPECT_TRUE(one->Log.Has("FileReceived")) << ::testing::PrintToString(one->Log.Lines);
        EXPECT_TRUE(one->Ftp.Success()) << ::testing::PrintToString(one->Log.Lines);
        EXPECT_TRUE(one->Ftp.Connected);
    }
    EXPECT_TRUE(ReadFile(whole) == content) << "the pieces do not make the file";
    for (const auto& other : others)
        if (other->Ftp.Connected) other->Run([&] { other->Ftp.Quit(); }, "quit");
}

// A name with a 0xFF byte goes out as it stands (no Telnet doubling): vsftpd keeps
// it, so the file is made, listed, fetched and deleted by that one name.
TEST_P(RealTransfer, ANameWithAByteFFWorksOnVsftpd) {
    if (!IsVsftpd()) GTEST_SKIP() << "pyftpdlib decodes names as UTF-8";
    const std::string name = "caf\xFF.bin";
    WriteFile(localDir_ / "local.bin", "ff content");
    ASSERT_TRUE(Upload("local.bin", name));
    EXPECT_TRUE(Ftp().Success());
    EXPECT_EQ(ReadFile(serverDir_ / name), "ff content");
    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    EXPECT_NE(std::find(Ftp().ListingFiles.begin(), Ftp().ListingFiles.end(), name),
              Ftp().ListingFiles.end())
        << ::testing::PrintToString(Ftp().ListingFiles);
    ASSERT_TRUE(Download(name, "back.bin"));
    EXPECT_EQ(ReadFile(localDir_ / "back.bin"), "ff content");
    ASSERT_TRUE(session_->Run([&] { Ftp().DeleteFile(name); }, "FileDeleted"));
    EXPECT_TRUE(Ftp().Success());
    EXPECT_FALSE(fs::exists(serverDir_ / name));
}

INSTANTIATE_TEST_SUITE_P(Integration, RealTransfer, ::testing::ValuesIn(TransferVariants()),
                         VariantName);
INSTANTIATE_TEST_SUITE_P(Integration, RealTransferCut, ::testing::ValuesIn(TransferVariants()),
                         VariantName);
INSTANTIATE_TEST_SUITE_P(Integration, PureFtpdAbort, ::testing::ValuesIn(PureFtpdVariants()),
                         VariantName);
// Everything again over IPv6, on ::1.
INSTANTIATE_TEST_SUITE_P(Ipv6, RealTransfer, ::testing::ValuesIn(Ipv6TransferVariants()),
                         VariantName);
INSTANTIATE_TEST_SUITE_P(Ipv6, RealTransferCut, ::testing::ValuesIn(Ipv6TransferVariants()),
                         VariantName);
// Everything again over TLS: explicit on vsftpd and pyftpdlib, implicit on vsftpd.
INSTANTIATE_TEST_SUITE_P(Encrypted, RealTransfer, ::testing::ValuesIn(TlsTransferVariants()),
                         VariantName);
INSTANTIATE_TEST_SUITE_P(Encrypted, RealTransferCut, ::testing::ValuesIn(TlsTransferVariants()),
                         VariantName);

} // namespace
} // namespace tern::test
