#pragma once
// The desktop keyring (Secret Service: GNOME Keyring, KWallet) through QtKeychain, under
// the service name "ftptern".

#include "app/password_keyring.h"

#include <QObject>
#include <chrono>

class KeyringPasswords final : public PasswordKeyring {
public:
    // Long enough for the user to answer the keyring's own unlock prompt.
    static constexpr std::chrono::milliseconds kDefaultTimeOut{30000};

    explicit KeyringPasswords(std::chrono::milliseconds timeOut = kDefaultTimeOut);

    void Read(const std::string& key, ReadDone done) override;
    void Write(const std::string& key, const std::string& password, Done done) override;
    void Remove(const std::string& key, Done done) override;

private:
    std::chrono::milliseconds timeOut_;
    // Answers that arrive after this store is gone are dropped with it.
    QObject context_;
};
