// The window over FTP over TLS: the certificate question and what trusting always
// remembers, transfers through TLS, the CHANGED warning, a refused certificate that
// ends the login before the password, and the status bar's word on encryption.
// Against vsftpd (explicit and implicit) and pyftpdlib, whose certificates are
// self-signed, so 127.0.0.1 is always asked about.

#include "tests/support/file_contents.h"
#include "tests/ui/real_server_window.h"

#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

namespace fs = std::filesystem;
using tern::test::AnswerCertificatesToo;
using tern::test::CertificatePrompts;
using tern::test::EncryptionSetting;
using tern::test::Env;
using tern::test::kRealServerWaitMs;
using tern::test::RandomBytes;
using tern::test::ReadFile;
using tern::test::RealServerTurn;
using tern::test::Resolve;
using tern::test::ServerAccount;
using tern::test::TransferVariant;
using tern::test::WaitFor;
using tern::test::WriteFile;

// The padlock is a picture beside the text, never a glyph in it: the fonts a desktop has
// may lack the glyph and show an empty box instead.
bool ShowsPadlock(const TForm1& form) {
    // An icon label without a pixmap gives a null image of height 0, so the loops below do not run
    // and the padlock counts as missing.
    const QImage image = form.SecurityIcon->pixmap().toImage();
    bool drawn = false;
    // One pixel that is not fully transparent is enough, and both loops stop at it. A pixmap that
    // is set but entirely transparent would look like an empty gap to the user, so it does not
    // pass.
    for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = qAlpha(image.pixel(x, y)) > 0;
    return form.SecurityIcon->isVisible() && drawn &&
           !form.SecurityStatus->text().contains(QString::fromUtf8("\xF0\x9F\x94\x92"));
}

// A variable that is not set reads as empty text, so a comparison with it fails in the test
// instead of reading an optional without a value.
QString EnvText(const char* name) {
    return QString::fromStdString(Env(name).value_or(""));
}

// What the window writes down for "Trust always".
std::string TrustedCertificatesOf(const QTemporaryDir& configDir) {
    return ReadFile(fs::path(configDir.path().toStdString()) / "ftptern" / "trusted-certificates");
}

// The version and cipher of the log's "TLS connection established (...)" line.
QString EstablishedSummary(const QStringList& log) {
    // The pattern is anchored at both ends and takes TLS 1.2 and 1.3 alone. A line ending in
    // "(TLSv1.3, TLS_AES_256_GCM_SHA384)" yields what is between the parentheses; an older
    // protocol version yields no match.
    static const QRegularExpression line("^TLS connection established \\((TLSv1\\.[23], \\S+)\\)$");
    for (const QString& entry : log)
        if (QRegularExpressionMatch match = line.match(entry); match.hasMatch())
            return match.captured(1);
    // Empty means that no such line was logged. The caller has to check for it before using the
    // parts of the summary.
    return {};
}

// Trust always, download and upload through TLS, quit, and connect again unasked.
class TrustedAlways : public tern::test::RealServerWindow {
protected:
    std::string DirectoryPrefix() const override { return "tls-win-"; }
    QString CertificateButton() const override { return "TrustAlwaysButton"; }
    // top_ is the server's directory as seen on the local disk. Writing there puts a file on the
    // server without FTP, and reading there later shows what an upload really stored.
    void Fill() override { WriteFile(top_ / "down.bin", down_); }

    // 307207 bytes, which is not a whole number of kilobytes, so a transfer that drops its last,
    // partly filled block is noticed.
    const std::string down_ = RandomBytes(300 * 1024 + 7, 41);
};

