#pragma once
// Saved passwords in protected form, under a random key of the user's own kept in a file
// of mode 0600 in the user's configuration directory. The list file may travel or be
// shared; the key stays with the user.
//
// The protected form is "sbx3:" followed by the base64 of nonce and sealed box: libsodium's
// XChaCha20-Poly1305 (IETF) AEAD, under a key derived from the user's with crypto_kdf,
// with the bookmark's host, port, user and encryption choice as associated data. An AEAD
// authenticates the binding without storing a copy of it, and its 192-bit nonces are safe
// to draw at random, so a value moved to another destination in the file, or left on a
// line whose encryption was edited (to plain, say), simply does not open. Two older forms
// are never written: "sbx2:" (the same, bound to host, port and user only, under a key
// derived apart) and "sbx1:" (secretbox, bound to nothing); they open only through
// OpenOlderPassword, for the list to seal them anew. A plain password can never pass for
// any form: each is longer than the 40 bytes a password field holds, and
// IsProtectedPassword asks for its exact shape.

#include "app/server_file_location.h"
#include "dialogs/server_bookmark.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kProtectedPasswordPrefix = "sbx3:";
inline constexpr std::string_view kHostBoundPasswordPrefix = "sbx2:";
inline constexpr std::string_view kUnboundPasswordPrefix = "sbx1:";

// Where and how a sealed password may be sent: it opens only for the same four values.
struct PasswordBinding {
    std::string_view Server;
    std::int32_t Port = 0;
    std::string_view User;
    EncryptionChoice Encryption;
};

// configDir/password.key; empty when configDir is.
std::string PasswordKeyFile(const std::string& configDir = UserConfigDirectory());

// The key's bytes, wiped when the object goes.
class PasswordKey {
public:
    static constexpr std::size_t kSize = 32; // crypto_secretbox_KEYBYTES
    PasswordKey() = default;
    PasswordKey(const PasswordKey&) = default;
    PasswordKey& operator=(const PasswordKey&) = default;
    ~PasswordKey();

    unsigned char Bytes[kSize] = {};
};

// The key in keyFile, or none when the file is missing or holds no key. Never creates.
std::optional<PasswordKey> ReadPasswordKey(const std::string& keyFile);

// The key in keyFile, created on first need (the file 0600, new directories 0700). A key
// file that is there but unreadable or damaged is never replaced, since that would lose
// every password sealed under it: none then, with problem saying why.
std::optional<PasswordKey> ObtainPasswordKey(const std::string& keyFile, std::string& problem);

// The protected form of password (at most TServerBookmark::kPasswordMax bytes, so it reads
// back), bound to binding; empty only when the library cannot be started.
std::string ProtectPassword(std::string_view password, const PasswordBinding& binding,
                            const PasswordKey& key);

// True when value has the exact shape of a protected password, of any form.
bool IsProtectedPassword(std::string_view value);

// The password sealed in value, or none when value is not a protected password of today's
// form, was sealed for another binding or under another key, or was altered.
std::optional<std::string> OpenPassword(std::string_view value, const PasswordBinding& binding,
                                        const PasswordKey& key);

// The password sealed in a value of an older form: "sbx2:" for binding's host, port and
// user (whatever its encryption), "sbx1:" whatever the binding. Only for sealing it anew
// at once: such a value knows nothing of the encryption choice.
std::optional<std::string> OpenOlderPassword(std::string_view value, const PasswordBinding& binding,
                                             const PasswordKey& key);
