// One line of the server file per bookmark, and the whole list as lines.

#include "app/server_store.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace {

// Table order is the order the pairs are written in.
enum ServerKey {
    kName,
    kServer,
    kPort,
    kPassword,
    kUser,
    kAccount,
    kDescription,
    kInitialDir,
    kAnonymous,
    kSavePassword,
    kModifiedDate,
    kEMail,
    kLocalDir,
    kPasv,
    kEncryption,
    kTransfers,
    // Must stay last: it sizes kKeys and the array of values a line is read into, both indexed by
    // the constants above.
    kKeyCount
};

// Entry k is the spelling of constant k, so a new key goes in at the same place in both lists.
// ParseServerLine compares names exactly, case included.
constexpr std::array<std::string_view, kKeyCount> kKeys = {
    "Name",        "Server",     "Port",       "Password",     "User",         "Account",
    "Description", "InitialDir", "Anonymous",  "SavePassword", "ModifiedDate", "EMail",
    "LocalDir",    "Pasv",       "Encryption", "Transfers"};

struct EscapeCode {
    char Plain;
    std::string_view Code; // what follows the "%"
};

constexpr std::array<EscapeCode, 4> kEscapes = {
    {{';', "3B"}, {'\r', "0D"}, {'\n', "0A"}, {'%', "25"}}};

// The escape that starts at text[at] (a "%"), if any.
const EscapeCode* EscapeAt(std::string_view text, std::size_t at) {
    // text[at] exists, so at + 1 is at most the size and substr cannot throw; near the end it
    // gives a shorter piece that matches no code.
    for (const EscapeCode& escape : kEscapes)
        if (text.substr(at + 1, 2) == escape.Code) return &escape;
    return nullptr;
}

// One pass from left to right, and what an escape yields is not read again: "%253B" becomes "%3B",
// not ";".
std::string Unescape(std::string_view value) {
    std::string plain;
    plain.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const EscapeCode* escape = value[i] == '%' ? EscapeAt(value, i) : nullptr;
        plain += escape != nullptr ? escape->Plain : value[i];
        if (escape != nullptr) i += 2;
    }
    return plain;
}

std::string Escape(std::string_view plain) {
    std::string value;
    value.reserve(plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const char c = plain[i];
        // A lone "%" (as in "100%" or "a%20b") reads back as itself and stays as it is.
        if (c == '%' && EscapeAt(plain, i) == nullptr) {
            value += c;
            continue;
        }
        // A "%" that gets here starts an escape sequence in the plain text, so it is written as
        // "%25": "%3B" becomes "%253B", and Unescape gives "%3B" back.
        const EscapeCode* escape = nullptr;
        for (const EscapeCode& candidate : kEscapes)
            if (candidate.Plain == c) escape = &candidate;
        if (escape == nullptr) {
            value += c;
        } else {
            value += '%';
            value += escape->Code;
        }
    }
    return value;
}

// The whole text must be one number that fits 32 bits: "21" and "-1" parse, while "", "21x", "+21"
// and " 21" give nothing, and each caller picks its own fallback.
std::optional<std::int32_t> DecimalValue(std::string_view text) {
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// A value this version does not know asks for TLS rather than dropping it: a damaged or
// newer line must never send the password in the clear unless the user chose that.
EncryptionChoice EncryptionValue(std::string_view text) {
    // The range is checked on the number, before the cast, so nothing below Plain or above
    // Implicit is turned into an EncryptionChoice.
    const std::optional<std::int32_t> number = DecimalValue(text);
    if (!number || *number < static_cast<std::int32_t>(EncryptionChoice::Plain) ||
        *number > static_cast<std::int32_t>(EncryptionChoice::Implicit))
        return EncryptionChoice::RequireExplicit;
    return static_cast<EncryptionChoice>(*number);
}

// After the host, port, user and encryption have been read, since the password is bound
// to them.
void ReadPassword(std::string_view value, TServerBookmark& bookmark, const PasswordKey* key,
                  bool* olderForm) {
    if (!IsProtectedPassword(value)) {
        bookmark.Password = CutField(value, TServerBookmark::kPasswordMax);
        return;
    }
    std::optional<std::string> opened;
    if (key != nullptr) {
        const BookmarkDestination destination(bookmark);
        opened = OpenPassword(value, destination.Binding(), *key);
        // The older form is tried only after the current one fails, so *olderForm is set just for
        // passwords that need sealing anew.
        if (!opened) {
            opened = OpenOlderPassword(value, destination.Binding(), *key);
            if (opened && olderForm != nullptr) *olderForm = true;
        }
    }
    // A password that did not open keeps its raw value, which FormatServerLine can write back, so
    // saving the list without the right key does not lose it.
    if (opened)
        bookmark.Password = CutField(*opened, TServerBookmark::kPasswordMax);
    else
        bookmark.SealedPassword = std::string(value);
}

} // namespace

