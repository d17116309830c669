// The server's certificate (trusted before, verified, or the user's answer), a server that
// refuses TLS, and the status bar's word on whether the connection is encrypted.

#include "app/host_and_port.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "dialogs/certificate_prompt.h"
#include "dialogs/unencrypted_question.h"
#include "platform/ui/list_images.h"
#include "platform/ui/screen_cursor.h"

#include <QLabel>
#include <QStatusBar>

using platform::ui::CursorShape;
using platform::ui::ScreenCursor;
using platform::ui::SetScreenCursor;

namespace {

// Letter case is ignored, so "ab12" and "AB12" match. Separators are not, so "AB:12" and "AB12"
// count as different.
bool SameFingerprint(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Creates both status labels hidden, with this window as parent. UpdateSecurityStatus uses them
// without a null check, so this has to run before it.
void TForm1::BuildSecurityStatus() {
    // The padlock, then the protocol version.
    SecurityIcon = new QLabel(this);
    SecurityIcon->setObjectName("SecurityIcon");
    const qreal ratio = devicePixelRatioF();
    // Drawn in device pixels and then tagged with the ratio, which keeps the icon sharp on a
    // scaled screen: at a ratio of 1.5, a size of 16 would be drawn 24 pixels wide and still take
    // up 16.
    QPixmap padlock = platform::ui::DrawPadlockImage(qRound(platform::ui::kSmallImageSize * ratio));
    padlock.setDevicePixelRatio(ratio);
    SecurityIcon->setPixmap(padlock);
    SecurityIcon->hide();
    statusBar()->addPermanentWidget(SecurityIcon);
    SecurityStatus = new QLabel(this);
    SecurityStatus->setObjectName("SecurityStatus");
    SecurityStatus->hide();
    statusBar()->addPermanentWidget(SecurityStatus);
}

// The two stores load independently: a failure in the first is logged and the second is still
// read.
void TForm1::LoadSecurityDecisions() {
    std::string problem;
    if (!trustedCertificates_.Load(problem))
        AppendLog("The trusted certificates could not be read: " + QString::fromStdString(problem));
    if (!unencryptedServers_.Load(problem))
        AppendLog("The servers allowed to log in unencrypted could not be read: " +
                  QString::fromStdString(problem));
}

// Returns true to let the login go on. A stored fingerprint outranks verification: if it matches,
// the certificate passes even when unverified; if it differs, the user is asked even when the
// certificate verifies. With none stored, a verified certificate passes without a question.
bool TForm1::Ftp1FtpCertificate(TOrcaSocket*, const PeerCertificate& certificate) {
    const std::string host = Ftp1.FtpServer();
    const int port = Ftp1.FtpPort;
    const std::string trusted = trustedCertificates_.TrustedFingerprint(host, port);
    if (!trusted.empty() && SameFingerprint(trusted, certificate.Sha256Fingerprint)) return true;
    if (trusted.empty() && certificate.Verified) return true;

    CertificateFacts facts;
    facts.Host = HostAndPortText(host, port);
    facts.Subject = certificate.Subject;
    facts.Issuer = certificate.Issuer;
    facts.NotBefore = certificate.NotBefore;
    facts.NotAfter = certificate.NotAfter;
    facts.Sha256Fingerprint = certificate.Sha256Fingerprint;
    facts.Problem = certificate.Problem;
    // Empty if nothing was stored for this host and port, otherwise the fingerprint that did not
    // match.
    facts.TrustedFingerprint = trusted;
    // The hourglass of the connection is not meant for the question.
    const CursorShape waiting = ScreenCursor();
    SetScreenCursor(CursorShape::Default);
    const CertificateAnswer answer = AskAboutCertificate(facts, this);
    switch (answer) {
    case CertificateAnswer::TrustAlways: {
        std::string problem;
        // A failed save is only logged; the answer still lets this login through.
        if (!trustedCertificates_.Trust(host, port, certificate.Sha256Fingerprint, problem))
            AppendLog("The certificate could not be stored: " + QString::fromStdString(problem));
        break;
    }
    case CertificateAnswer::TrustOnce:
        break;
    case CertificateAnswer::Cancel:
        loginDeclined_ = true;
        return false;
    }
    // The connection may have ended while the question was open; the hourglass comes back only if
    // the component is still at work.
    if (Ftp1.Busy) SetScreenCursor(waiting);
    return true;
}

// Returns true to log in without TLS. The stored certificate is checked before the stored
// permission, so an earlier permission cannot override it.
bool TForm1::Ftp1FtpUnencrypted(TOrcaSocket*, const std::string& refusal) {
    const std::string host = Ftp1.FtpServer();
    const int port = Ftp1.FtpPort;
    const QString server = ShownServerText(HostAndPortText(host, port));
    // A server that spoke TLS before and refuses it now may be someone in between.
    if (!trustedCertificates_.TrustedFingerprint(host, port).empty()) {
        trustedServerRefusedTls_ = true;
        AppendLog(server + " has a trusted certificate, so the login does not go on unencrypted");
        return false;
    }
    if (unencryptedServers_.Allowed(host, port)) {
        AppendLog("Unencrypted logins to " + server + " were allowed before");
        return true;
    }
    const CursorShape waiting = ScreenCursor();
    SetScreenCursor(CursorShape::Default);
    if (!AskToConnectUnencrypted(server, ShownServerText(refusal), this)) {
        loginDeclined_ = true;
        return false;
    }
    std::string problem;
    // Kept by host and port, so another port on the same host is asked about separately.
    if (!unencryptedServers_.Allow(host, port, problem))
        AppendLog("The choice to log in unencrypted could not be stored: " +
                  QString::fromStdString(problem));
    if (Ftp1.Busy) SetScreenCursor(waiting);
    return true;
}

// Resets only the flags of one login; the stored fingerprints and permissions stay.
void TForm1::ForgetLoginDecisions() {
    acceptedCertificate_.clear();
    unencryptedAccepted_ = false;
    loginDeclined_ = false;
    trustedServerRefusedTls_ = false;
}

void TForm1::UpdateSecurityStatus() {
    if (!Ftp1.Connected) {
        SecurityStatus->clear();
        SecurityStatus->setToolTip({});
        SecurityStatus->hide();
        SecurityIcon->hide();
        return;
    }
    if (Ftp1.Encrypted()) {
        const QString summary = QString::fromStdString(Ftp1.TlsSummary());
        // The part before the first comma and space: "TLSv1.3, CIPHER" shows as "TLSv1.3", and the
        // tooltip keeps the whole text.
        SecurityStatus->setText(summary.section(", ", 0, 0));
        SecurityStatus->setToolTip("Encrypted: " + summary);
    } else {
        SecurityStatus->setText("Not encrypted");
        SecurityStatus->setToolTip("Commands, passwords and files travel unencrypted");
    }
    // Copied after either branch has set it, so both labels give the same explanation.
    SecurityIcon->setToolTip(SecurityStatus->toolTip());
    SecurityIcon->setVisible(Ftp1.Encrypted());
    SecurityStatus->show();
}
