/*
 * Seals server passwords into text and opens them again, using libsodium and a key kept in a
 * private file. A sealed value is a prefix naming its form, followed by base64 of nonce,
 * ciphertext and tag. New values are tied to server, port, user and encryption choice, and two
 * older forms can still be opened. One table describes the forms, and the decoding and opening
 * code works from it. A caller first gets the key, either read or created when missing, and passes
 * it to the calls that seal and open; failure comes back as an empty result.
 */
#include "app/password_protection.h"

#include "dialogs/server_bookmark.h"
#include "platform/files/private_files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The 32 bytes of one key file serve as secretbox key and as key derivation input, and a derived
// key feeds the AEAD cipher, so all three sizes must agree with the buffer.
static_assert(PasswordKey::kSize == crypto_secretbox_KEYBYTES);
static_assert(PasswordKey::kSize == crypto_kdf_KEYBYTES);
static_assert(PasswordKey::kSize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

namespace {

// Nonce and tag are stored with the ciphertext: 24 + 16 = 40 bytes for either cipher.
constexpr std::size_t kUnboundOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
constexpr std::size_t kBoundOverhead =
    crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// Each bound form gets a key of its own, so one key never serves two ciphers or two forms.
using KeyContext = char[crypto_kdf_CONTEXTBYTES + 1];
// libsodium reads exactly eight characters of a context. Changing one of these texts, or the id
// below, gives another derived key, and the values already sealed in that form no longer open.
constexpr KeyContext kHostBoundKeyContext = "ftptern2";
constexpr KeyContext kCurrentKeyContext = "ftptern3";
constexpr std::uint64_t kBoundKeyId = 1;

// sodium_init gives 0 the first time, 1 when it has already run and -1 on failure, hence the test
// for zero or more. The result is kept, so a failure stands until the program ends.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class KeyFileState { Loaded, Missing, Unusable };

// Missing is kept apart from Unusable because only a missing file may lead to a new key. Replacing
// one that is merely unreadable or damaged would give up every password sealed with it. problem is
// filled for Unusable only.
KeyFileState LoadKey(const std::string& keyFile, PasswordKey& key, std::string& problem) {
    if (keyFile.empty()) {
        problem = "no configuration directory is known for the password key";
        return KeyFileState::Unusable;
    }
    const int fd = open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return KeyFileState::Missing;
        problem = "cannot read the password key " + keyFile + ": " + ErrorText(errno);
        return KeyFileState::Unusable;
    }
    struct stat status {};
    ssize_t n = -1;
    // Type and size are checked on the open descriptor, so they belong to the very file that is
    // read. n stays -1 if the check fails, which lets one test below catch a wrong type, a wrong
    // size and a short read.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == static_cast<off_t>(PasswordKey::kSize))
        n = read(fd, key.Bytes, PasswordKey::kSize);
    close(fd);
    if (n != static_cast<ssize_t>(PasswordKey::kSize)) {
        problem = "the password key " + keyFile + " is damaged";
        return KeyFileState::Unusable;
    }
    return KeyFileState::Loaded;
}

// The same key and context give the same result each time, so derived keys are never stored; the
// copy wipes itself when it is destroyed.
PasswordKey BoundKey(const PasswordKey& key, const KeyContext& context) {
    PasswordKey bound;
    crypto_kdf_derive_from_key(bound.Bytes, sizeof bound.Bytes, kBoundKeyId, context, key.Bytes);
    return bound;
}

// Each text with its length in front, so no two bindings give the same bytes; the
// encryption choice last, only where the form binds it.
std::string AssociatedData(const PasswordBinding& binding, bool withEncryption) {
    // Server "ab", port 21 and user "c" give an 8-byte 2, "ab", the bytes 0 0 0 21, an 8-byte 1
    // and "c": 23 bytes, or 27 with the encryption choice. Numbers go highest byte first on every
    // machine. This layout is part of the stored format: any change makes existing values fail to
    // open.
    std::string data;
    auto number = [&](std::uint64_t value, int bytes) {
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            data += static_cast<char>((value >> shift) & 0xFF);
    };
    auto text = [&](std::string_view value) {
        number(value.size(), 8);
        data += value;
    };
    // The text goes in as given, so a server name in other letter case is another binding.
    text(binding.Server);
    number(static_cast<std::uint32_t>(binding.Port), 4);
    text(binding.User);
    if (withEncryption) number(static_cast<std::uint32_t>(binding.Encryption), 4);
    return data;
}

struct SealedForm {
    std::string_view Prefix;
    std::size_t Overhead;
    // The AEAD forms' key derivation; none for secretbox, which takes the key itself.
    const KeyContext* Context;
    bool BindsEncryption;
};

constexpr SealedForm kCurrentForm = {kProtectedPasswordPrefix, kBoundOverhead, &kCurrentKeyContext,
                                     true};
constexpr SealedForm kHostBoundForm = {kHostBoundPasswordPrefix, kBoundOverhead,
                                       &kHostBoundKeyContext, false};
constexpr SealedForm kUnboundForm = {kUnboundPasswordPrefix, kUnboundOverhead, nullptr, false};
// A new form has to be listed here, or IsProtectedPassword will not recognise it and the length
// check below will not cover it.
constexpr SealedForm kForms[] = {kCurrentForm, kHostBoundForm, kUnboundForm};

// The macro counts a terminating NUL, taken off again here. An empty password makes 40 sealed
// bytes, which are 14 groups of four characters: 57 - 1 = 56.
constexpr std::size_t EncodedLength(const SealedForm& form, std::size_t plainSize) {
    return sodium_base64_ENCODED_LEN(form.Overhead + plainSize, kBase64Variant) - 1;
}

// A password field can never hold a sealed value: even the shortest is longer.
static_assert(std::all_of(std::begin(kForms), std::end(kForms), [](const SealedForm& form) {
    return form.Prefix.size() + EncodedLength(form, 0) > TServerBookmark::kPasswordMax;
}));

// Checks the shape only: prefix, length and base64. It needs no key and does not tell whether the
// value will open.
std::optional<std::vector<unsigned char>> DecodeSealed(std::string_view value,
                                                       const SealedForm& form) {
    if (!value.starts_with(form.Prefix)) return std::nullopt;
    const std::string_view encoded = value.substr(form.Prefix.size());
    // Our writer seals at most one password field's worth.
    if (encoded.size() < EncodedLength(form, 0) ||
        encoded.size() > EncodedLength(form, TServerBookmark::kPasswordMax))
        return std::nullopt;
    std::vector<unsigned char> sealed(encoded.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first character it does not know and still
    // reports success, so end must be compared with the end of the text.
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                          &length, &end, kBase64Variant) != 0 ||
        end != encoded.data() + encoded.size())
        return std::nullopt;
    // Base64 length moves in steps of four, so the check on the text is coarse: 56 characters can
    // hold 40, 41 or 42 bytes. The lower limit also keeps the subtraction in OpenForm from
    // wrapping.
    if (length < form.Overhead || length > form.Overhead + TServerBookmark::kPasswordMax)
        return std::nullopt;
    sealed.resize(length);
    return sealed;
}

