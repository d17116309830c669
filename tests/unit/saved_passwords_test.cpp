// Where saved passwords live, with a keyring of the test's own that answers as told, and
// with no keyring service at all; the marker the list holds for a keyring password.

#include "tests/unit/keyring_fixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>
#include <map>

namespace {

using tern::test::SavedPasswordsFixture;
using tern::test::WaitFor;
using Store = SavedPasswords::Store;

constexpr const char* kNoServiceLine =
    "No desktop keyring (Secret Service) runs on the session bus, and none is started";

// Answers from the event loop, as the real one does, with the outcomes it is told.
class FakeKeyring final : public PasswordKeyring {
public:
    KeyringOutcome ProbeAs = KeyringOutcome::Missing;
    // Empty means the fake behaves by its Entries: a read finds or misses the key, a write
    // succeeds.
    std::optional<KeyringOutcome> ReadAs, WriteAs;
    std::map<std::string, std::string> Entries;

    // The outcome is settled at the call and handed over later, so a change to ReadAs or Entries
    // in between does not alter an answer under way.
    void Read(const std::string& key, ReadDone done) override {
        // A key without a user is the probe. A bookmark's own key does not look like this, since
        // an empty user becomes anonymous.
        const bool probe = key.starts_with("ftp://@");
        auto entry = Entries.find(key);
        KeyringOutcome outcome =
            entry != Entries.end() ? KeyringOutcome::Done : KeyringOutcome::Missing;
        outcome = probe ? ProbeAs : ReadAs.value_or(outcome);
        // A probe told Done may have no entry behind it, and the end iterator must not be read;
        // the password is then empty.
        const std::string password =
            outcome == KeyringOutcome::Done && entry != Entries.end() ? entry->second : "";
        Later([done, outcome, password] { done(outcome, password); });
    }
    void Write(const std::string& key, const std::string& password, Done done) override {
        const KeyringOutcome outcome = WriteAs.value_or(KeyringOutcome::Done);
        // The entry is there at once, before the answer, and a write told to fail leaves Entries
        // as they were.
        if (outcome == KeyringOutcome::Done) Entries[key] = password;
        Later([done, outcome] { done(outcome); });
    }
    // Takes effect at once, so a test can look into Entries straight after Removed() without
    // waiting. A missing key also answers Done.
    void Remove(const std::string& key, Done done) override {
        Entries.erase(key);
        Later([done] { done(KeyringOutcome::Done); });
    }

private:
    // With context_ as receiver, Qt drops an answer still due when the fake is destroyed.
    void Later(std::function<void()> answer) { QTimer::singleShot(0, &context_, answer); }
    QObject context_;
};

class SavedPasswordsTest : public SavedPasswordsFixture {
protected:
    FakeKeyring keyring_;

