#pragma once
// Certificates made in memory for TLS tests (EC P-256 keys, SHA-256 signatures), so a
// test needs neither files nor the openssl command.

#include <string>
#include <vector>

namespace tern::test {

struct TestIdentity {
    std::string CertificatePem;
    std::string KeyPem;
    std::string Der; // the certificate
};

struct CertificateRequest {
    std::string CommonName = "localhost";
    // "DNS:localhost", "IP:127.0.0.1"; none for an authority.
    std::vector<std::string> AltNames = {};
    bool Authority = false;
    // Validity relative to now, in days: the default is valid from yesterday for 30 days.
    int NotBeforeDays = -1;
    int NotAfterDays = 30;
};

// Signed by issuer, or self-signed when issuer is null. Throws std::runtime_error.
TestIdentity MakeCertificate(const CertificateRequest& request,
                             const TestIdentity* issuer = nullptr);

} // namespace tern::test
