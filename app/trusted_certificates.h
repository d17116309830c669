#pragma once
// The server certificates the user chose to trust always, by host and port: a file of
// "host port fingerprint" lines (host_port_file.h); the fingerprint is the SHA-256 digest
// as 32 upper-case hex pairs joined by ":".

#include "app/host_port_file.h"
#include "app/server_file_location.h"

#include <string>

// configDir/trusted-certificates; empty when configDir is.
std::string TrustedCertificatesFile(const std::string& configDir = UserConfigDirectory());

class TrustedCertificates {
public:
    explicit TrustedCertificates(std::string path);

    // Reads the file; see HostPortFile::Load.
    bool Load(std::string& problem) { return file_.Load(problem); }

    // The fingerprint trusted for host:port, empty when none.
    std::string TrustedFingerprint(const std::string& host, int port) const;

    // Trusts the certificate always: replaces any earlier entry of host:port and saves at
    // once; see HostPortFile::Set. Nothing is trusted when the fingerprint is none.
    bool Trust(const std::string& host, int port, const std::string& sha256Fingerprint,
               std::string& problem) {
        return file_.Set(host, port, sha256Fingerprint, problem);
    }

private:
    HostPortFile file_;
};
