#pragma once
// The real window connected to a named account of pyftpdlib or vsftpd, in active or
// passive mode, inside a fresh directory of the server's disk made for the test.

#include "tests/integration/transfer_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/ui/connected_window.h"

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace tern::test {

class RealServerWindow : public ConnectedWindow,
                         public ::testing::WithParamInterface<TransferVariant> {
protected:
    void SetUp() override {
        ConnectedWindow::SetUp();
        const ServerAccount& account = GetParam().Account;
        REQUIRE_SERVER(account);
        turn_.emplace();
        ASSERT_TRUE(local_.isValid());
        const std::string name = DirectoryPrefix() + account.Label + "-" + std::to_string(getpid());
        top_ = std::filesystem::path(*Env(account.Home)) / name;
        std::filesystem::remove_all(top_);
        std::filesystem::create_directories(top_);
        Fill();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top_))
            HandOver(account, entry.path());
        HandOver(account, top_);
        // vsftpd shows a named user the real file system; pyftpdlib shows the home as "/".
        remoteTop_ = account.Label == "vsftpd_named" ? top_.string() : "/" + name;
        Start({RealBookmark(account, GetParam().Passive, remoteTop_) +
               "LocalDir=" + local_.path().toStdString() + ";"});
        dialogs_.Answers = {{"Enter password", QString::fromStdString(Resolve(account.Password))}};
        DoubleClick("Real");
        ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    }
    void TearDown() override {
        ConnectedWindow::TearDown();
        std::error_code ignored;
        if (!top_.empty()) std::filesystem::remove_all(top_, ignored);
    }

    // What a test puts into its directory before the window connects.
    virtual void Fill() {}
    virtual std::string DirectoryPrefix() const = 0;

    // The local pane's directory, a fresh one, and a name in it.
    std::filesystem::path Local() const { return local_.path().toStdString(); }
    std::filesystem::path Local(const std::string& name) const { return Local() / name; }

    // The transfer is over: nothing runs, nothing waits, no progress window.
    bool Finished(int ms = kRealServerWaitMs) {
        return WaitFor(
            [this] {
                return !form_->WindowBusy && !form_->Ftp1.Busy && form_->Progress.isNull() &&
                       platform::ui::ScreenCursor() == platform::ui::CursorShape::Default;
            },
            ms);
    }

    void PutOnServer(const std::string& name, const std::string& bytes) {
        WriteFile(top_ / name, bytes);
        HandOver(GetParam().Account, top_ / name);
    }

    std::optional<RealServerTurn> turn_;
    QTemporaryDir local_;
    std::filesystem::path top_;
    std::string remoteTop_;
};

inline std::string VariantName(const ::testing::TestParamInfo<TransferVariant>& info) {
    return info.param.Account.Label + (info.param.Passive ? "_passive" : "_active");
}

} // namespace tern::test