// The body starts with the login behind it: the certificate question has been answered by then,
// and the first checks look at what it showed.
TEST_P(TrustedAlways, AsksOnceTransfersThroughTlsAndRemembersTheCertificate) {
    const ServerAccount& account = GetParam().Account;
    // account.Port is the name of an environment variable, not a number; the number is that
    // variable's value.
    const QString port = EnvText(account.Port.c_str());
    const QString fingerprint = EnvText("TERN_TLS_CERT_SHA256");
    // Has to stop the test when it fails, because front() below needs an entry. The count also
    // serves as the baseline for the second connect, which must leave it at 1.
    ASSERT_EQ(certificates_.Shown.size(), 1u) << Said();
    const CertificatePrompts::Seen& seen = certificates_.Shown.front();
    EXPECT_EQ(seen.Title, "Unverified certificate");
    EXPECT_EQ(seen.Host, "127.0.0.1:" + port);
    EXPECT_EQ(seen.Fingerprint, fingerprint);
    EXPECT_TRUE(seen.TrustedBefore.isEmpty());

    const QString summary = EstablishedSummary(LogLines());
    ASSERT_FALSE(summary.isEmpty()) << Said();
    EXPECT_TRUE(form_->SecurityStatus->isVisible());
    // The status bar shows the part before the first ", ": of "TLSv1.3, TLS_AES_256_GCM_SHA384" it
    // is "TLSv1.3". The cipher is left to the tool tip, checked below.
    EXPECT_EQ(form_->SecurityStatus->text(), summary.section(", ", 0, 0));
    EXPECT_TRUE(ShowsPadlock(*form_));
    EXPECT_TRUE(form_->SecurityStatus->toolTip().contains(summary))
        << form_->SecurityStatus->toolTip().toStdString();
    EXPECT_TRUE(Captions().contains("down.bin")) << Said();

    SelectIn(form_->FTPView, {"down.bin"});
    QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    // Compared inside EXPECT_TRUE, so that a failure does not print some 300 KB of binary data, as
    // EXPECT_EQ would try to.
    EXPECT_TRUE(ReadFile(Local("down.bin")) == down_);

    const std::string up = RandomBytes(200 * 1024 + 3, 42);
    WriteFile(Local("up.bin"), up);
    // The file was written behind the window's back. Without a new listing the local pane has no
    // "up.bin" to select.
    form_->RefreshLocalFiles();
    SelectIn(form_->lvLoc, {"up.bin"});
    QTest::mouseClick(form_->SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(Finished()) << Said();
    // The remote pane is listed again after the upload. Waiting for that keeps the disconnect
    // below from falling into a running listing.
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    EXPECT_TRUE(ReadFile(top_ / "up.bin") == up);

    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList(kRealServerWaitMs)) << Said();
    EXPECT_FALSE(form_->SecurityStatus->isVisible());
    EXPECT_FALSE(form_->SecurityIcon->isVisible());
    EXPECT_TRUE(form_->SecurityStatus->text().isEmpty());

    // The same window connects a second time, and certificates_ is not cleared in between, so a
    // new question would raise the count to 2.
    DoubleClick("Real");
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    EXPECT_EQ(certificates_.Shown.size(), 1u) << "asked again about a trusted certificate";
    EXPECT_TRUE(form_->SecurityStatus->text().startsWith("TLSv1."));
    EXPECT_TRUE(ShowsPadlock(*form_));
    EXPECT_TRUE(dialogs_.Messages.isEmpty()) << Said();
    // The stored form is host, port and fingerprint with single spaces between them. Looking for
    // the three together proves that the trust belongs to this port and not just to the host.
    const std::string entry = "127.0.0.1 " + port.toStdString() + " " + fingerprint.toStdString();
    EXPECT_NE(TrustedCertificatesOf(configDir_).find(entry), std::string::npos)
        << TrustedCertificatesOf(configDir_);
}

std::vector<TransferVariant> TlsVariants() {
    std::vector<TransferVariant> variants;
    // Taken by value, since the encryption is changed below for this suite alone.
    for (ServerAccount account : tern::test::TlsAccounts()) {
        // vsftpd requires TLS: the window's strict choice must get through as well.
        if (account.Encryption == FtpEncryption::ExplicitIfAvailable)
            account.Encryption = FtpEncryption::RequireExplicit;
        // Each account appears twice, first in active and then in passive mode, because the two
        // open their data connections in opposite directions.
        for (bool passive : {false, true})
            variants.push_back({account, passive});
    }
    return variants;
}

