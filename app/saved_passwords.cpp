/*
 * Keeps the bookmarks' passwords in step with the desktop keyring. Start probes it and Decided
 * fixes the store; a ListSaved that came too early waits in saveWaiting_ until then. A password
 * goes from memory to the keyring, and the bookmark gives up its own copy once the write is
 * confirmed, which calls for another save through OnListChanged. ReadPassword fetches one back,
 * while Removed and Edited clear or move entries after servers_ has changed. The list may change
 * before an answer comes, so the callbacks look bookmarks up again by key.
 */
#include "app/saved_passwords.h"

#include <QByteArray>
#include <QTimer>
#include <algorithm>

namespace {

// A key no bookmark can have: its user would have to be empty.
constexpr const char* kProbeKey = "ftp://@probe";

bool SavesPassword(const TServerBookmark& bookmark) {
    return bookmark.SavePassword && (!bookmark.Password.empty() || HoldsKeyringPassword(bookmark));
}

std::string Encoded(const std::string& text) {
    return QByteArray::fromStdString(text).toPercentEncoding().toStdString();
}

std::string KeyOf(const TServerBookmark& bookmark) {
    return SavedPasswords::KeyFor(BookmarkDestination(bookmark));
}

} // namespace

SavedPasswords::SavedPasswords(std::vector<TServerBookmark>& servers, PasswordKeyring* keyring)
    : servers_(servers), keyring_(keyring) {}

std::string SavedPasswords::KeyFor(const BookmarkDestination& destination) {
    return "ftp://" + Encoded(destination.User) + "@" + Encoded(destination.Server) + ":" +
           std::to_string(destination.Port);
}

void SavedPasswords::Log(const std::string& line) {
    if (OnLog) OnLog(line);
}

void SavedPasswords::Start() {
    if (store_ != Store::Undecided) return;
    if (keyring_ == nullptr) {
        Decided(Store::Sealed);
        return;
    }
    // A missing entry is an answer too: the keyring is there, even a locked one.
    keyring_->Read(kProbeKey, [this](KeyringOutcome outcome, const std::string&) {
        const bool answers = outcome == KeyringOutcome::Done || outcome == KeyringOutcome::Missing;
        // Set before Decided, which may log the reason at once.
        noService_ = outcome == KeyringOutcome::Unavailable;
        Decided(answers ? Store::Keyring : Store::Sealed);
    });
}

void SavedPasswords::Decided(Store store) {
    store_ = store;
    if (std::any_of(servers_.begin(), servers_.end(), SavesPassword)) SayStoreOnce();
    if (std::exchange(saveWaiting_, false)) ListSaved();
}

void SavedPasswords::SayStoreOnce() {
    // The undecided test comes first, so that the flag is not used up before there is a store to
    // name.
    if (store_ == Store::Undecided || std::exchange(storeSaid_, true)) return;
    Log(store_ == Store::Keyring ? "Passwords are kept in the desktop keyring"
                                 : "Passwords are kept encrypted in the server list");
    if (store_ == Store::Sealed && noService_)
        Log("No desktop keyring (Secret Service) runs on the session bus, and none is started");
}

void SavedPasswords::ListSaved() {
    if (std::any_of(servers_.begin(), servers_.end(), SavesPassword)) SayStoreOnce();
    if (store_ == Store::Undecided) saveWaiting_ = true;
    if (store_ != Store::Keyring) return;
    for (const TServerBookmark& bookmark : servers_) {
        if (!bookmark.SavePassword || bookmark.Password.empty()) continue;
        // Copies, since the bookmark may be edited or gone by the time the write is answered.
        const std::string key = KeyOf(bookmark);
        const std::string password = bookmark.Password;
        auto writing = writing_.find(key);
        // Two bookmarks with the same key and password share one write; a different password
        // starts its own and replaces the entry.
        if (writing != writing_.end() && writing->second == password) continue;
        writing_[key] = password;
        keyring_->Write(key, password, [this, key, password](KeyringOutcome outcome) {
            auto writing = writing_.find(key);
            // If "a" was replaced by "b" during its write, the entry now says "b" and the answer
            // for "a" must leave it. A failed write clears its own entry too, so the next save
            // tries again.
            if (writing != writing_.end() && writing->second == password) writing_.erase(writing);
            if (outcome != KeyringOutcome::Done) {
                if (!std::exchange(refusalSaid_, true))
                    Log("The desktop keyring did not take a password: it stays encrypted in the "
                        "server list");
                return;
            }
            // Only bookmarks that still hold what was written: one changed meanwhile has
            // its own write to come.
            bool moved = false;
            for (TServerBookmark& held : servers_)
                if (held.SavePassword && held.Password == password && KeyOf(held) == key) {
                    // With the password cleared, the ListSaved after the next save skips this
                    // bookmark, which ends the round.
                    held.Password.clear();
                    held.SealedPassword = std::string(kKeyringPasswordMarker);
                    moved = true;
                }
            if (moved && OnListChanged) OnListChanged();
        });
    }
}

