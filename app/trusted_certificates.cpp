/*
 * Gives a general host-and-port file its third field, a certificate fingerprint: the constructor
 * passes the path, the heading and Fingerprint to HostPortFile, and lookups go through that one
 * file_.
 */
#include "app/trusted_certificates.h"

#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kHeading =
    "# FTP - Tern: server certificates trusted always, one \"host port SHA-256\" a line.\n";
constexpr std::size_t kFingerprintBytes = 32;

bool HexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "AB:CD:...", 32 pairs, in upper case; nullopt when text is not one.
std::optional<std::string> Fingerprint(std::string_view text) {
    // 32 pairs of two digits and the 31 colons between them make 32 * 3 - 1 = 95 characters.
    if (text.size() != kFingerprintBytes * 3 - 1) return std::nullopt;
    std::string upper;
    upper.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Positions 2, 5, 8 and so on must hold colons; the last, 94, is a digit.
        if (i % 3 == 2 ? c != ':' : !HexDigit(c)) return std::nullopt;
        upper += c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return upper;
}

} // namespace

std::string TrustedCertificatesFile(const std::string& configDir) {
    return ConfigFile(configDir, "trusted-certificates");
}

TrustedCertificates::TrustedCertificates(std::string path)
    : file_(std::move(path), std::string(kHeading), "the list of trusted certificates",
            &Fingerprint) {}

std::string TrustedCertificates::TrustedFingerprint(const std::string& host, int port) const {
    return file_.Find(host, port).value_or("");
}