INSTANTIATE_TEST_SUITE_P(Servers, TrustedAlways, ::testing::ValuesIn(TlsVariants()),
                         tern::test::VariantName);

// A window on a server file of its own, whose certificate prompts the test answers.
class EncryptedWindow : public tern::test::ConnectedWindow {
protected:
    void SetUp() override {
        ConnectedWindow::SetUp();
        AnswerCertificatesToo(answerer_, dialogs_, certificates_);
    }

    // The bookmark "Real" with this encryption, in passive mode.
    void StartWith(const ServerAccount& account) {
        // The turn is taken before the window exists and is held until turn_ is reset or the
        // fixture goes.
        turn_.emplace();
        Start({RealBookmark(account, true) + EncryptionSetting(account.Encryption)});
        // This replaces the whole set of answers. A test that needs a further answer has to add it
        // after StartWith, or it is lost here.
        dialogs_.Answers = {{"Enter password", QString::fromStdString(Resolve(account.Password))}};
    }

    // Connects and waits until the window is back at the server list.
    void ConnectUntilRefused() {
        DoubleClick("Real");
        // The window shows the server list before the connect as well. In a window that has asked
        // nothing yet, waiting for that list alone could end before anything has happened.
        ASSERT_TRUE(WaitFor([this] { return !certificates_.Shown.empty(); }, kRealServerWaitMs))
            << Said();
        ASSERT_TRUE(WaitForServerList(kRealServerWaitMs)) << Said();
        ExpectServerListState();
        EXPECT_TRUE(dialogs_.Messages.isEmpty()) << "a box after Cancel: " << Said();
        EXPECT_TRUE(LogLines().contains("Error: The server's certificate was not accepted"))
            << Said();
        EXPECT_FALSE(form_->SecurityStatus->isVisible());
    }

    static ServerAccount PyftpdTls(const char* port, const char* home) {
        // The port and the home are names of environment variables. The entries that begin with
        // "$" are turned into their values by Resolve, as StartWith does with the password.
        return {"pyftpdlib_tls",
                port,
                "$TERN_FTP_USER",
                "$TERN_FTP_PASSWORD",
                home,
                "",
                "",
                FtpEncryption::RequireExplicit};
    }

    std::optional<RealServerTurn> turn_;
    CertificatePrompts certificates_;
};

// Returns the client's end of the connection, or -1 if the socket has no address to give. The port
// arrives in network byte order: the bytes C3 50 are port 50000.
int LocalPort(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return ntohs(address.sin_port);
}

TEST_F(EncryptedWindow, CancelAtTheCertificateEndsTheLoginBeforeThePassword) {
    const ServerAccount account = PyftpdTls("TERN_PYFTPD_TLS_PORT", "TERN_PYFTPD_TLS_ROOT");
    REQUIRE_SERVER(account);
    const fs::path serverLog = *Env("TERN_PYFTPD_TLS_LOG");
    // Counts the PASS lines of all sessions in the server's log. The same count before and after
    // the refused login shows that no password arrived, whichever session it might be booked
    // under.
    auto passLines = [&] {
        const QString text = QString::fromStdString(ReadFile(serverLog));
        return text.count(QRegularExpression("<- PASS "));
    };
    const qsizetype passBefore = passLines();
    // The log's length in bytes up to here. Cutting it off later keeps an old session with the
    // same client port out of the search.
    const std::size_t logBefore = ReadFile(serverLog).size();
    StartWith(account);
    certificates_.Button = "CancelButton";
    int clientPort = -1;
    // The port has to be read while the question is open. Once the login is refused the connection
    // is closed, and the socket can no longer name its port.
    certificates_.WhileShown = [&] { clientPort = LocalPort(form_->Ftp1.SocketHandle); };
    ConnectUntilRefused();
    ASSERT_EQ(certificates_.Shown.size(), 1u);
    EXPECT_TRUE(LogLines().filter(QRegularExpression("^PASS ")).isEmpty()) << Said();

    // The server's record of this session is complete once it logs the session's end.
    const std::string session = "127.0.0.1:" + std::to_string(clientPort) + "-";
    ASSERT_TRUE(WaitFor(
        [&] {
            // Read afresh on each try, since the server goes on appending. The brackets in
            // pyftpdlib's prefix hold the user's name and are empty here because nobody has logged
            // in.
            const std::string text = ReadFile(serverLog);
            return text.find(session + "[] FTP session closed") != std::string::npos;
        },
        kRealServerWaitMs))
        << "no end of session " << session;
    // This session's lines only: others before or after it may have had the same port.
    const std::string whole = ReadFile(serverLog).substr(logBefore);
    const std::string text = whole.substr(0, whole.find(session + "[] FTP session closed"));
    // Goes from one mention of the session to the next; at + 1 keeps the search from finding the
    // same place again.
    for (std::size_t at = text.find(session); at != std::string::npos;
         at = text.find(session, at + 1)) {
        // On a last line without a line break, find gives npos. The length is then still far
        // larger than the text, and substr takes the rest.
        const std::string line = text.substr(at, text.find('\n', at) - at);
        EXPECT_EQ(line.find("<- PASS"), std::string::npos) << line;
    }
    EXPECT_EQ(passLines(), passBefore);
}

