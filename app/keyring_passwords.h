#pragma once
// The desktop keyring (Secret Service: GNOME Keyring, KWallet) through QtKeychain, under
// the service name "ftptern", used only where a Secret Service already runs on the session
// bus: every call first asks the bus, and none starts a bus or a keyring (Unavailable).

#include "app/password_keyring.h"

#include <QObject>
#include <chrono>
#include <functional>

class KeyringPasswords final : public PasswordKeyring {
public:
    // Long enough for the user to answer the keyring's own unlock prompt.
    static constexpr std::chrono::milliseconds kDefaultTimeOut{30000};

    explicit KeyringPasswords(std::chrono::milliseconds timeOut = kDefaultTimeOut);

    void Read(const std::string& key, ReadDone done) override;
    void Write(const std::string& key, const std::string& password, Done done) override;
    void Remove(const std::string& key, Done done) override;

private:
    // True, and unavailable posted, when no Secret Service runs now.
    bool AnswerUnavailable(std::function<void()> unavailable);

    std::chrono::milliseconds timeOut_;
    // Answers that arrive after this store is gone are dropped with it.
    QObject context_;
};
