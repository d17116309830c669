#pragma once
// The --tls option of the benchmark programs: "--tls=SHA256" takes only the certificate of
// that SHA-256 fingerprint ("AB:CD:...", as openssl x509 -fingerprint -sha256 prints it),
// "--tls" the one of TERN_TLS_CERT_SHA256 (tests/servers/start_servers.sh).

#include <cstdlib>
#include <optional>
#include <string>

// The fingerprint, or none when option is neither form or names no fingerprint.
inline std::optional<std::string> TlsFingerprintOption(const std::string& option) {
    std::string fingerprint;
    if (option == "--tls") {
        const char* value = std::getenv("TERN_TLS_CERT_SHA256");
        fingerprint = value != nullptr ? value : "";
    } else if (option.starts_with("--tls=")) {
        fingerprint = option.substr(6);
    }
    if (fingerprint.empty()) return std::nullopt;
    return fingerprint;
}