std::string TakePassword(std::vector<unsigned char>& plain) {
    std::string password(plain.begin(), plain.end());
    sodium_memzero(plain.data(), plain.size());
    return password;
}

// A wrong prefix, damaged text, another key and another binding all give the same nullopt. An
// empty password that opens is an empty string, not nullopt.
std::optional<std::string> OpenForm(const SealedForm& form, std::string_view value,
                                    const PasswordBinding& binding, const PasswordKey& key) {
    if (!SodiumReady()) return std::nullopt;
    const auto sealed = DecodeSealed(value, form);
    if (!sealed) return std::nullopt;
    std::vector<unsigned char> plain(sealed->size() - form.Overhead);
    if (form.Context == nullptr) {
        constexpr std::size_t kNonce = crypto_secretbox_NONCEBYTES;
        if (crypto_secretbox_open_easy(plain.data(), sealed->data() + kNonce,
                                       sealed->size() - kNonce, sealed->data(), key.Bytes) != 0)
            return std::nullopt;
        return TakePassword(plain);
    }
    constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    const std::string data = AssociatedData(binding, form.BindsEncryption);
    const PasswordKey bound = BoundKey(key, *form.Context);
    // The associated data must match the sealing byte for byte: a value sealed for port 21 fails
    // its tag check when opened for port 22.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), nullptr, nullptr, sealed->data() + kNonce, sealed->size() - kNonce,
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), sealed->data(),
            bound.Bytes) != 0)
        return std::nullopt;
    return TakePassword(plain);
}

} // namespace

