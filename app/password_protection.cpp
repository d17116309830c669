#include "app/password_protection.h"

#include "app/private_files.h"
#include "dialogs/server_bookmark.h"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static_assert(PasswordKey::kSize == crypto_secretbox_KEYBYTES);

namespace {

constexpr std::size_t kSealOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

enum class KeyFileState { Loaded, Missing, Unusable };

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

std::optional<std::vector<unsigned char>> DecodeSealed(std::string_view value) {
    if (!value.starts_with(kProtectedPasswordPrefix)) return std::nullopt;
    const std::string_view encoded = value.substr(kProtectedPasswordPrefix.size());
    // Our writer seals at most one password field's worth.
    constexpr std::size_t kShortest = sodium_base64_ENCODED_LEN(kSealOverhead, kBase64Variant) - 1;
    constexpr std::size_t kLongest =
        sodium_base64_ENCODED_LEN(kSealOverhead + TServerBookmark::kPasswordMax, kBase64Variant) -
        1;
    if (encoded.size() < kShortest || encoded.size() > kLongest) return std::nullopt;
    std::vector<unsigned char> sealed(encoded.size());
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                          &length, &end, kBase64Variant) != 0 ||
        end != encoded.data() + encoded.size())
        return std::nullopt;
    if (length < kSealOverhead || length > kSealOverhead + TServerBookmark::kPasswordMax)
        return std::nullopt;
    sealed.resize(length);
    return sealed;
}

} // namespace

PasswordKey::~PasswordKey() {
    sodium_memzero(Bytes, sizeof Bytes);
}

std::string PasswordKeyFile(const std::string& configDir) {
    if (configDir.empty()) return {};
    return configDir + (configDir.back() == '/' ? "" : "/") + "password.key";
}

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
    const int linkError = errno;
    unlink(temporary.c_str());
    if (linked != 0) {
        if (linkError == EEXIST && LoadKey(keyFile, key, problem) == KeyFileState::Loaded)
            return key;
        if (linkError != EEXIST)
            problem = "cannot create the password key " + keyFile + ": " + ErrorText(linkError);
        return std::nullopt;
    }
    SyncDirectory(dir);
    return key;
}

std::string ProtectPassword(std::string_view password, const PasswordKey& key) {
    if (!SodiumReady()) return {};
    std::string plain = CutField(password, TServerBookmark::kPasswordMax);
    std::vector<unsigned char> sealed(kSealOverhead + plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.Bytes);
    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), kBase64Variant);
    sodium_memzero(plain.data(), plain.size());
    encoded.resize(encoded.size() - 1); // the terminating NUL
    return std::string(kProtectedPasswordPrefix) + encoded;
}

bool IsProtectedPassword(std::string_view value) {
    return DecodeSealed(value).has_value();
}

std::optional<std::string> OpenPassword(std::string_view value, const PasswordKey& key) {
    const std::optional<std::vector<unsigned char>> sealed = DecodeSealed(value);
    if (!sealed || !SodiumReady()) return std::nullopt;
    std::vector<unsigned char> plain(sealed->size() - kSealOverhead);
    const unsigned char* nonce = sealed->data();
    if (crypto_secretbox_open_easy(plain.data(), sealed->data() + crypto_secretbox_NONCEBYTES,
                                   sealed->size() - crypto_secretbox_NONCEBYTES, nonce,
                                   key.Bytes) != 0)
        return std::nullopt;
    std::string password(plain.begin(), plain.end());
    sodium_memzero(plain.data(), plain.size());
    return password;
}
