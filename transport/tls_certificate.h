#pragma once
// The server's certificate as a TLS channel saw it: readable texts for the user's
// "do you trust this server?" question, and the bytes to remember the answer by.

#include <string>
#include <vector>

struct x509_st;

struct PeerCertificate {
    // One-line texts: "CN=localhost, O=Example"; times "2025-01-31 12:00:00 UTC".
    std::string Subject;
    std::string Issuer;
    std::string NotBefore;
    std::string NotAfter;
    // "AB:CD:...": upper-case hex with colons, as `openssl x509 -fingerprint -sha256`.
    std::string Sha256Fingerprint;
    // The certificate itself, DER bytes: what a store of trusted certificates keeps.
    std::string Der;
    // The chain verifies against the system's trust store and the certificate names the
    // host (or IP address) the user typed.
    bool Verified = false;
    // Why not, readable: "self-signed certificate", "certificate has expired",
    // "host name mismatch"; several are joined with "; ". Empty when Verified.
    std::string Problem;
};

namespace tls {

// Everything but Verified and Problem, from an OpenSSL certificate.
PeerCertificate DescribeCertificate(const x509_st* certificate);

// The readable text of one X509_V_ERR_* code.
std::string VerifyProblemText(int verifyError);

// Problems in the order they were found, each once, joined with "; ".
std::string JoinProblems(const std::vector<int>& verifyErrors);

} // namespace tls
