#pragma once
// The server certificates the user chose to trust always, by host and port: a file of
// "host port fingerprint" lines after one comment line. The host is written with "%XX"
// for "%", "#", blanks, control bytes and DEL, so no host can break its line or pass for
// a comment; the fingerprint is the SHA-256 digest as 32 upper-case hex pairs joined by
// ":". Host names compare without regard to ASCII case, as DNS names do.

#include "app/server_file_location.h"

#include <map>
#include <string>
#include <utility>

// configDir/trusted-certificates; empty when configDir is.
std::string TrustedCertificatesFile(const std::string& configDir = UserConfigDirectory());

class TrustedCertificates {
public:
    explicit TrustedCertificates(std::string path);

    // Reads the file. A missing file is an empty store; a damaged line is skipped, never
    // the whole file. False, with problem saying why, when the file is there but cannot
    // be read; the store then keeps what it held.
    bool Load(std::string& problem);

    // The fingerprint trusted for host:port, empty when none.
    std::string TrustedFingerprint(const std::string& host, int port) const;

    // Trusts the certificate always: replaces any earlier entry of host:port and saves at
    // once, keeping the entries that another running copy of the program saved meanwhile.
    // The file is private (0600, directories 0700) and replaced in one step. False, with
    // problem saying why, when it was not saved (the old file then stays as it was, and
    // the entry still holds for this run) or when host, port or fingerprint could not be
    // written back (nothing is trusted then).
    bool Trust(const std::string& host, int port, const std::string& sha256Fingerprint,
               std::string& problem);

private:
    using Key = std::pair<std::string, int>; // host in lower case, port
    using Entries = std::map<Key, std::string>;

    bool ReadFile(Entries& entries, std::string& problem) const;

    std::string path_;
    Entries entries_;
    Entries trustedThisRun_; // kept over the file's entries whenever it is read again
};
