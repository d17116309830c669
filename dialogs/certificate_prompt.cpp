/*
 * Builds the modal question about a server's TLS certificate and hands back what the user chose.
 * The constructor turns the facts into plain-text labels, and a single test, whether an earlier
 * trusted fingerprint is present, picks the title, icon, headline, rows and advice. The buttons
 * end the dialog through Choose or reject, which leave the result in Answer. AskAboutCertificate
 * runs the dialog, reads Answer once it has closed and then deletes it.
 */
#include "dialogs/certificate_prompt.h"

#include "dialogs/form_helpers.h"
#include "dialogs/visible_text.h"
#include "platform/ui/fixed_font.h"
#include "platform/ui/front_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Certificate fields are UTF-8; a subject could otherwise pass itself off as another name.
QString Visible(const std::string& utf8) {
    return VisibleText(QString::fromStdString(utf8));
}

QLabel* ValueLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // QLabel guesses the format by default, so text that looks like HTML would be rendered instead
    // of shown as it was received.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Selectable, so that a fingerprint can be copied and compared.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

// A SHA-256 digest written as "AB:CD:..." is 32 pairs and 31 colons, 95 characters. Fixed pitch
// lines up the old and new values, so a differing pair stands out.
QLabel* FingerprintLabel(const char* name, const std::string& fingerprint, QWidget* parent) {
    QLabel* label = ValueLabel(name, Visible(fingerprint), parent);
    label->setFont(platform::ui::FixedPitchFont());
    // One unbroken line: a fingerprint read across a break is easily misread.
    label->setWordWrap(false);
    return label;
}

QPushButton* AnswerButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

