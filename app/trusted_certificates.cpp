/*
 * Keeps trusted certificate fingerprints in memory and in a text file with one entry a line.
 * Reading splits each line into three words, checks each and overlays what was trusted during this
 * run; saving escapes the host so that the same split recovers it. Lookups use only the memory
 * copy, so Load has to run before entries of an earlier run are found. Host names are lowered on
 * reading, trusting and lookup alike, which keeps the map keys comparable.
 */
#include "app/trusted_certificates.h"

#include "app/private_files.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kHeading =
    "# FTP - Tern: server certificates trusted always, one \"host port SHA-256\" a line.\n";
// Far beyond any number of servers a person trusts; a larger file is not this one.
constexpr std::int64_t kMaxFileSize = 4 * 1024 * 1024;
constexpr std::size_t kFingerprintBytes = 32;
constexpr int kMaxPort = 65535;

// Changes ASCII letters only, whatever the locale; other bytes of a host pass through unchanged.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = Lower(c);
    return lower;
}

// Gives 0 to 15, or -1 for anything that is not a hex digit; callers test for a negative result.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Upper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "AB:CD:...", 32 pairs, in upper case; nullopt when text is not one.
std::optional<std::string> Fingerprint(std::string_view text) {
    // 32 pairs of two digits and 31 colons make 32 * 3 - 1 = 95 characters, so the loop meets a
    // colon at 2, 5, 8 and so on up to 92.
    if (text.size() != kFingerprintBytes * 3 - 1) return std::nullopt;
    std::string upper;
    upper.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separator = i % 3 == 2;
        if (separator ? text[i] != ':' : HexValue(text[i]) < 0) return std::nullopt;
        upper += Upper(text[i]);
    }
    return upper;
}

// Takes unsigned char because a signed one would make bytes from 0x80 up negative, hence "<= ' '",
// and escape them all.
bool Escaped(unsigned char c) {
    return c <= ' ' || c == 0x7F || c == '%' || c == '#';
}

// Blanks must go because Words splits at them, and "%" because UnescapeHost reads it as the start
// of an escape: "a b%" becomes "a%20b%25".
std::string EscapeHost(std::string_view host) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        if (!Escaped(byte)) {
            escaped += c;
            continue;
        }
        escaped += '%';
        escaped += kDigits[byte >> 4];
        escaped += kDigits[byte & 0x0F];
    }
    return escaped;
}

std::optional<std::string> UnescapeHost(std::string_view text) {
    std::string host;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            host += text[i];
            continue;
        }
        // Both digits must lie inside text, so "%4" at the end is refused; low is looked at only
        // when high was valid.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        host += static_cast<char>(high * 16 + low);
        // With the loop's own step this passes the whole escape, so a decoded "%" is not decoded
        // again: "%2541" gives "%41".
        i += 2;
    }
    return host;
}

std::optional<int> PortValue(std::string_view text) {
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first character that is no digit, so end must be the end of the
    // text: "21x" is refused, as are "0" and "65536".
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port < 1 ||
        port > kMaxPort)
        return std::nullopt;
    return port;
}

// The words are views into line and are valid only as long as its text is.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const std::size_t end = line.find_first_of(" \t", at);
        // For the last word end is npos; substr cuts the huge length down to the rest, and the
        // next search from npos ends the loop.
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

} // namespace

std::string TrustedCertificatesFile(const std::string& configDir) {
    // Without this test an empty directory would give a path in the root directory; the empty path
    // tells Trust that there is nowhere to save.
    if (configDir.empty()) return {};
    return configDir + (configDir.back() == '/' ? "" : "/") + "trusted-certificates";
}

TrustedCertificates::TrustedCertificates(std::string path) : path_(std::move(path)) {}

bool TrustedCertificates::ReadFile(Entries& entries, std::string& problem) const {
    // A missing file trusts nothing yet.
    bool missing = false;
    const std::optional<std::string> content =
        ReadWholeFile(path_, kMaxFileSize, "a list of certificates", problem, missing);
    if (!content) return false;
    // rest, line and words all point into content, which has to outlive the loop.
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#')) continue;
        const std::vector<std::string_view> words = Words(line);
        if (words.size() != 3) continue;
        const std::optional<std::string> host = UnescapeHost(words[0]);
        const std::optional<int> port = PortValue(words[1]);
        const std::optional<std::string> fingerprint = Fingerprint(words[2]);
        if (host && !host->empty() && port && fingerprint)
            entries[{LowerCase(*host), *port}] = *fingerprint;
    }
    // Comes after the file's lines, so a choice made in this run wins over an entry on disk, even
    // one whose save failed.
    for (const auto& [key, fingerprint] : trustedThisRun_)
        entries[key] = fingerprint;
    return true;
}

bool TrustedCertificates::Load(std::string& problem) {
    // Read into a local map first, so a failed read leaves entries_ untouched.
    Entries entries;
    if (!ReadFile(entries, problem)) return false;
    entries_ = std::move(entries);
    return true;
}

std::string TrustedCertificates::TrustedFingerprint(const std::string& host, int port) const {
    const auto found = entries_.find({LowerCase(host), port});
    return found == entries_.end() ? std::string() : found->second;
}

bool TrustedCertificates::Trust(const std::string& host, int port,
                                const std::string& sha256Fingerprint, std::string& problem) {
    // Everything is checked before either map changes; the normalised upper-case form is what gets
    // stored.
    const std::optional<std::string> fingerprint = Fingerprint(sha256Fingerprint);
    if (host.empty() || port < 1 || port > kMaxPort || !fingerprint) {
        problem = "not a host, port and SHA-256 fingerprint: " + host + ":" + std::to_string(port) +
                  " " + sha256Fingerprint;
        return false;
    }
    const Key key{LowerCase(host), port};
    // Recorded before the file is read again, because ReadFile puts trustedThisRun_ over the
    // file's entries and so carries the new one into the saved content.
    trustedThisRun_[key] = *fingerprint;
    entries_[key] = *fingerprint;
    if (path_.empty()) {
        problem = "no configuration directory is known to save the trusted certificates in";
        return false;
    }
    // Read again first, so that what another copy of the program trusted meanwhile stays;
    // a file that cannot be read is never replaced by this run's entries alone.
    Entries entries;
    if (!ReadFile(entries, problem)) return false;
    entries_ = std::move(entries);
    // The file is rebuilt from the parsed entries in key order, so other comments and skipped
    // lines do not survive a save.
    std::string content(kHeading);
    for (const auto& [entryKey, entryFingerprint] : entries_)
        content += EscapeHost(entryKey.first) + " " + std::to_string(entryKey.second) + " " +
                   entryFingerprint + "\n";
    // The directory has to exist before the file can be put there; if making it fails, the
    // replacement is not tried.
    return MakePrivateDirectories(ParentDirectory(path_), problem) &&
           ReplaceFileAtomically(path_, content, problem);
}
