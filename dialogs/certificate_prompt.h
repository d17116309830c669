#pragma once
// TCertificatePrompt and AskAboutCertificate: whether to go on with a server whose TLS
// certificate does not verify, or is not the one the user trusted before.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

// What the connection learnt of the certificate, as UTF-8 text. All but the host come from
// the server, so none of it is ever taken as markup.
struct CertificateFacts {
    std::string Host; // "ftp.example.com:21" as the user knows it
    std::string Subject, Issuer, NotBefore, NotAfter;
    std::string Sha256Fingerprint; // "AB:CD:..."
    std::string Problem; // why it does not verify: "self-signed certificate", "host name mismatch"
    // Non-empty: the host was trusted with this other certificate before.
    std::string TrustedFingerprint;
};

enum class CertificateAnswer { TrustAlways, TrustOnce, Cancel };

class TCertificatePrompt : public QDialog {
public:
    explicit TCertificatePrompt(const CertificateFacts& facts, QWidget* parent = nullptr);

    // Any way of closing but the two trust buttons (Esc, the window manager) is Cancel.
    void reject() override;

    CertificateAnswer Answer = CertificateAnswer::Cancel;

    QLabel* IconLabel = nullptr;
    QLabel* HeadlineLabel = nullptr;
    QLabel* HostValue = nullptr;
    QLabel* ProblemValue = nullptr; // none when the facts give no problem
    QLabel* SubjectValue = nullptr;
    QLabel* IssuerValue = nullptr;
    QLabel* ValidityValue = nullptr;
    QLabel* FingerprintValue = nullptr;        // the certificate shown now
    QLabel* TrustedFingerprintValue = nullptr; // none unless the certificate changed
    QPushButton* TrustAlwaysButton = nullptr;
    QPushButton* TrustOnceButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Choose(CertificateAnswer answer);
};

// Asks modally; Cancel unless the user picked one of the trust buttons.
CertificateAnswer AskAboutCertificate(const CertificateFacts& facts, QWidget* parent = nullptr);
