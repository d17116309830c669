// The certificate prompt, driven as a user drives it: AskAboutCertificate opens it modally
// and a timer answers it with real clicks and key presses.

#include "dialogs/certificate_prompt.h"
#include "tests/ui/modal_answers.h"

#include <QApplication>
#include <QFontInfo>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <tuple>

// GoogleTest finds PrintTo by argument-dependent look-up, so a failed comparison names the answer.
// A value other than the two trusting ones prints as Cancel.
void PrintTo(CertificateAnswer answer, std::ostream* out) {
    *out << (answer == CertificateAnswer::TrustAlways ? "TrustAlways"
             : answer == CertificateAnswer::TrustOnce ? "TrustOnce"
                                                      : "Cancel");
}

namespace {

using tern::test::Find;
using tern::test::WhenShown;

// The adjacent literals join into one string of 32 colon-separated pairs, the length of a SHA-256
// value.
const std::string kNow = "3A:F1:09:5C:7E:22:B4:D0:11:8F:6A:93:C2:5D:E7:40:"
                         "0B:6C:D8:1E:A5:72:39:F4:86:2D:C0:5B:97:E3:14:AA";
// Differs from kNow, so that swapping the two labels in the dialog would fail a test.
const std::string kBefore = "C4:0E:72:19:AB:5F:D3:68:E0:27:9C:41:B8:06:FD:73:"
                            "52:A9:1D:E4:38:C7:6B:90:2F:D5:84:0A:F6:3E:C1:59";

// The two forms of the question differ in one field: TrustedFingerprint is filled in only when
// changed is true, and otherwise keeps its default.
CertificateFacts Facts(bool changed) {
    CertificateFacts facts;
    facts.Host = "ftp.example.com:21";
    facts.Subject = "CN=ftp.example.com, O=Example";
    facts.Issuer = "CN=Example Private CA";
    facts.NotBefore = "2024-01-01 00:00:00 UTC";
    facts.NotAfter = "2034-01-01 00:00:00 UTC";
    facts.Sha256Fingerprint = kNow;
    facts.Problem = "self-signed certificate";
    if (changed) facts.TrustedFingerprint = kBefore;
    return facts;
}

// topLevelWidgets also lists hidden windows, so a dialog that was closed but not deleted still
// counts.
bool AnyPromptLeft() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (dynamic_cast<TCertificatePrompt*>(window)) return true;
    return false;
}

// Asks about facts while answer() plays the user; no dialog may outlive the question.
CertificateAnswer Ask(const CertificateFacts& facts,
                      std::function<void(TCertificatePrompt*)> answer) {
    // Set up before the question, because AskAboutCertificate returns only once the dialog has
    // been answered; code after it would come too late to click.
    auto finished = WhenShown<TCertificatePrompt>(std::move(answer));
    const CertificateAnswer result = AskAboutCertificate(facts);
    *finished = true;
    // EXPECT and not ASSERT: a fatal failure returns without a value, which a function with a
    // result cannot do.
    EXPECT_FALSE(AnyPromptLeft()) << "the dialog outlived its question";
    return result;
}

// Renders the icon from the widget's own style at the message box size, so that it can be compared
// pixel by pixel with the one the dialog shows.
QImage StandardIcon(QWidget* widget, QStyle::StandardPixmap icon) {
    const int size = widget->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, widget);
    return widget->style()->standardIcon(icon, nullptr, widget).pixmap(size, size).toImage();
}

// Call it while the dialog is open, since isVisible is false once a parent window is hidden. A
// null label ends this helper only, and the calling test goes on.
void ExpectSelectablePlainText(QLabel* label) {
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible()) << label->objectName().toStdString();
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse)
        << label->objectName().toStdString();
}

// ---------------------------------------------------------------------------------------
// The answers, in both forms of the dialog.

enum class Act { ClickTrustAlways, ClickTrustOnce, ClickCancel, Return, Escape, CloseWindow };

// The label ends up in the test's name, so it must be unique in the list and use only letters,
// digits and underscores.
struct AnswerCase {
    const char* label;
    Act act;
    CertificateAnswer expected;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.label;
}

class CertificateAnswers : public ::testing::TestWithParam<std::tuple<bool, AnswerCase>> {};

