// A locked Secret Service: gnome-keyring-daemon on the private bus the test command names
// in TERN_LOCKED_KEYRING_BUS, locked here and never unlocked (no prompt can be answered
// without a desktop).

#include "tests/unit/keyring_fixture.h"

#include <QProcess>

namespace {

using tern::test::kKeyringWaitMs;
using tern::test::OwnHost;
using tern::test::WaitFor;

using LockedKeyring = tern::test::SavedPasswordsFixture;

TEST_F(LockedKeyring, AsksForItsPasswordsAndTakesNoNewOnes) {
    USE_KEYRING_BUS("TERN_LOCKED_KEYRING_BUS");
    KeyringPasswords keyring;
    TServerBookmark stored = Named(OwnHost("locked"), "");
    stored.SealedPassword = std::string(kKeyringPasswordMarker);
    std::optional<KeyringOutcome> written;
    // Refused where an earlier run has locked it already: the read below asks either way.
    keyring.Write(SavedPasswords::KeyFor(BookmarkDestination(stored)), "in-the-keyring",
                  [&](KeyringOutcome outcome) { written = outcome; });
    ASSERT_TRUE(WaitFor([&] { return written.has_value(); }, kKeyringWaitMs));
    ASSERT_EQ(QProcess::execute("dbus-send",
                                {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                 "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                                 "array:objpath:/org/freedesktop/secrets/collection/login"}),
              0);

    servers_ = {stored, Named(OwnHost("new"), "typed")};
    Open(&keyring);
    EXPECT_EQ(PasswordOf(servers_[0]), std::nullopt);
    Save();
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::count(log_.begin(), log_.end(),
                              "The desktop keyring did not take a password: it stays encrypted "
                              "in the server list") == 1;
        },
        kKeyringWaitMs));
    const std::vector<TServerBookmark> reread = Reread();
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_TRUE(HoldsKeyringPassword(reread[0]));
    EXPECT_EQ(reread[1].Password, "typed");
}

} // namespace