// Applies the same cuts and defaults as reading a line does, so that a password is sealed for the
// values the reader will see. A bookmark with port 0 and no user, for one, is written without
// either, and the next read fills in InitServer's.
BookmarkDestination::BookmarkDestination(const TServerBookmark& bookmark)
    : Server(CutField(bookmark.Server, TServerBookmark::kServerMax)),
      Port(bookmark.Port != 0 ? bookmark.Port : InitServer().Port),
      User(bookmark.User.empty() ? InitServer().User
                                 : CutField(bookmark.User, TServerBookmark::kUserMax)),
      Encryption(bookmark.Encryption) {}

bool ParseServerLine(std::string_view line, TServerBookmark& bookmark, const PasswordKey* key,
                     bool* olderForm) {
    bookmark = InitServer();
    // Views into the caller's line, gathered first and applied in a fixed order below, so the
    // order of pairs in the file does not matter: a Password that comes before its Server still
    // opens for that host.
    std::array<std::optional<std::string_view>, kKeyCount> values;
    while (!line.empty()) {
        const std::size_t end = line.find(';');
        const std::string_view pair = line.substr(0, end);
        line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
        // Only the first "=" splits, so a value may hold more of them: "Name=a=b" gives "a=b".
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        for (std::size_t k = 0; k < kKeyCount; ++k)
            if (!values[k] && pair.substr(0, equals) == kKeys[k])
                values[k] = pair.substr(equals + 1);
    }

    // Unescape comes before CutField, so the limit applies to the real text and no escape sequence
    // is cut in half.
    auto text = [&](ServerKey k, std::string& field, std::size_t maxLength) {
        if (values[k]) field = CutField(Unescape(*values[k]), maxLength);
    };
    text(kName, bookmark.Name, TServerBookmark::kNameMax);
    text(kServer, bookmark.Server, TServerBookmark::kServerMax);
    text(kUser, bookmark.User, TServerBookmark::kUserMax);
    text(kAccount, bookmark.Account, TServerBookmark::kAccountMax);
    text(kDescription, bookmark.Description, TServerBookmark::kDescriptionMax);
    text(kInitialDir, bookmark.InitialDir, TServerBookmark::kInitialDirMax);
    text(kModifiedDate, bookmark.ModifiedDate, TServerBookmark::kModifiedDateMax);
    text(kEMail, bookmark.EMail, TServerBookmark::kEMailMax);
    text(kLocalDir, bookmark.LocalDir, TServerBookmark::kLocalDirMax);
    // An unreadable port becomes 0, not the default that a missing key keeps; BookmarkDestination
    // and FormatServerLine treat 0 as no port given.
    if (values[kPort]) bookmark.Port = DecimalValue(*values[kPort]).value_or(0);

    // Any number but 0 is true. The last argument is for a value that is no number, as in
    // "Pasv=yes", which reads as false; a missing key keeps InitServer's value.
    auto flag = [&](ServerKey k, bool& field, bool otherwise) {
        if (values[k]) {
            const std::optional<std::int32_t> number = DecimalValue(*values[k]);
            field = number ? *number != 0 : otherwise;
        }
    };
    flag(kAnonymous, bookmark.Anonymous, true);
    flag(kSavePassword, bookmark.SavePassword, true);
    flag(kPasv, bookmark.Pasv, false);
    // Set here because a line without the key means Plain, whatever InitServer chose.
    bookmark.Encryption = EncryptionChoice::Plain;
    if (values[kEncryption]) bookmark.Encryption = EncryptionValue(*values[kEncryption]);
    // A number outside the allowed range becomes the default; it is not moved to the nearer limit.
    if (values[kTransfers]) {
        const std::int32_t number = DecimalValue(*values[kTransfers]).value_or(0);
        bookmark.SimultaneousTransfers =
            number >= TServerBookmark::kMinTransfers && number <= TServerBookmark::kMaxTransfers
                ? number
                : TServerBookmark::kDefaultTransfers;
    }
    if (values[kPassword]) ReadPassword(*values[kPassword], bookmark, key, olderForm);
    return true;
}