    // Saves the list and waits until every password in memory is in the keyring.
    void SaveIntoKeyring() {
        Save();
        ASSERT_TRUE(WaitFor(
            [&] {
                // A password leaves memory once the keyring holds it, so empty fields throughout
                // the list mean the hand-over is finished.
                return std::all_of(servers_.begin(), servers_.end(),
                                   [](const auto& b) { return b.Password.empty(); });
            },
            tern::test::kKeyringWaitMs));
    }
};

TEST(KeyringMarker, IsASealedValueThatOpensUnderNoKeyAndReadsBackAsItself) {
    EXPECT_TRUE(IsProtectedPassword(kKeyringPasswordMarker));
    // Plain passwords are cut to kPasswordMax on reading, so none that is read can equal the
    // marker.
    EXPECT_GT(kKeyringPasswordMarker.size(), TServerBookmark::kPasswordMax);
    std::string problem;
    QTemporaryDir dir;
    const std::optional<PasswordKey> key =
        ObtainPasswordKey(dir.path().toStdString() + "/password.key", problem);
    ASSERT_TRUE(key) << problem;
    const PasswordBinding binding = {"h", 21, "u", EncryptionChoice::Plain};
    EXPECT_FALSE(OpenPassword(kKeyringPasswordMarker, binding, *key));
    EXPECT_FALSE(OpenOlderPassword(kKeyringPasswordMarker, binding, *key));

    // Pairs stand in the order FormatServerLine writes them, because the result is compared with
    // this same text at the end.
    const std::string line =
        "Name=a;Server=h;Port=21;Password=" + std::string(kKeyringPasswordMarker) +
        ";User=u;Anonymous=0;SavePassword=1;EMail=e;Pasv=0;";
    TServerBookmark bookmark;
    ASSERT_TRUE(ParseServerLine(line, bookmark, &*key));
    EXPECT_EQ(bookmark.Password, "");
    EXPECT_TRUE(HoldsKeyringPassword(bookmark));
    std::string written;
    ASSERT_TRUE(FormatServerLine(bookmark, written, &*key));
    EXPECT_EQ(written, line);
}

TEST(KeyringKeys, NameEachDestinationOnce) {
    auto key = [](const char* server, std::int32_t port, const char* user) {
        TServerBookmark bookmark = InitServer();
        bookmark.Server = server;
        bookmark.Port = port;
        bookmark.User = user;
        return SavedPasswords::KeyFor(BookmarkDestination(bookmark));
    };
    EXPECT_EQ(key("ftp.example.com", 2121, "tern"), "ftp://tern@ftp.example.com:2121");
    EXPECT_NE(key("c", 21, "a@b"), key("b@c", 21, "a"));
    EXPECT_NE(key("h:1", 2, "u"), key("h", 12, "u"));
    // As the list reads them back: port 0 is 21, no user is anonymous.
    EXPECT_EQ(key("h", 0, ""), key("h", 21, "anonymous"));
}

TEST_F(SavedPasswordsTest, TheStoreInUseIsSaidOnceAPasswordIsSaved) {
    struct Row {
        const char* Label;
        KeyringOutcome Probe;
        Store Expected;
        bool NoServiceSaid = false;
    };
    // Missing and Done both prove that a keyring answers, which is what counts; the other three
    // outcomes fall back to sealing in the list.
    const Row rows[] = {
        {"entry_missing", KeyringOutcome::Missing, Store::Keyring},
        {"entry_found", KeyringOutcome::Done, Store::Keyring},
        {"no_service", KeyringOutcome::Unavailable, Store::Sealed, true},
        {"refused", KeyringOutcome::Refused, Store::Sealed},
        {"timed_out", KeyringOutcome::TimedOut, Store::Sealed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        servers_ = {InitServer()};
        log_.clear();
        // Set before Open(), because InUse() is asked right after it and depends on this answer.
        keyring_.ProbeAs = row.Probe;
        Open(&keyring_);
        EXPECT_EQ(passwords_->InUse(), row.Expected);
        EXPECT_TRUE(log_.empty()) << "said with no password saved";
        servers_.push_back(Named("h", "pw"));
        Save();
        Save();
        std::vector<std::string> said = {row.Expected == Store::Keyring
                                             ? "Passwords are kept in the desktop keyring"
                                             : "Passwords are kept encrypted in the server list"};
        if (row.NoServiceSaid) said.push_back(kNoServiceLine);
        EXPECT_EQ(log_, said);
        // The next row's store replaces this one: nothing of it may still be under way.
        if (row.Expected == Store::Keyring) {
            ASSERT_TRUE(WaitFor([&] { return HoldsKeyringPassword(servers_.back()); },
                                tern::test::kKeyringWaitMs));
        }
    }
}

TEST_F(SavedPasswordsTest, AKeyringPasswordThatCannotBeReadIsAskedForAndKept) {
    const KeyringOutcome outcomes[] = {KeyringOutcome::Missing, KeyringOutcome::Refused,
                                       KeyringOutcome::Unavailable, KeyringOutcome::TimedOut};
    servers_ = {Named("h", "pw")};
    Open(&keyring_);
    // From here on the list holds the marker, and "pw" is left just in the fake's Entries.
    SaveIntoKeyring();
    for (KeyringOutcome outcome : outcomes) {
        SCOPED_TRACE(static_cast<int>(outcome));
        keyring_.ReadAs = outcome;
        EXPECT_EQ(PasswordOf(servers_[0]), std::nullopt);
        // Saving after a failed read must write the marker again. Writing the empty password
        // instead would lose the link to the entry.
        Save();
        ASSERT_EQ(Reread().size(), 1u);
        EXPECT_TRUE(HoldsKeyringPassword(Reread()[0]));
    }
    keyring_.ReadAs.reset();
    EXPECT_EQ(PasswordOf(servers_[0]), "pw");
}

TEST_F(SavedPasswordsTest, APasswordTheKeyringDoesNotTakeStaysSealedInTheList) {
    keyring_.WriteAs = KeyringOutcome::Refused;
    servers_ = {Named("h", "pw")};
    Open(&keyring_);
    Save();
    // Two lines: which store is in use, then the failed write. The wait is needed because the
    // answer comes from the event loop.
    ASSERT_TRUE(WaitFor([&] { return log_.size() == 2; }, tern::test::kKeyringWaitMs));
    EXPECT_EQ(log_.back(),
              "The desktop keyring did not take a password: it stays encrypted in the server list");
    EXPECT_EQ(servers_[0].Password, "pw");
    const std::vector<TServerBookmark> reread = Reread();
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].Password, "pw");
}

