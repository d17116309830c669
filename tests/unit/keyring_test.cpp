// Saved passwords in a real Secret Service: gnome-keyring-daemon, unlocked, on the
// private bus the test command names in TERN_KEYRING_BUS (tests/servers/start_keyring.sh).

#include "tests/unit/keyring_fixture.h"

namespace {

using tern::test::kKeyringWaitMs;
using tern::test::OwnHost;
using tern::test::WaitFor;

class Keyring : public tern::test::SavedPasswordsFixture {
protected:
    void SetUp() override {
        SavedPasswordsFixture::SetUp();
        USE_KEYRING_BUS("TERN_KEYRING_BUS");
    }

    // What the keyring itself holds for a bookmark's destination.
    std::pair<KeyringOutcome, std::string> Entry(const TServerBookmark& bookmark) {
        std::optional<std::pair<KeyringOutcome, std::string>> entry;
        keyring_.Read(SavedPasswords::KeyFor(BookmarkDestination(bookmark)),
                      [&](KeyringOutcome outcome, const std::string& password) {
                          entry.emplace(outcome, password);
                      });
        EXPECT_TRUE(WaitFor([&] { return entry.has_value(); }, kKeyringWaitMs));
        return entry.value_or(std::pair{KeyringOutcome::TimedOut, std::string()});
    }

    bool WaitForKeyringPassword() {
        return WaitFor([&] { return HoldsKeyringPassword(servers_.at(0)); }, kKeyringWaitMs);
    }

    KeyringPasswords keyring_;
};

using Found = std::pair<KeyringOutcome, std::string>;

// From a list of today's form, sealed, through a change of password and of host, to the
// bookmark's deletion; each step read back as a later start of the window would.
TEST_F(Keyring, SavesReadsChangesAndDeletesABookmarksPassword) {
    servers_ = {Named(OwnHost("save"), "first;secret")};
    ASSERT_TRUE(WriteServerFile(ListFile(), servers_, KeyFile()).Ok);
    servers_ = Reread();
    ASSERT_EQ(servers_.at(0).Password, "first;secret");

    Open(&keyring_);
    EXPECT_EQ(passwords_->InUse(), SavedPasswords::Store::Keyring);
    EXPECT_EQ(log_, std::vector<std::string>{"Passwords are kept in the desktop keyring"});
    Save();
    ASSERT_TRUE(WaitForKeyringPassword());
    EXPECT_EQ(Entry(servers_[0]), (Found{KeyringOutcome::Done, "first;secret"}));
    ASSERT_EQ(Reread().size(), 1u);
    EXPECT_TRUE(HoldsKeyringPassword(Reread()[0]));
    EXPECT_EQ(PasswordOf(Reread()[0]), "first;secret");

    TServerBookmark before = servers_[0];
    servers_[0].Password = "second";
    passwords_->Edited(before, servers_[0]);
    Save();
    ASSERT_TRUE(WaitForKeyringPassword());
    EXPECT_EQ(PasswordOf(Reread().at(0)), "second");

    before = servers_[0];
    servers_[0].Server = OwnHost("moved");
    servers_[0].Port = 2121;
    passwords_->Edited(before, servers_[0]);
    Save();
    ASSERT_TRUE(
        WaitFor([&] { return Entry(before).first == KeyringOutcome::Missing; }, kKeyringWaitMs));
    ASSERT_TRUE(WaitForKeyringPassword());
    EXPECT_EQ(PasswordOf(Reread().at(0)), "second");

    before = servers_[0];
    servers_.clear();
    passwords_->Removed(before);
    Save();
    ASSERT_TRUE(
        WaitFor([&] { return Entry(before).first == KeyringOutcome::Missing; }, kKeyringWaitMs));
}

} // namespace