// Runs once for each pair of dialog form and way of closing: 2 forms times 6 ways make 12 tests.
TEST_P(CertificateAnswers, EachWayOfClosingGivesItsAnswer) {
    const auto [changed, c] = GetParam();
    // Runs inside Ask while the dialog is open, so capturing the locals by reference is enough. An
    // ASSERT in it leaves only the lambda, and the comparison after Ask still takes place.
    const CertificateAnswer answer = Ask(Facts(changed), [&](TCertificatePrompt* prompt) {
        auto click = [&](const char* name) {
            if (auto* button = Find<QPushButton>(prompt, name))
                QTest::mouseClick(button, Qt::LeftButton);
        };
        // Keys go where the user's would: to the control that has the focus.
        QWidget* focus = QApplication::focusWidget();
        switch (c.act) {
        case Act::ClickTrustAlways:
            click("TrustAlwaysButton");
            break;
        case Act::ClickTrustOnce:
            click("TrustOnceButton");
            break;
        case Act::ClickCancel:
            click("CancelButton");
            break;
        case Act::Return:
            ASSERT_NE(focus, nullptr);
            // Nothing has moved the focus since the dialog opened, so this tests what a hasty
            // Return does: it must refuse.
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case Act::Escape:
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Act::CloseWindow:
            // Closes the window without any button, which has to count as a refusal too.
            prompt->close();
            break;
        }
    });
    EXPECT_EQ(answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CertificateAnswers,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            AnswerCase{"TrustAlways", Act::ClickTrustAlways, CertificateAnswer::TrustAlways},
            AnswerCase{"TrustOnce", Act::ClickTrustOnce, CertificateAnswer::TrustOnce},
            AnswerCase{"Cancel", Act::ClickCancel, CertificateAnswer::Cancel},
            AnswerCase{"ReturnAsOpened", Act::Return, CertificateAnswer::Cancel},
            AnswerCase{"Escape", Act::Escape, CertificateAnswer::Cancel},
            AnswerCase{"WindowClosed", Act::CloseWindow, CertificateAnswer::Cancel})),
    [](const auto& info) {
        // Gives names such as ChangedTrustOnce and UnverifiedEscape; the prefix keeps the two
        // forms of one case apart.
        return std::string(std::get<0>(info.param) ? "Changed" : "Unverified") +
               std::get<1>(info.param).label;
    });

// ---------------------------------------------------------------------------------------
// What the dialog shows.

TEST(CertificatePrompt, UnverifiedCertificateShowsEveryFactAsSelectablePlainText) {
    // The answer is ignored here; the checks run inside the callback because the labels exist only
    // while the dialog does.
    Ask(Facts(false), [](TCertificatePrompt* prompt) {
        EXPECT_EQ(prompt->objectName(), "CertificatePrompt");
        EXPECT_FALSE(prompt->windowTitle().contains("CHANGED"))
            << prompt->windowTitle().toStdString();
        EXPECT_FALSE(prompt->HeadlineLabel->text().contains("CHANGED"));
        EXPECT_EQ(prompt->HostValue->text(), "ftp.example.com:21");
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(prompt->ProblemValue, nullptr);
        EXPECT_EQ(prompt->ProblemValue->text(), "self-signed certificate");
        EXPECT_EQ(prompt->SubjectValue->text(), "CN=ftp.example.com, O=Example");
        EXPECT_EQ(prompt->IssuerValue->text(), "CN=Example Private CA");
        EXPECT_EQ(prompt->ValidityValue->text(),
                  "2024-01-01 00:00:00 UTC - 2034-01-01 00:00:00 UTC");
        EXPECT_EQ(prompt->FingerprintValue->text(), QString::fromStdString(kNow));
        // QFontInfo describes the font really in use, while QFont would only repeat what was asked
        // for.
        EXPECT_TRUE(QFontInfo(prompt->FingerprintValue->font()).fixedPitch());
        // Checked twice: the member shows that no label was recorded, and the search by name that
        // none was created without being recorded.
        EXPECT_EQ(prompt->TrustedFingerprintValue, nullptr);
        EXPECT_EQ(prompt->findChild<QLabel*>("TrustedFingerprintValue"), nullptr);
        for (QLabel* label : {prompt->HostValue, prompt->ProblemValue, prompt->SubjectValue,
                              prompt->IssuerValue, prompt->ValidityValue, prompt->FingerprintValue})
            ExpectSelectablePlainText(label);
        // The default button answers Return and the focused one receives the keys, so both must be
        // Cancel for a stray key press to refuse.
        EXPECT_TRUE(prompt->CancelButton->isDefault());
        EXPECT_TRUE(prompt->CancelButton->hasFocus());
        // The dialog has to be closed at the end, or AskAboutCertificate would keep waiting.
        QTest::keyClick(prompt, Qt::Key_Escape);
    });
}