TCertificatePrompt::TCertificatePrompt(const CertificateFacts& facts, QWidget* parent)
    : QDialog(parent) {
    // An empty TrustedFingerprint means no earlier certificate is known, so this is a first
    // question and not a change.
    const bool changed = !facts.TrustedFingerprint.empty();
    setObjectName(QStringLiteral("CertificatePrompt"));
    setWindowTitle(changed ? QStringLiteral("Server certificate CHANGED")
                           : QStringLiteral("Unverified certificate"));

    IconLabel = new QLabel(this);
    IconLabel->setObjectName(QStringLiteral("IconLabel"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    IconLabel->setPixmap(
        style()
            ->standardIcon(changed ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxQuestion,
                           nullptr, this)
            .pixmap(iconSize, iconSize));
    // The icon label is stretched to the height of the text column; without this the icon would
    // sit halfway down instead of beside the headline.
    IconLabel->setAlignment(Qt::AlignTop);

    HeadlineLabel = new QLabel(
        changed ? QStringLiteral("The server's certificate has CHANGED since you trusted it.")
                : QStringLiteral("The server's certificate could not be verified."),
        this);
    HeadlineLabel->setObjectName(QStringLiteral("HeadlineLabel"));
    HeadlineLabel->setTextFormat(Qt::PlainText);
    QFont headlineFont = HeadlineLabel->font();
    headlineFont.setBold(true);
    HeadlineLabel->setFont(headlineFont);

    auto* rows = new QFormLayout;
    rows->setLabelAlignment(Qt::AlignLeft);
    // The caption gets a label of its own, so its text format can be fixed too. Rows appear in the
    // order of these calls.
    auto addRow = [&](const QString& caption, QLabel* value) {
        auto* captionLabel = new QLabel(caption, this);
        captionLabel->setTextFormat(Qt::PlainText);
        rows->addRow(captionLabel, value);
    };
    HostValue = ValueLabel("HostValue", Visible(facts.Host), this);
    addRow(QStringLiteral("Server:"), HostValue);
    // Without a problem the row is left out and ProblemValue stays null, so code that reads it
    // must check first.
    if (!facts.Problem.empty()) {
        ProblemValue = ValueLabel("ProblemValue", Visible(facts.Problem), this);
        addRow(QStringLiteral("Problem:"), ProblemValue);
    }
    SubjectValue = ValueLabel("SubjectValue", Visible(facts.Subject), this);
    addRow(QStringLiteral("Subject:"), SubjectValue);
    IssuerValue = ValueLabel("IssuerValue", Visible(facts.Issuer), this);
    addRow(QStringLiteral("Issuer:"), IssuerValue);
    ValidityValue = ValueLabel(
        "ValidityValue", Visible(facts.NotBefore) + QStringLiteral(" - ") + Visible(facts.NotAfter),
        this);
    addRow(QStringLiteral("Valid:"), ValidityValue);
    // Made before the branch because both cases show it; only its caption and place differ. After
    // a change the old value stands directly above the new one.
    FingerprintValue = FingerprintLabel("FingerprintValue", facts.Sha256Fingerprint, this);
    if (changed) {
        TrustedFingerprintValue =
            FingerprintLabel("TrustedFingerprintValue", facts.TrustedFingerprint, this);
        addRow(QStringLiteral("Trusted before:"), TrustedFingerprintValue);
        addRow(QStringLiteral("Now:"), FingerprintValue);
    } else {
        addRow(QStringLiteral("SHA-256:"), FingerprintValue);
    }

    auto* advice = new QLabel(
        changed ? QStringLiteral("Someone may be intercepting the connection. Trust the new "
                                 "certificate only if the server's administrator confirms "
                                 "that it was replaced.")
                : QStringLiteral("Trust it only if you know this is the server's own "
                                 "certificate, for example by its fingerprint."),
        this);
    advice->setTextFormat(Qt::PlainText);
    advice->setWordWrap(true);

    TrustAlwaysButton = AnswerButton("TrustAlwaysButton", QStringLiteral("Trust always"), this);
    TrustOnceButton = AnswerButton("TrustOnceButton", QStringLiteral("Trust this time"), this);
    CancelButton = AnswerButton("CancelButton", QStringLiteral("Cancel"), this);
    // Return, unless the user moved to another button first, is the safe answer.
    CancelButton->setDefault(true);
    connect(TrustAlwaysButton, &QPushButton::clicked, this,
            [this] { Choose(CertificateAnswer::TrustAlways); });
    connect(TrustOnceButton, &QPushButton::clicked, this,
            [this] { Choose(CertificateAnswer::TrustOnce); });
    // Goes through reject, so that the button and Esc share one path.
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(TrustAlwaysButton);
    buttons->addWidget(TrustOnceButton);
    buttons->addWidget(CancelButton);

    auto* text = new QVBoxLayout;
    text->addWidget(HeadlineLabel);
    text->addLayout(rows);
    text->addWidget(advice);
    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    body->addWidget(IconLabel);
    body->addLayout(text, 1);
    auto* form = new QVBoxLayout(this);
    form->addLayout(body);
    form->addSpacing(6);
    form->addLayout(buttons);
    // The dialog can be enlarged but not shrunk below what its contents need, which keeps the
    // unwrapped fingerprints from being cut off.
    form->setSizeConstraint(QLayout::SetMinimumSize);

    // Tab runs from Cancel to the lesser trust and then to the lasting one, the reverse of the
    // order on screen.
    setTabOrder(CancelButton, TrustOnceButton);
    setTabOrder(TrustOnceButton, TrustAlwaysButton);
}

void TCertificatePrompt::Choose(CertificateAnswer answer) {
    // Stored before accept, which ends the modal loop; the caller reads Answer after that.
    Answer = answer;
    accept();
}

void TCertificatePrompt::reject() {
    // Written even though Cancel is the initial value, so a dialog shown again does not keep an
    // earlier trust answer.
    Answer = CertificateAnswer::Cancel;
    QDialog::reject();
}

void TCertificatePrompt::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done on showing and not in the constructor, because the layout has given the dialog its size
    // only by now.
    dialogs::CenterOnScreen(this);
    // With the focus here, Space cancels as well as Return.
    CancelButton->setFocus(Qt::OtherFocusReason);
}

CertificateAnswer AskAboutCertificate(const CertificateFacts& facts, QWidget* parent) {
    // Guarded: a parent that goes during the question takes the dialog with it.
    QPointer<TCertificatePrompt> dialog = new TCertificatePrompt(facts, parent);
    // Runs after the return value has been taken from the dialog. If the parent has already
    // destroyed it, the pointer is null and the delete does nothing.
    const auto destroy = qScopeGuard([&dialog] { delete dialog; });
    // Any result of the call is ignored: accepted or rejected could not tell "always" from "this
    // time", while Answer can.
    platform::ui::ExecInFront(dialog);
    return dialog ? dialog->Answer : CertificateAnswer::Cancel;
}
