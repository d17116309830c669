#pragma once
// A store of passwords outside the server list, such as the desktop keyring. Every call
// answers later, from the event loop, exactly once, and within the store's time-out: the
// window never waits on it for ever.

#include <functional>
#include <string>

enum class KeyringOutcome {
    Done,
    Missing,     // no such entry (a locked keyring says the same)
    Refused,     // the keyring or the user turned the call down
    Unavailable, // no keyring service answers
    TimedOut
};

class PasswordKeyring {
public:
    using ReadDone = std::function<void(KeyringOutcome, const std::string& password)>;
    using Done = std::function<void(KeyringOutcome)>;

    virtual ~PasswordKeyring() = default;
    virtual void Read(const std::string& key, ReadDone done) = 0;
    virtual void Write(const std::string& key, const std::string& password, Done done) = 0;
    // Done also when there was no such entry.
    virtual void Remove(const std::string& key, Done done) = 0;
};
