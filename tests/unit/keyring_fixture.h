#pragma once
// The saved passwords of a list as the window keeps them: the bookmarks, a server file
// in a temporary directory saved the window's way (file first, then ListSaved), and the
// keyring tests' sessions: a bus named by the test command, or none.

#include "app/keyring_passwords.h"
#include "app/saved_passwords.h"
#include "app/server_store.h"
#include "tests/support/event_wait.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tern::test {

inline constexpr int kKeyringWaitMs = 15000;

// Points this process at the bus in variable; fails when the test command said the
// keyrings are up and it is not set, skips otherwise.
#define USE_KEYRING_BUS(variable)                                                                  \
    do {                                                                                           \
        const char* bus = std::getenv(variable);                                                   \
        if (bus == nullptr || *bus == '\0') {                                                      \
            if (std::getenv("TERN_REQUIRE_KEYRING") != nullptr)                                    \
                FAIL() << variable << " is not set although the keyrings should be up";            \
            GTEST_SKIP() << variable << " is not set: start tests/servers/start_keyring.sh";       \
        }                                                                                          \
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);                                                  \
    } while (false)

class SavedPasswordsFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A named bookmark with a saved password, at a host of this test's own.
    static TServerBookmark Named(const std::string& host, const std::string& password) {
        TServerBookmark bookmark = InitServer();
        bookmark.Name = host;
        bookmark.Server = host;
        bookmark.User = "tern";
        bookmark.Password = password;
        return bookmark;
    }

    void Open(PasswordKeyring* keyring) {
        passwords_ = std::make_unique<SavedPasswords>(servers_, keyring);
        passwords_->OnListChanged = [this] { Save(); };
        passwords_->OnLog = [this](const std::string& line) { log_.push_back(line); };
        passwords_->Start();
        ASSERT_TRUE(WaitFor([&] { return passwords_->InUse() != SavedPasswords::Store::Undecided; },
                            kKeyringWaitMs));
    }

    void Save() {
        ASSERT_TRUE(WriteServerFile(ListFile(), servers_, KeyFile()).Ok);
        passwords_->ListSaved();
    }

    // What a later start of the window reads.
    std::vector<TServerBookmark> Reread() const {
        ServerFileReadResult read = ReadServerFile(ListFile(), KeyFile());
        EXPECT_TRUE(read.Ok) << read.Problem;
        return read.Servers;
    }

    // The password the window would send for bookmark: in memory, or from the keyring.
    std::optional<std::string> PasswordOf(const TServerBookmark& bookmark) {
        if (!HoldsKeyringPassword(bookmark)) return bookmark.Password;
        bool answered = false;
        std::optional<std::string> password;
        passwords_->ReadPassword(bookmark, [&](std::optional<std::string> got) {
            answered = true;
            password = std::move(got);
        });
        EXPECT_FALSE(answered) << "answered from inside the call";
        EXPECT_TRUE(WaitFor([&] { return answered; }, kKeyringWaitMs));
        return password;
    }

    std::string ListFile() const { return dir_.path().toStdString() + "/ftplist.TXT"; }
    std::string KeyFile() const { return dir_.path().toStdString() + "/password.key"; }

    QTemporaryDir dir_;
    std::vector<TServerBookmark> servers_;
    std::vector<std::string> log_;
    std::unique_ptr<SavedPasswords> passwords_;
};

// A host name no other test shares, so that tests may run at once against one keyring.
inline std::string OwnHost(const char* label) {
    return std::string(label) + "-" + std::to_string(::getpid()) + ".test";
}

} // namespace tern::test
