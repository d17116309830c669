/*
 * Builds an X.509 certificate and its private key in memory and hands both back as strings. A
 * request passes through MakeCertificate in a set order: key, empty certificate, names and dates,
 * issuer, extensions, signature, and last the export to PEM and DER. An identity made here can be
 * passed in again as issuer, which is how a chain grows; its PEM texts are then parsed back into
 * OpenSSL objects. Failures found by Check become exceptions, and Owned frees the objects it holds
 * on the way out.
 */
#include "tests/support/test_certificates.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace tern::test {

namespace {

struct Free {
    void operator()(X509* x) const { X509_free(x); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
// The deleter picks its free function by overload, so a further OpenSSL type held here needs its
// own operator() in Free.
template <typename T> using Owned = std::unique_ptr<T, Free>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

std::string Drain(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// The BIO reads straight from pem without copying it, so the string must outlive the BIO.
Owned<BIO> Source(const std::string& pem) {
    return Owned<BIO>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    Owned<X509_EXTENSION> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    Check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extension");
}

} // namespace

TestIdentity MakeCertificate(const CertificateRequest& request, const TestIdentity* issuer) {
    Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    Owned<X509> certificate(X509_new());
    Check(certificate != nullptr && X509_set_version(certificate.get(), X509_VERSION_3) == 1,
          "new");
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // A first byte of 0x9C becomes 0x1C, and the number fits 16 bytes in DER without a leading
    // zero byte.
    serial[0] &= 0x7F; // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Offsets are in seconds: -1 day gives -86400, 30 days give 2592000.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 86400L * request.NotBeforeDays);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * request.NotAfterDays);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Tern Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(request.CommonName.c_str()),
                               -1, -1, 0);

    Owned<X509> issuerCertificate;
    Owned<EVP_PKEY> issuerKey;
    if (issuer != nullptr) {
        issuerCertificate.reset(
            PEM_read_bio_X509(Source(issuer->CertificatePem).get(), nullptr, nullptr, nullptr));
        issuerKey.reset(
            PEM_read_bio_PrivateKey(Source(issuer->KeyPem).get(), nullptr, nullptr, nullptr));
        Check(issuerCertificate && issuerKey, "issuer");
    }
    X509* signer = issuer != nullptr ? issuerCertificate.get() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));

    AddExtension(certificate.get(), signer, NID_basic_constraints,
                 request.Authority ? "critical,CA:TRUE" : "CA:FALSE");
    AddExtension(certificate.get(), signer, NID_key_usage,
                 request.Authority ? "critical,keyCertSign,cRLSign" : "digitalSignature");
    AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    // Taken from the signer's subject key identifier, which for a self-signed certificate is the
    // one added just above, so the order matters.
    AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid");
    if (!request.AltNames.empty()) {
        std::string names;
        for (const auto& alt : request.AltNames)
            names += (names.empty() ? "" : ",") + alt;
        AddExtension(certificate.get(), signer, NID_subject_alt_name, names);
    }
    // Signed last, as the signature covers the names, dates and extensions. X509_sign returns the
    // signature's length, not 1.
    Check(X509_sign(certificate.get(), issuer != nullptr ? issuerKey.get() : key.get(),
                    EVP_sha256()) > 0,
          "sign");

    TestIdentity made;
    Owned<BIO> out(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(out.get(), certificate.get()) == 1, "PEM");
    made.CertificatePem = Drain(out.get());
    // Draining did not empty the first BIO, so a fresh one keeps the certificate out of KeyPem.
    out.reset(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ==
              1,
          "key PEM");
    made.KeyPem = Drain(out.get());
    // A null pointer makes i2d_X509 allocate the buffer, which OPENSSL_free then releases.
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    Check(length > 0, "DER");
    made.Der.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return made;
}

} // namespace tern::test