// Facts(true) carries an earlier fingerprint, which must switch the title, headline, icon and rows
// to the warning form while Cancel stays the preselected answer.
TEST(CertificatePrompt, ChangedCertificateIsAWarningWithBothFingerprints) {
    Ask(Facts(true), [](TCertificatePrompt* prompt) {
        EXPECT_TRUE(prompt->windowTitle().contains("CHANGED"))
            << prompt->windowTitle().toStdString();
        EXPECT_TRUE(prompt->HeadlineLabel->text().contains("certificate has CHANGED"))
            << prompt->HeadlineLabel->text().toStdString();
        ASSERT_NE(prompt->TrustedFingerprintValue, nullptr);
        ExpectSelectablePlainText(prompt->TrustedFingerprintValue);
        ExpectSelectablePlainText(prompt->FingerprintValue);
        EXPECT_EQ(prompt->TrustedFingerprintValue->text(), QString::fromStdString(kBefore));
        EXPECT_EQ(prompt->FingerprintValue->text(), QString::fromStdString(kNow));
        EXPECT_TRUE(QFontInfo(prompt->TrustedFingerprintValue->font()).fixedPitch());
        // Each under its own caption: the old one first.
        auto* rows = prompt->findChild<QFormLayout*>();
        ASSERT_NE(rows, nullptr);
        auto caption = [&](QLabel* value) {
            // A missing or different caption widget gives an empty string, so the comparison fails
            // instead of dereferencing null.
            auto* label = qobject_cast<QLabel*>(rows->labelForField(value));
            return label ? label->text() : QString();
        };
        EXPECT_EQ(caption(prompt->TrustedFingerprintValue), "Trusted before:");
        EXPECT_EQ(caption(prompt->FingerprintValue), "Now:");
        // y grows downwards, so the smaller value is the upper row.
        EXPECT_LT(prompt->TrustedFingerprintValue->y(), prompt->FingerprintValue->y());
        const QImage warning = StandardIcon(prompt, QStyle::SP_MessageBoxWarning);
        // If the style drew both icons alike, the next check could not tell a warning from a
        // question.
        ASSERT_NE(warning, StandardIcon(prompt, QStyle::SP_MessageBoxQuestion));
        EXPECT_EQ(prompt->IconLabel->pixmap().toImage(), warning);
        EXPECT_TRUE(prompt->CancelButton->isDefault());
        EXPECT_TRUE(prompt->CancelButton->hasFocus());
        QTest::mouseClick(prompt->CancelButton, Qt::LeftButton);
    });
}

// Uses the changed form so that the row with the earlier fingerprint exists as well. Each field
// gets markup, control characters or both, and the table below holds the exact text the user must
// see.
TEST(CertificatePrompt, TextFromTheServerIsNeverMarkupAndShowsItsControlCharacters) {
    CertificateFacts facts = Facts(true);
    facts.Host = "ftp.example.com\r\n:21";
    facts.Subject = "<b>x</b>\nCN=bank.example";
    facts.Issuer = "CN=\xE2\x80\xAEmoc.elpmaxe"; // a right-to-left override
    facts.Problem = "<i>host name mismatch</i>\t";
    // Only the end date is changed, so the validity row shows the usual start date followed by
    // this text.
    facts.NotAfter = "2034<br>";
    facts.TrustedFingerprint = "<u>AB:CD</u>";
    // The doubled backslashes stand for one visible backslash: a carriage return and line feed in
    // the host must appear as the eight characters \x0D\x0A.
    Ask(facts, [](TCertificatePrompt* prompt) {
        struct Row {
            QLabel* Label;
            const char* Shown;
        } rows[] = {
            {prompt->HostValue, "ftp.example.com\\x0D\\x0A:21"},
            {prompt->SubjectValue, "<b>x</b>\\x0ACN=bank.example"},
            {prompt->IssuerValue, "CN=\\u202Emoc.elpmaxe"},
            {prompt->ProblemValue, "<i>host name mismatch</i>\\x09"},
            {prompt->ValidityValue, "2024-01-01 00:00:00 UTC - 2034<br>"},
            {prompt->TrustedFingerprintValue, "<u>AB:CD</u>"},
        };
        for (const Row& row : rows) {
            // The expected text is added to the message to tell which row failed.
            ASSERT_NE(row.Label, nullptr) << row.Shown;
            EXPECT_EQ(row.Label->text(), row.Shown);
            // text() returns the same string whether or not the label would render it as markup,
            // so the format needs its own check.
            EXPECT_EQ(row.Label->textFormat(), Qt::PlainText) << row.Shown;
        }
        QTest::keyClick(prompt, Qt::Key_Escape);
    });
}

} // namespace