TEST_F(EncryptedWindow, AChangedCertificateIsTheChangedWarningWithBothFingerprints) {
    const ServerAccount account =
        PyftpdTls("TERN_PYFTPD_TLS_OTHER_CERT_PORT", "TERN_PYFTPD_TLS_OTHER_CERT_ROOT");
    REQUIRE_SERVER(account);
    const QString first = EnvText("TERN_TLS_OTHER_CERT_SHA256");
    const QString now = EnvText("TERN_TLS_CERT_SHA256");
    const fs::path switchFile = *Env("TERN_PYFTPD_TLS_OTHER_CERT_SWITCH");
    StartWith(account);
    certificates_.Button = "TrustAlwaysButton";
    DoubleClick("Real");
    ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
    ASSERT_EQ(certificates_.Shown.size(), 1u);
    EXPECT_EQ(certificates_.Shown[0].Fingerprint, first);
    QTest::mouseClick(form_->Button11, Qt::LeftButton);
    ASSERT_TRUE(WaitForServerList(kRealServerWaitMs)) << Said();

    // The file's presence is the switch, so it is written empty. From here on the server shows its
    // other certificate on the same port.
    WriteFile(switchFile, "");
    // A failed ASSERT returns from the test at once. The destructor removes the switch on that way
    // out too, so that later tests find the server with its first certificate.
    struct Remove {
        fs::path Path;
        ~Remove() { fs::remove(Path); }
    } remove{switchFile};
    certificates_.Button = "CancelButton";
    ConnectUntilRefused();
    ASSERT_EQ(certificates_.Shown.size(), 2u);
    const CertificatePrompts::Seen& changed = certificates_.Shown[1];
    EXPECT_EQ(changed.Title, "Server certificate CHANGED");
    EXPECT_EQ(changed.TrustedBefore, first);
    EXPECT_EQ(changed.Fingerprint, now);
    // Cancel trusts nothing new.
    const std::string stored = TrustedCertificatesOf(configDir_);
    // After Cancel the old fingerprint is still stored and the new one is not, so the next connect
    // would warn again.
    EXPECT_NE(stored.find(first.toStdString()), std::string::npos) << stored;
    EXPECT_EQ(stored.find(now.toStdString()), std::string::npos) << stored;
}

