#pragma once
// The real window connected to a named account of pyftpdlib or vsftpd, in active or
// passive mode, inside a fresh directory of the server's disk made for the test.

#include "dialogs/certificate_prompt.h"
#include "tests/integration/transfer_fixture.h"
#include "tests/support/file_contents.h"
#include "tests/ui/connected_window.h"

#include <QPointer>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace tern::test {

// What each server certificate prompt showed, and the button (by object name) that
// answers it.
struct CertificatePrompts {
    struct Seen {
        QString Title, Host, Fingerprint;
        QString TrustedBefore; // empty unless the prompt warns of a changed certificate
    };
    QString Button = "TrustOnceButton";
    std::vector<Seen> Shown;
    std::function<void()> WhileShown; // runs while each prompt is up

    // False when modal is no certificate prompt.
    bool Take(QWidget* modal) {
        auto* prompt = dynamic_cast<TCertificatePrompt*>(modal);
        if (!prompt) return false;
        if (prompt == answered_) return true; // the click is on its way
        answered_ = prompt;
        Shown.push_back({prompt->windowTitle(), prompt->HostValue->text(),
                         prompt->FingerprintValue->text(),
                         prompt->TrustedFingerprintValue ? prompt->TrustedFingerprintValue->text()
                                                         : QString()});
        if (WhileShown) WhileShown();
        auto* button = prompt->findChild<QPushButton*>(Button);
        if (!button) {
            ADD_FAILURE() << "no button " << Button.toStdString();
            prompt->reject();
            return true;
        }
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        return true;
    }

private:
    QPointer<QWidget> answered_;
};

// The window's answerer, with certificate prompts answered by prompts.
inline void AnswerCertificatesToo(QTimer& answerer, Dialogs& dialogs, CertificatePrompts& prompts) {
    QObject::disconnect(&answerer, nullptr, nullptr, nullptr);
    answerer.callOnTimeout([&dialogs, &prompts] {
        if (QWidget* modal = QApplication::activeModalWidget())
            if (!prompts.Take(modal)) dialogs.Answer(modal);
    });
}

// The server file's setting for an account's encryption; EncryptionChoice numbers the
// choices in the engine's order.
inline std::string EncryptionSetting(FtpEncryption encryption) {
    if (encryption == FtpEncryption::Plain) return {};
    return "Encryption=" + std::to_string(static_cast<int>(encryption)) + ";";
}

class RealServerWindow : public ConnectedWindow,
                         public ::testing::WithParamInterface<TransferVariant> {
protected:
    void SetUp() override {
        ConnectedWindow::SetUp();
        const ServerAccount& account = GetParam().Account;
        REQUIRE_SERVER(account);
        turn_.emplace();
        ASSERT_TRUE(local_.isValid());
        const std::string name = DirectoryPrefix() + account.Label + "-" + std::to_string(getpid());
        top_ = std::filesystem::path(*Env(account.Home)) / name;
        std::filesystem::remove_all(top_);
        std::filesystem::create_directories(top_);
        Fill();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top_))
            HandOver(account, entry.path());
        HandOver(account, top_);
        // vsftpd shows a named user the real file system; pyftpdlib shows the home as "/".
        const bool vsftpdNamed =
            account.Label.rfind("vsftpd", 0) == 0 && account.User != "anonymous";
        remoteTop_ = vsftpdNamed ? top_.string() : "/" + name;
        certificates_.Button = CertificateButton();
        AnswerCertificatesToo(answerer_, dialogs_, certificates_);
        Start({RealBookmark(account, GetParam().Passive, remoteTop_) +
               EncryptionSetting(account.Encryption) + "LocalDir=" + local_.path().toStdString() +
               ";"});
        dialogs_.Answers = {{"Enter password", QString::fromStdString(Resolve(account.Password))}};
        DoubleClick("Real");
        ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    }
    void TearDown() override {
        ConnectedWindow::TearDown();
        std::error_code ignored;
        if (!top_.empty()) std::filesystem::remove_all(top_, ignored);
    }

    // What a test puts into its directory before the window connects.
    virtual void Fill() {}
    virtual std::string DirectoryPrefix() const = 0;
    // How the test servers' self-signed certificate is answered.
    virtual QString CertificateButton() const { return "TrustOnceButton"; }

    // The local pane's directory, a fresh one, and a name in it.
    std::filesystem::path Local() const { return local_.path().toStdString(); }
    std::filesystem::path Local(const std::string& name) const { return Local() / name; }

    // The transfer is over: nothing runs, nothing waits, no progress window.
    bool Finished(int ms = kRealServerWaitMs) {
        return WaitFor(
            [this] {
                return !form_->WindowBusy && !form_->Ftp1.Busy && form_->Progress.isNull() &&
                       platform::ui::ScreenCursor() == platform::ui::CursorShape::Default;
            },
            ms);
    }

    void PutOnServer(const std::string& name, const std::string& bytes) {
        WriteFile(top_ / name, bytes);
        HandOver(GetParam().Account, top_ / name);
    }

    std::optional<RealServerTurn> turn_;
    CertificatePrompts certificates_;
    QTemporaryDir local_;
    std::filesystem::path top_;
    std::string remoteTop_;
};

} // namespace tern::test
