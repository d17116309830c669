// Files above 4 GiB, made sparse so that only their tails take disk space: every
// size, offset and count must be 64 bits wide on the way.

#include "tests/integration/transfer_fixture.h"

#include <fcntl.h>
#include <unistd.h>

namespace tern::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kLargeSize = 4831838208; // 4.5 GiB
constexpr std::int64_t kTailSize = 1 << 20;

// A sparse file of `size` bytes whose last `tail.size()` bytes are `tail`.
void WriteSparse(const fs::path& path, std::int64_t size, const std::string& tail) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<std::int64_t>(tail.size())),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

std::string ReadTail(const fs::path& path, std::int64_t length) {
    std::string tail(static_cast<std::size_t>(length), '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    ssize_t n = ::pread(fd, tail.data(), tail.size(),
                        static_cast<std::int64_t>(fs::file_size(path)) - length);
    ::close(fd);
    tail.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return tail;
}

class LargeTransfer : public RealTransfer {};

TEST_P(LargeTransfer, ResumesBeyondFourGibibytesBothWays) {
    const std::string tail = RandomBytes(kTailSize, 7);
    WriteSparse(serverDir_ / "large.bin", kLargeSize, tail);
    HandOver(GetParam().Account, serverDir_ / "large.bin");
    // What an interrupted download of it left: everything but the tail.
    WriteSparse(localDir_ / "large.bin", kLargeSize - kTailSize, std::string(16, '\0'));

    ASSERT_TRUE(Download("large.bin", "large.bin", true))
        << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Since);
    const std::int64_t offset = kLargeSize - kTailSize - TOrcaFtp::kRestartMargin;
    EXPECT_TRUE(session_->Log.Has("sent REST " + std::to_string(offset)));
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(localDir_ / "large.bin")), kLargeSize);
    EXPECT_EQ(ReadTail(localDir_ / "large.bin", kTailSize), tail);
    EXPECT_EQ(Ftp().BytesTransferred, kLargeSize - offset);

    // And the other way: the server holds all but the tail of the local file.
    WriteSparse(serverDir_ / "up.bin", kLargeSize - kTailSize, std::string(16, '\0'));
    HandOver(GetParam().Account, serverDir_ / "up.bin");
    Ftp().RemoteFileSize = kLargeSize - kTailSize;
    ASSERT_TRUE(Upload("large.bin", "up.bin", true)) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(session_->Log.Has("info Size " + std::to_string(kLargeSize)));
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(serverDir_ / "up.bin")), kLargeSize);
    EXPECT_EQ(ReadTail(serverDir_ / "up.bin", kTailSize), tail);
}

TEST_P(LargeTransfer, WholeDownloadCountsPastFourGibibytes) {
    // One server and mode is enough to move 4.5 GiB; the others resume above.
    if (GetParam().Account.Label != "vsftpd_named" || !GetParam().Passive)
        GTEST_SKIP() << "moved in full only from vsftpd in passive mode";
    const std::string tail = RandomBytes(kTailSize, 8);
    WriteSparse(serverDir_ / "large.bin", kLargeSize, tail);
    HandOver(GetParam().Account, serverDir_ / "large.bin");
    ASSERT_TRUE(session_->Run(
        [&] {
            Ftp().RemoteFile = "large.bin";
            Ftp().LocalFile = (localDir_ / "large.bin").string();
            Ftp().Retrieve(false);
        },
        "FileReceived", 500000));
    EXPECT_TRUE(Ftp().Success()) << ::testing::PrintToString(session_->Since);
    EXPECT_TRUE(session_->Log.Has("info Size " + std::to_string(kLargeSize)));
    EXPECT_EQ(Ftp().BytesTransferred, kLargeSize);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(localDir_ / "large.bin")), kLargeSize);
    EXPECT_EQ(ReadTail(localDir_ / "large.bin", kTailSize), tail);
}

INSTANTIATE_TEST_SUITE_P(Integration, LargeTransfer, ::testing::ValuesIn(TransferVariants()),
                         [](const auto& info) {
                             return info.param.Account.Label +
                                    (info.param.Passive ? "_passive" : "_active");
                         });

} // namespace
} // namespace tern::test
