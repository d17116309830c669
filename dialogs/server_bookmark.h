#pragma once
// One stored server: what the server list file keeps and the properties dialog edits.
// Text is UTF-8 bytes, each field cut to its maximum length where it enters the record.

#include <cstdint>
#include <string>
#include <string_view>

// How a connection uses TLS. The numbers are what the server file stores.
enum class EncryptionChoice : std::int32_t {
    Plain = 0,               // no TLS at all
    ExplicitIfAvailable = 1, // AUTH TLS when the server offers it, plain otherwise
    RequireExplicit = 2,     // AUTH TLS or no login
    Implicit = 3             // TLS from the first byte, on its own port
};

// Where implicit TLS listens unless the bookmark says otherwise.
inline constexpr std::int32_t kImplicitTlsPort = 990;

// The port a bookmark with port 0 (or none typed) connects to.
inline constexpr std::int32_t StandardPort(EncryptionChoice encryption) {
    return encryption == EncryptionChoice::Implicit ? kImplicitTlsPort : 21;
}

struct TServerBookmark {
    static constexpr std::size_t kNameMax = 50;
    static constexpr std::size_t kServerMax = 40;
    static constexpr std::size_t kPasswordMax = 40;
    static constexpr std::size_t kUserMax = 40;
    static constexpr std::size_t kAccountMax = 40;
    static constexpr std::size_t kDescriptionMax = 200;
    static constexpr std::size_t kLocalDirMax = 255;
    static constexpr std::size_t kInitialDirMax = 255;
    static constexpr std::size_t kModifiedDateMax = 80;
    static constexpr std::size_t kEMailMax = 60;
    static constexpr const char* kDefaultEMail = "guest@ftptern.invalid";

    std::string Name;
    std::string Server;
    std::string Password;
    std::string User = "anonymous";
    std::string Account;
    std::string Description;
    std::string LocalDir;
    std::string InitialDir;
    std::string ModifiedDate;
    std::string EMail = kDefaultEMail;
    bool Anonymous = false;
    bool SavePassword = true;
    std::int32_t Port = 21;
    bool Pasv = false;
    // A new bookmark tries TLS; one read from a line without this setting stays Plain, so
    // bookmarks saved before it connect as they always did.
    EncryptionChoice Encryption = EncryptionChoice::ExplicitIfAvailable;
    // Transfers at once on connections of their own, beside the browsing one.
    static constexpr std::int32_t kDefaultTransfers = 2;
    static constexpr std::int32_t kMinTransfers = 1;
    static constexpr std::int32_t kMaxTransfers = 10;
    std::int32_t SimultaneousTransfers = kDefaultTransfers;
    // A saved password that this user's key could not open (another machine's key, or a
    // lost one), kept exactly as read so that saving the list does not destroy it. It is
    // written back while Password stays empty; it is never a password to send.
    std::string SealedPassword;

    bool operator==(const TServerBookmark&) const = default;
};

// A record at its defaults.
inline TServerBookmark InitServer() {
    return TServerBookmark{};
}

// The first maxLength bytes of text, shortened further so that a UTF-8 sequence is never
// split. Bytes that are not valid UTF-8 (an 8-bit file of an older version) are cut
// exactly at maxLength.
inline std::string CutField(std::string_view text, std::size_t maxLength) {
    if (text.size() <= maxLength) return std::string(text);
    auto continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    std::size_t start = maxLength;
    while (start > 0 && maxLength - start < 3 && continuation(start))
        --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    bool whole = start + length <= text.size();
    for (std::size_t i = start + 1; whole && i < start + length; ++i)
        whole = continuation(i);
    // Back off only over a real sequence that runs past the cut.
    const bool splits = length > 1 && whole && start < maxLength && start + length > maxLength;
    return std::string(text.substr(0, splits ? start : maxLength));
}

// Cuts every text field of the record to its maximum length.
inline void CutFields(TServerBookmark& bookmark) {
    auto cut = [](std::string& field, std::size_t maxLength) {
        if (field.size() > maxLength) field = CutField(field, maxLength);
    };
    cut(bookmark.Name, TServerBookmark::kNameMax);
    cut(bookmark.Server, TServerBookmark::kServerMax);
    cut(bookmark.Password, TServerBookmark::kPasswordMax);
    cut(bookmark.User, TServerBookmark::kUserMax);
    cut(bookmark.Account, TServerBookmark::kAccountMax);
    cut(bookmark.Description, TServerBookmark::kDescriptionMax);
    cut(bookmark.LocalDir, TServerBookmark::kLocalDirMax);
    cut(bookmark.InitialDir, TServerBookmark::kInitialDirMax);
    cut(bookmark.ModifiedDate, TServerBookmark::kModifiedDateMax);
    cut(bookmark.EMail, TServerBookmark::kEMailMax);
}
