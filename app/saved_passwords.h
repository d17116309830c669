#pragma once
// Where the bookmarks' saved passwords live: in the desktop keyring where one answers,
// keyed by host, port and user, with the list file holding kKeyringPasswordMarker; sealed
// in the list file (password_protection.h) where none does. A password moves into the
// keyring only once the keyring has it: until then the list keeps it sealed, so no move
// and no failure loses one. A keyring entry that cannot be read is asked for instead.

#include "app/password_keyring.h"
#include "app/server_store.h"

#include <QObject>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class SavedPasswords {
public:
    enum class Store { Undecided, Keyring, Sealed };

    // servers is the list the window shows and saves; keyring, when given, outlives this.
    SavedPasswords(std::vector<TServerBookmark>& servers, PasswordKeyring* keyring);

    // The list must be saved again: a password moved into the keyring or within it.
    std::function<void()> OnListChanged;
    std::function<void(const std::string& line)> OnLog;

    // Asks the keyring once whether it answers. Which store is in use is said once, as
    // soon as the list holds a saved password (and why, where no keyring service runs).
    void Start();
    Store InUse() const { return store_; }

    // After each save of the list: the passwords it holds in memory go to the keyring.
    void ListSaved();

    // The password of a bookmark for which HoldsKeyringPassword is true, from the keyring;
    // none when it cannot be had (no keyring, locked, refused, missing, too slow), and the
    // user is then asked. Always answers later, from the event loop.
    void ReadPassword(const TServerBookmark& bookmark,
                      std::function<void(std::optional<std::string>)> done);
    bool Reading() const { return reading_ > 0; }

    // The bookmark has left the list (which no longer holds it).
    void Removed(const TServerBookmark& bookmark);
    // The bookmark before was edited into after (already in the list).
    void Edited(const TServerBookmark& before, const TServerBookmark& after);

    // The keyring's key for a destination: "ftp://user@host:port", user and host
    // percent-encoded so that no two destinations share a key.
    static std::string KeyFor(const BookmarkDestination& destination);

private:
    void Decided(Store store);
    void SayStoreOnce();
    void ForgetIfUnused(const std::string& key);
    void Log(const std::string& line);

    std::vector<TServerBookmark>& servers_;
    PasswordKeyring* keyring_;
    Store store_ = Store::Undecided;
    bool storeSaid_ = false;
    bool saveWaiting_ = false;
    bool refusalSaid_ = false;
    // The keyring answered that no service runs: the log says so with the store.
    bool noService_ = false;
    int reading_ = 0;
    // The password being written under each key, so that a save during the write does
    // not start a second one.
    std::map<std::string, std::string> writing_;
    // Answers posted to the event loop go with this.
    QObject context_;
};