TEST_F(SavedPasswordsTest, AnEntrySharedByTwoBookmarksGoesWithTheLastOfThem) {
    TServerBookmark twin = Named("h", "pw");
    twin.Name = "twin";
    servers_ = {Named("h", "pw"), twin, Named("other", "pw2")};
    Open(&keyring_);
    SaveIntoKeyring();
    // Three bookmarks, two entries: the twin has the same host, port and user, and the name is not
    // part of the key.
    ASSERT_EQ(keyring_.Entries.size(), 2u);
    const std::string key = SavedPasswords::KeyFor(BookmarkDestination(servers_[0]));

    TServerBookmark gone = servers_[0];
    servers_.erase(servers_.begin());
    // Called after the bookmark has left the list, so that what remains in servers_ shows whether
    // another one still uses the entry.
    passwords_->Removed(gone);
    Save();
    EXPECT_TRUE(keyring_.Entries.count(key));
    gone = servers_[0];
    servers_.erase(servers_.begin());
    passwords_->Removed(gone);
    EXPECT_FALSE(keyring_.Entries.count(key));
    EXPECT_EQ(keyring_.Entries.size(), 1u);
}

// No session bus, and a bus with no Secret Service on it though the bus could start
// gnome-keyring's (its activation file is installed): starting one is what pops up the
// keyring's own "choose a password" prompt on a bare X session.
TEST_F(SavedPasswordsTest, WithoutARunningSecretServicePasswordsStaySealedAndNoneIsStarted) {
    const char* bare = std::getenv("TERN_BARE_BUS");
    // An empty or unset variable leaves just the address without a bus to test, unless the
    // environment demands the keyrings; then it is a failure.
    if ((bare == nullptr || *bare == '\0') && std::getenv("TERN_REQUIRE_KEYRING") != nullptr)
        FAIL() << "TERN_BARE_BUS is not set although the keyrings should be up";
    // This program's other tests never reach a bus, so nothing has connected before.
    const std::vector<std::string> buses = {"unix:path=/nonexistent/ftptern-test-bus",
                                            bare != nullptr ? bare : ""};
    for (const std::string& address : buses) {
        if (address.empty()) continue;
        SCOPED_TRACE(address);
        // Must be set before the keyring connects, since the session bus address is read from the
        // environment.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(address));
        log_.clear();
        KeyringPasswords keyring;
        // Stands for a bookmark saved earlier where a keyring ran: no password in memory, the
        // marker as sealed value.
        TServerBookmark inKeyring = Named("k", "");
        inKeyring.SealedPassword = std::string(kKeyringPasswordMarker);
        servers_ = {Named("h", "pw"), inKeyring};
        Open(&keyring);
        EXPECT_EQ(passwords_->InUse(), Store::Sealed);
        Save();
        EXPECT_EQ(servers_[0].Password, "pw");
        const std::vector<TServerBookmark> reread = Reread();
        ASSERT_EQ(reread.size(), 2u);
        EXPECT_EQ(reread[0].Password, "pw");
        EXPECT_TRUE(HoldsKeyringPassword(reread[1]));
        EXPECT_EQ(PasswordOf(reread[1]), std::nullopt);
        passwords_->Removed(inKeyring);
        // Exactly three lines after a save, a read and a removal: neither the read nor the removal
        // repeats one.
        EXPECT_EQ(log_, (std::vector<std::string>{
                            "Passwords are kept encrypted in the server list", kNoServiceLine,
                            "The saved password is in a desktop keyring, and none answers here"}));

        // A connection name of its own, so that closing it does not touch another connection. The
        // inner block lets go of the connection object before the connection is closed.
        const QString check = QStringLiteral("secret-service-owner");
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QString::fromStdString(address), check);
            // The bare bus is there to ask; no bus at all has nothing to start on.
            if (&address == &buses.back()) {
                EXPECT_TRUE(bus.isConnected());
                // Asked last, after saving, reading and removing have had their chance to start a
                // service.
                EXPECT_FALSE(bus.interface()->isServiceRegistered("org.freedesktop.secrets"));
            }
        }
        QDBusConnection::disconnectFromBus(check);
    }
}

} // namespace