bool FormatServerLine(const TServerBookmark& bookmark, std::string& line, const PasswordKey* key) {
    line.clear();
    auto pair = [&](ServerKey k, std::string_view value) {
        line += kKeys[k];
        line += '=';
        line += value;
        line += ';';
    };
    auto text = [&](ServerKey k, const std::string& field) {
        if (!field.empty()) pair(k, Escape(field));
    };
    auto flag = [&](ServerKey k, bool field) { pair(k, field ? "1" : "0"); };

    // The password is settled before the first pair is written, so a false return leaves line
    // empty rather than half built.
    std::string password;
    if (bookmark.SavePassword && !bookmark.Password.empty()) {
        if (key == nullptr ||
            (password =
                 ProtectPassword(bookmark.Password, BookmarkDestination(bookmark).Binding(), *key))
                .empty())
            return false;
    } else if (bookmark.SavePassword && IsProtectedPassword(bookmark.SealedPassword)) {
        // The sealed value goes back as it is and needs no key. The test for the protected form
        // keeps plain text in this field from reaching the file.
        password = bookmark.SealedPassword;
    }

    text(kName, bookmark.Name);
    text(kServer, bookmark.Server);
    if (bookmark.Port != 0) pair(kPort, std::to_string(bookmark.Port));
    if (!password.empty()) pair(kPassword, password);
    text(kUser, bookmark.User);
    text(kAccount, bookmark.Account);
    text(kDescription, bookmark.Description);
    text(kInitialDir, bookmark.InitialDir);
    flag(kAnonymous, bookmark.Anonymous);
    flag(kSavePassword, bookmark.SavePassword);
    text(kModifiedDate, bookmark.ModifiedDate);
    text(kEMail, bookmark.EMail);
    text(kLocalDir, bookmark.LocalDir);
    flag(kPasv, bookmark.Pasv);
    // Left out for Plain, so such a line stays exactly as older versions wrote it.
    if (bookmark.Encryption != EncryptionChoice::Plain)
        pair(kEncryption, std::to_string(static_cast<std::int32_t>(bookmark.Encryption)));
    if (bookmark.SimultaneousTransfers != TServerBookmark::kDefaultTransfers)
        pair(kTransfers, std::to_string(bookmark.SimultaneousTransfers));
    return true;
}

std::vector<TServerBookmark> ParseServerList(std::string_view content, const PasswordKey* key,
                                             bool* olderForm) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    std::vector<TServerBookmark> servers;
    while (!content.empty()) {
        const std::size_t end = content.find_first_of("\r\n");
        TServerBookmark bookmark;
        if (ParseServerLine(content.substr(0, end), bookmark, key, olderForm))
            servers.push_back(std::move(bookmark));
        if (end == std::string_view::npos) break;
        // CR LF counts as one line end. Taken as two, "a\r\nb" would give a blank line between
        // them, and a blank line becomes a bookmark of defaults.
        const bool crlf = content[end] == '\r' && content.substr(end + 1, 1) == "\n";
        content.remove_prefix(end + (crlf ? 2 : 1));
    }
    return servers;
}

bool FormatServerList(const std::vector<TServerBookmark>& servers, std::string& content,
                      const PasswordKey* key) {
    content.clear();
    std::string line;
    for (const TServerBookmark& bookmark : servers) {
        // content then still holds the lines before the failed one, so callers may use it only
        // after true.
        if (!FormatServerLine(bookmark, line, key)) return false;
        content += line;
        content += "\r\n";
    }
    return true;
}
