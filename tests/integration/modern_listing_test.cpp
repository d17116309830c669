// ModernListings on the real servers: pyftpdlib lists by MLSD, vsftpd (no MLST in its
// FEAT) by LIST, and either way every name comes back exactly as stored, so that it
// downloads by the name listed.

#include "tests/integration/transfer_fixture.h"

#include <algorithm>

namespace tern::test {
namespace {

class ModernListing : public RealTransfer {
protected:
    // The fixture logs in without ModernListings; FEAT belongs to the login.
    void SetUp() override {
        RealTransfer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(session_->Run([this] { Ftp().Quit(); }, "quit"));
        Ftp().ModernListings = true;
        ASSERT_TRUE(session_->Run([this] { Ftp().Connect(); }, "LoggedIn"))
            << ::testing::PrintToString(session_->Log.Lines);
    }
};

TEST_P(ModernListing, NamesWithBlanksSemicolonsAndUtf8DownloadByTheirListedName) {
    const std::vector<std::string> names = {" lead", "trail ", "semi;colon", "caf\xC3\xA9"};
    for (std::size_t i = 0; i < names.size(); ++i)
        PutOnServer(names[i], names[i] + std::string(i + 1, '#'));

    ASSERT_TRUE(session_->Run([this] { Ftp().ListDirectory(); }, "ListingDone"));
    EXPECT_FALSE(HasError()) << ::testing::PrintToString(session_->Since);
    EXPECT_EQ(Ftp().ListingIsMlsd, !IsVsftpd());
    EXPECT_EQ(Ftp().HasFeature("MLST"), !IsVsftpd());
    std::vector<std::string> listed = Ftp().ListingFiles;
    std::vector<std::string> expected = names;
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected) << ::testing::PrintToString(Ftp().ListingLines);

    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(listed[i]);
        const std::string local = "local" + std::to_string(i);
        ASSERT_TRUE(Download(listed[i], local)) << ::testing::PrintToString(session_->Since);
        const auto at = std::find(names.begin(), names.end(), listed[i]) - names.begin();
        EXPECT_EQ(ReadFile(localDir_ / local),
                  listed[i] + std::string(static_cast<std::size_t>(at) + 1, '#'));
    }
}

INSTANTIATE_TEST_SUITE_P(Integration, ModernListing, ::testing::ValuesIn(TransferVariants()),
                         VariantName);
// FEAT after AUTH TLS, PBSZ, PROT and USER; MLSD's data connection encrypted.
INSTANTIATE_TEST_SUITE_P(Encrypted, ModernListing, ::testing::ValuesIn(TlsTransferVariants()),
                         VariantName);

} // namespace
} // namespace tern::test