// Runs for every copy, temporary ones included. sodium_memzero is used because a plain memset
// before the end of an object's life may be optimised away.
PasswordKey::~PasswordKey() {
    sodium_memzero(Bytes, sizeof Bytes);
}

std::string PasswordKeyFile(const std::string& configDir) {
    return ConfigFile(configDir, "password.key");
}

// Never creates a key; a missing file and an unusable one both give nullopt, without a reason.
std::optional<PasswordKey> ReadPasswordKey(const std::string& keyFile) {
    PasswordKey key;
    std::string ignored;
    if (LoadKey(keyFile, key, ignored) != KeyFileState::Loaded) return std::nullopt;
    return key;
}

std::optional<PasswordKey> ObtainPasswordKey(const std::string& keyFile, std::string& problem) {
    PasswordKey key;
    const KeyFileState state = LoadKey(keyFile, key, problem);
    if (state == KeyFileState::Loaded) return key;
    if (state == KeyFileState::Unusable) return std::nullopt;
    if (!SodiumReady()) {
        problem = "the encryption library cannot be started";
        return std::nullopt;
    }
    const std::string dir = ParentDirectory(keyFile);
    if (!MakePrivateDirectories(dir, problem)) return std::nullopt;
    crypto_secretbox_keygen(key.Bytes);
    const std::string temporary = WriteTemporaryFile(
        keyFile, std::string_view(reinterpret_cast<const char*>(key.Bytes), PasswordKey::kSize),
        problem);
    if (temporary.empty()) return std::nullopt;
    // A link, unlike a rename, never replaces a key another instance has just made.
    const int linked = link(temporary.c_str(), keyFile.c_str());
    // Saved at once, because the unlink that follows can change errno.
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked != 0) {
        // Another instance made its key first: that one is used and the key generated here is
        // dropped, so both instances seal with the same key.
        if (linkError == EEXIST && LoadKey(keyFile, key, problem) == KeyFileState::Loaded)
            return key;
        if (linkError != EEXIST)
            problem = "cannot create the password key " + keyFile + ": " + ErrorText(linkError);
        return std::nullopt;
    }
    SyncDirectory(dir);
    return key;
}

// An empty result means nothing was sealed. A longer password is cut to the field size first,
// which keeps the value within the length DecodeSealed accepts.
std::string ProtectPassword(std::string_view password, const PasswordBinding& binding,
                            const PasswordKey& key) {
    if (!SodiumReady()) return {};
    std::string plain = CutField(password, TServerBookmark::kPasswordMax);
    const std::string data = AssociatedData(binding, kCurrentForm.BindsEncryption);
    const PasswordKey bound = BoundKey(key, *kCurrentForm.Context);
    std::vector<unsigned char> sealed(kBoundOverhead + plain.size());
    unsigned char* nonce = sealed.data();
    // A nonce must not repeat under one key, so each call draws a new one, and the same password
    // sealed twice gives different text. It is stored in front because opening needs it.
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        sealed.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, nullptr,
        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
        reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, nonce,
        bound.Bytes);
    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), kBase64Variant);
    sodium_memzero(plain.data(), plain.size());
    encoded.resize(encoded.size() - 1); // the terminating NUL
    return std::string(kProtectedPasswordPrefix) + encoded;
}

bool IsProtectedPassword(std::string_view value) {
    return std::any_of(std::begin(kForms), std::end(kForms), [value](const SealedForm& form) {
        return DecodeSealed(value, form).has_value();
    });
}

// An older form gives nullopt here and is left to OpenOlderPassword, so the call that succeeds
// tells whether the value is in the current form.
std::optional<std::string> OpenPassword(std::string_view value, const PasswordBinding& binding,
                                        const PasswordKey& key) {
    return OpenForm(kCurrentForm, value, binding, key);
}

std::optional<std::string> OpenOlderPassword(std::string_view value, const PasswordBinding& binding,
                                             const PasswordKey& key) {
    if (auto opened = OpenForm(kHostBoundForm, value, binding, key)) return opened;
    return OpenForm(kUnboundForm, value, binding, key);
}