void SavedPasswords::ReadPassword(const TServerBookmark& bookmark,
                                  std::function<void(std::optional<std::string>)> done) {
    SayStoreOnce();
    ++reading_;
    auto answer = [this, done](std::optional<std::string> password) {
        // Counted down before done runs, so Reading no longer includes this request there.
        --reading_;
        done(std::move(password));
    };
    if (keyring_ == nullptr || store_ == Store::Sealed) {
        Log("The saved password is in a desktop keyring, and none answers here");
        // Posted so that done does not run inside ReadPassword; if context_ is destroyed first, it
        // does not run at all.
        QTimer::singleShot(0, &context_, [answer] { answer(std::nullopt); });
        return;
    }
    keyring_->Read(
        KeyOf(bookmark), [this, answer](KeyringOutcome outcome, const std::string& password) {
            if (outcome == KeyringOutcome::Done && !password.empty()) {
                answer(password);
                return;
            }
            Log(outcome == KeyringOutcome::TimedOut
                    ? "The desktop keyring did not answer in time: the password is asked for"
                    : "The desktop keyring did not give the saved password (locked, refused or "
                      "missing): it is asked for");
            answer(std::nullopt);
        });
}

// Bookmarks with the same destination share one entry, so it goes only when none of them relies on
// it. servers_ must already show the removal or the edit.
void SavedPasswords::ForgetIfUnused(const std::string& key) {
    if (keyring_ == nullptr || store_ == Store::Sealed) return;
    const bool used = std::any_of(servers_.begin(), servers_.end(), [&](const auto& bookmark) {
        return HoldsKeyringPassword(bookmark) && KeyOf(bookmark) == key;
    });
    if (used) return;
    keyring_->Remove(key, [this](KeyringOutcome outcome) {
        if (outcome != KeyringOutcome::Done)
            Log("The desktop keyring did not remove a password that is no longer used");
    });
}

void SavedPasswords::Removed(const TServerBookmark& bookmark) {
    if (HoldsKeyringPassword(bookmark)) ForgetIfUnused(KeyOf(bookmark));
}

void SavedPasswords::Edited(const TServerBookmark& before, const TServerBookmark& after) {
    if (!HoldsKeyringPassword(before)) return;
    const std::string oldKey = KeyOf(before);
    const std::string newKey = KeyOf(after);
    const bool retyped = after.SavePassword && !after.Password.empty();
    // The next save writes the new password over the old one.
    if (retyped && newKey == oldKey) return;
    if (!HoldsKeyringPassword(after) || newKey == oldKey || keyring_ == nullptr ||
        store_ == Store::Sealed) {
        // Nothing is moved here. With the same key and saving still on, the entry stays; with a
        // new key or saving turned off, it goes unless another bookmark uses it.
        if (newKey != oldKey || !after.SavePassword) ForgetIfUnused(oldKey);
        return;
    }
    // Another host, port or user with the same password: it follows the bookmark, held
    // in memory (and so sealed in the list) until the keyring has it under the new key.
    keyring_->Read(
        oldKey, [this, oldKey, newKey](KeyringOutcome outcome, const std::string& password) {
            if (outcome != KeyringOutcome::Done || password.empty()) {
                Log("The saved password could not be read from the desktop keyring to follow the "
                    "server's new address: it will be asked for");
                return;
            }
            // If the bookmark was removed or edited to yet another key meanwhile, no match is
            // found and the list is left as it is.
            bool followed = false;
            for (TServerBookmark& held : servers_)
                if (HoldsKeyringPassword(held) && KeyOf(held) == newKey) {
                    held.Password = password;
                    held.SealedPassword.clear();
                    followed = true;
                }
            if (followed && OnListChanged) OnListChanged();
            // Comes after the list was reported as changed, so the password is already back in
            // memory for its write under the new key when the old entry goes.
            ForgetIfUnused(oldKey);
        });
}
