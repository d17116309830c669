/*
 * Turns an OpenSSL certificate and its verification codes into strings that own their bytes.
 * DescribeCertificate fills each field through a separate helper, and a helper that fails returns
 * an empty string, so one unreadable field leaves the others intact. TlsChannel::TakeCertificate
 * calls it after the handshake, then sets Problem from JoinProblems and takes an empty Problem as
 * verified. No state is kept between calls.
 */
#include "transport/tls_certificate.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace tls {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string NameText(const X509_NAME* name) {
    if (name == nullptr) return {};
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!out) return {};
    // "CN=x, O=y" with UTF-8 kept as it is, so a window shows non-ASCII names readably.
    const unsigned long flags =
        (XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT;
    if (X509_NAME_print_ex(out.get(), name, 0, flags) < 0) return {};
    char* data = nullptr;
    // data points into the BIO's own memory, so the text must be copied before out frees it on
    // return.
    const long length = BIO_get_mem_data(out.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
    char text[32];
    // ASN1_TIME_to_tm gives GMT, hence the fixed "UTC"; the text takes 23 characters and fits the
    // buffer.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text, length);
}

std::string Fingerprint(const X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) text += ':';
        // High half first, leading zero kept: 0x0F becomes "0F". The 32 bytes of SHA-256 give 64
        // digits and 31 colons.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

std::string DerBytes(const X509* certificate) {
    // The first call, without a buffer, only measures.
    const int length = i2d_X509(certificate, nullptr);
    if (length <= 0) return {};
    std::string der(static_cast<std::size_t>(length), '\0');
    // i2d_X509 moves the pointer it is given past what it wrote, so it gets this separate one.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(certificate, &out) != length) return {};
    return der;
}

} // namespace

PeerCertificate DescribeCertificate(const x509_st* certificate) {
    PeerCertificate described;
    // A server without a certificate arrives here as null and leaves Verified false.
    if (certificate == nullptr) return described;
    described.Subject = NameText(X509_get_subject_name(certificate));
    described.Issuer = NameText(X509_get_issuer_name(certificate));
    described.NotBefore = TimeText(X509_get0_notBefore(certificate));
    described.NotAfter = TimeText(X509_get0_notAfter(certificate));
    described.Sha256Fingerprint = Fingerprint(certificate);
    described.Der = DerBytes(certificate);
    return described;
}

std::string VerifyProblemText(int verifyError) {
    switch (verifyError) {
    case X509_V_OK:
        return {};
    case X509_V_ERR_HOSTNAME_MISMATCH:
        return "host name mismatch";
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "IP address mismatch";
    default:
        return X509_verify_cert_error_string(verifyError);
    }
}

std::string JoinProblems(const std::vector<int>& verifyErrors) {
    std::vector<int> seen;
    std::string text;
    for (int error : verifyErrors) {
        // Several certificates of a chain can report the same code; codes A, B, A give "A; B".
        if (error == X509_V_OK || std::find(seen.begin(), seen.end(), error) != seen.end())
            continue;
        seen.push_back(error);
        if (!text.empty()) text += "; ";
        text += VerifyProblemText(error);
    }
    return text;
}

} // namespace tls