// A bookmark that only tries TLS logs in unencrypted where the server refuses it and the
// user says so, and the log says it too; a plain one never asks.
TEST_F(EncryptedWindow, WithoutTlsTheStatusSaysNotEncrypted) {
    struct Row {
        const char* Label;
        FtpEncryption Encryption;
        bool Refused; // AUTH TLS went out and was refused
    };
    const Row rows[] = {{"explicit_if_available", FtpEncryption::ExplicitIfAvailable, true},
                        {"plain", FtpEncryption::Plain, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Label);
        // The same server and user serve both rows, and the bookmark's encryption is the only
        // difference between them.
        const ServerAccount account{"vsftpd_named",      "TERN_VSFTPD_PORT",
                                    "$TERN_VSFTPD_USER", "$TERN_VSFTPD_PASSWORD",
                                    "TERN_VSFTPD_ROOT",  "",
                                    "TERN_VSFTPD_USER",  row.Encryption};
        REQUIRE_SERVER(account);
        StartWith(account);
        dialogs_.Answers["Not encrypted"] = "Connect unencrypted";
        // What was asked while the window started does not count; the number below is for this
        // connect alone.
        dialogs_.Prompts.clear();
        DoubleClick("Real");
        ASSERT_TRUE(WaitForListing(kRealServerWaitMs)) << Said();
        EXPECT_EQ(
            std::count_if(dialogs_.Prompts.begin(), dialogs_.Prompts.end(),
                          [](const auto& prompt) { return prompt.Caption == "Not encrypted"; }),
            row.Refused ? 1 : 0);
        const QStringList log = LogLines();
        EXPECT_EQ(log.contains("The server refused AUTH TLS: the connection is not encrypted"),
                  row.Refused)
            << Said();
        // contains() on a list compares whole entries. The refusal message, which also has "AUTH
        // TLS" in it, therefore does not pass for the command itself.
        EXPECT_EQ(log.contains("AUTH TLS"), row.Refused) << Said();
        EXPECT_TRUE(certificates_.Shown.empty());
        EXPECT_TRUE(form_->SecurityStatus->isVisible());
        EXPECT_EQ(form_->SecurityStatus->text(), "Not encrypted");
        EXPECT_FALSE(form_->SecurityIcon->isVisible());
        QTest::mouseClick(form_->Button11, Qt::LeftButton);
        ASSERT_TRUE(WaitForServerList(kRealServerWaitMs)) << Said();
        EXPECT_FALSE(form_->SecurityStatus->isVisible());
        // The window goes before the turn is given up, and the next row starts with new ones of
        // both.
        form_.reset();
        turn_.reset();
    }
}

TEST_F(EncryptedWindow, AnUnreadableListOfTrustedCertificatesIsSaidInTheLog) {
    // A directory in the place of the file makes reading fail for any user, even root, whom
    // missing permissions would not stop. It must be there before the window starts, since nothing
    // is connected in this test.
    fs::create_directories(fs::path(configDir_.path().toStdString()) / "ftptern" /
                           "trusted-certificates");
    Start();
    EXPECT_EQ(LogLines()
                  .filter(QRegularExpression("^The trusted certificates could not be read: "
                                             ".*trusted-certificates is not a file$"))
                  .size(),
              1)
        << Said();
}

// A bookmark without a port: implicit TLS has its own.
TEST_F(EncryptedWindow, NoPortIsTheEncryptionsStandardPort) {
    struct Row {
        const char* Encryption;
        int Port;
    };
    // Port 0 in the bookmark stands for none given. 990 is the standard port of implicit TLS; with
    // explicit TLS the connection begins as plain FTP, on port 21.
    for (const Row& row : {Row{"Encryption=3;", 990}, Row{"Encryption=2;", 21}}) {
        SCOPED_TRACE(row.Encryption);
        Start({Bookmark("Real", 0, "User=u;Password=p;Anonymous=0;SavePassword=1;") +
               row.Encryption});
        // Drops the answers and messages of the row before, as a failed connect may bring up boxes
        // of its own.
        dialogs_ = {};
        DoubleClick("Real");
        const QString connecting = QString("Connecting to 127.0.0.1, port %1").arg(row.Port);
        // Checked without waiting: the line must be in the log as soon as the double click
        // returns, whatever becomes of the attempt.
        EXPECT_TRUE(LogLines().contains(connecting)) << Said();
        // Nothing listens there on a test machine; where something does, the attempt ends.
        if (!WaitForServerList(kRealServerWaitMs))
            QTest::mouseClick(form_->Button11, Qt::LeftButton);
        ASSERT_TRUE(WaitForServerList(kRealServerWaitMs)) << Said();
        form_.reset();
    }
}

} // namespace
