// The transfer queue in the real window: the user browses while a large file moves on a
// connection of its own, an overwrite question waits for its answer while the other files
// go on, Stop pauses the queue and a resume continues the part file, and what was left
// comes back after the window is closed. Against pyftpdlib and vsftpd, plain and TLS; and a
// server that takes one login only, where the queue moves on the browsing connection.

#include "app/main_form.h"
#include "dialogs/overwrite_prompt.h"
#include "queue/queue_file.h"
#include "tests/support/file_contents.h"
#include "tests/ui/real_server_window.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tern::test::kRealServerWaitMs;
using tern::test::RandomBytes;
using tern::test::ReadFile;
using tern::test::WaitFor;
using tern::test::WriteFile;

// Large enough that a listing and a change of directory end long before it does.
constexpr std::size_t kLargeSize = 128u * 1024 * 1024;

// Cheap to make and to compare, and no two blocks alike: a block out of place shows.
std::string NumberedBlocks(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; at += 8) {
        const std::uint64_t value = at * 2654435761u;
        std::memcpy(bytes.data() + at, &value, std::min<std::size_t>(8, size - at));
    }
    return bytes;
}

class QueueWindow : public tern::test::RealServerWindow {
protected:
    QueueWindow() { queueTransfers_ = true; }
    std::string DirectoryPrefix() const override { return "queue-"; }
    void Fill() override {
        for (int i = 1; i <= 3; ++i) {
            small_.push_back(RandomBytes(200 * 1024 + static_cast<std::size_t>(i), 40u + i));
            WriteFile(top_ / ("f" + std::to_string(i)), small_.back());
        }
        large_ = NumberedBlocks(kLargeSize);
        WriteFile(top_ / "large.bin", large_);
        fs::create_directories(top_ / "sub");
        WriteFile(top_ / "sub" / "inside.txt", "inside");
    }

    const TransferItem* ItemFor(const std::string& name) {
        for (const TransferItem& item : form_->Queue().Items())
            if (item.Name() == name) return &item;
        return nullptr;
    }
    bool InState(const std::string& name, ItemState state) {
        const TransferItem* item = ItemFor(name);
        return item && item->State == state;
    }
    bool Landed(const std::string& name, int ms = kRealServerWaitMs) {
        return WaitFor([&] { return InState(name, ItemState::Done); }, ms);
    }
    void DownloadSelected(std::initializer_list<const char*> names) {
        SelectIn(form_->FTPView, names);
        QTest::mouseClick(form_->SpeedButton2, Qt::LeftButton);
    }
    // The large file is on its way, a part of it here.
    bool LargeRunning() {
        return WaitFor(
            [&] {
                const TransferItem* item = ItemFor("large.bin");
                return item && item->State == ItemState::Running && item->BytesDone > 0;
            },
            kRealServerWaitMs);
    }
    bool LogHas(const QString& text) const { return form_->Log->toPlainText().contains(text); }
    // The file went on from its part file in one stream, or again in pieces (which keep
    // what is whole from the start of the part file; the queue's own tests check that).
    bool ContinuedInLog() const {
        return LogHas("continued from byte") || LogHas(" pieces from byte ") || LogHas(" pieces");
    }

    std::vector<std::string> small_;
    std::string large_;
};

TEST_P(QueueWindow, BrowsingGoesOnWhileALargeFileMoves) {
    DownloadSelected({"large.bin"});
    ASSERT_TRUE(LargeRunning()) << Said();
    // Transfers no longer hold the window or the browsing connection.
    EXPECT_FALSE(form_->WindowBusy);
    EXPECT_TRUE(form_->Progress.isNull());
    DoubleClick("sub");
    ASSERT_TRUE(WaitFor([&] { return Captions().contains("inside.txt"); }, kRealServerWaitMs))
        << Said();
    EXPECT_TRUE(InState("large.bin", ItemState::Running));
    // More can be queued meanwhile, from the directory the user is in now.
    DownloadSelected({"inside.txt"});
    ASSERT_TRUE(Landed("inside.txt")) << Said();
    ASSERT_TRUE(Landed("large.bin", 4 * kRealServerWaitMs)) << Said();
    EXPECT_TRUE(ReadFile(Local("large.bin")) == large_);
    EXPECT_EQ(ReadFile(Local("inside.txt")), "inside");
    // The certificate was asked about once: the queue's connections took the same one.
    EXPECT_LE(certificates_.Shown.size(), 1u);
}

TEST_P(QueueWindow, AnOverwriteQuestionWaitsWhileTheOtherFilesGoOn) {
    WriteFile(Local("f1"), "older");
    // The prompt is answered Overwrite once the other files are in (or after 20 s, which
    // fails the test); every other dialog as before.
    bool othersInWhileAsked = false, asked = false;
    int ticks = 0;
    QObject::disconnect(&answerer_, nullptr, nullptr, nullptr);
    answerer_.callOnTimeout([&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* prompt = dynamic_cast<TFReWrite*>(modal);
        if (!prompt) {
            if (modal && !certificates_.Take(modal)) dialogs_.Answer(modal);
            return;
        }
        if (asked) return;
        othersInWhileAsked = InState("f2", ItemState::Done) && InState("f3", ItemState::Done) &&
                             ReadFile(Local("f1")) == "older";
        if (!othersInWhileAsked && ++ticks < 2000) return;
        asked = true;
        QTimer::singleShot(0, prompt->BitBtn1, [button = prompt->BitBtn1] {
            QTest::mouseClick(button, Qt::LeftButton);
        });
    });
    DownloadSelected({"f1", "f2", "f3"});
    ASSERT_TRUE(Landed("f1", 2 * kRealServerWaitMs)) << Said();
    EXPECT_TRUE(asked);
    EXPECT_TRUE(othersInWhileAsked);
    EXPECT_TRUE(ReadFile(Local("f1")) == small_[0]);
    EXPECT_TRUE(ReadFile(Local("f3")) == small_[2]);
}

TEST_P(QueueWindow, StopPausesTheQueueAndResumeContinuesThePartFile) {
    DownloadSelected({"large.bin"});
    ASSERT_TRUE(LargeRunning()) << Said();
    // At once: Stop Transfer is offered within a tenth of a second, and a fast server may
    // be done by then.
    form_->Button4Click();
    ASSERT_TRUE(WaitFor([&] { return InState("large.bin", ItemState::Queued); }, kRealServerWaitMs))
        << Said();
    EXPECT_TRUE(form_->Scheduler().Paused());
    const fs::path part = Local("large.bin.filepart");
    ASSERT_TRUE(fs::exists(part));
    EXPECT_FALSE(fs::exists(Local("large.bin")));
    form_->Scheduler().Resume();
    ASSERT_TRUE(Landed("large.bin", 4 * kRealServerWaitMs)) << Said();
    EXPECT_TRUE(ReadFile(Local("large.bin")) == large_);
    EXPECT_TRUE(WaitFor([&] { return ContinuedInLog(); }, 1000)) << Said();
}

TEST_P(QueueWindow, WhatWasLeftComesBackAfterTheWindowIsClosed) {
    DownloadSelected({"large.bin"});
    ASSERT_TRUE(LargeRunning()) << Said();
    // Closing asks about the running transfers (answered Yes): they stop, and are kept.
    form_->close();
    // The program ends once logged off (the test's process goes on).
    ASSERT_TRUE(
        WaitFor([&] { return !form_->Ftp1.Connected && !form_->Ftp1.Busy; }, kRealServerWaitMs))
        << Said();
    form_.reset();
    const queue_file::Loaded kept = queue_file::Load(queue_file::DefaultPath());
    ASSERT_EQ(kept.Items.size(), 1u);
    EXPECT_TRUE(kept.Items[0].Resume);

    Start({RealBookmark(GetParam().Account, GetParam().Passive, remoteTop_) +
           tern::test::EncryptionSetting(GetParam().Account.Encryption) +
           "LocalDir=" + local_.path().toStdString() + ";"});
    ASSERT_TRUE(WaitFor([&] { return !form_->Queue().Items().empty(); }, kRealServerWaitMs))
        << Said();
    EXPECT_TRUE(std::any_of(
        dialogs_.Messages.begin(), dialogs_.Messages.end(),
        [](const QString& text) { return text == "Resume 1 transfer from last time?"; }))
        << Said();
    DoubleClick("Real");
    ASSERT_TRUE(Landed("large.bin", 4 * kRealServerWaitMs)) << Said();
    EXPECT_TRUE(ReadFile(Local("large.bin")) == large_);
    EXPECT_TRUE(WaitFor([&] { return ContinuedInLog(); }, 1000)) << Said();
}

// Many small files in a directory, so that a kill lands in the middle of them.
class KilledQueueWindow : public QueueWindow {
protected:
    void Fill() override {
        fs::create_directories(top_ / "many");
        for (int i = 0; i < kManyFiles; ++i)
            WriteFile(top_ / "many" / ("m" + std::to_string(i)), Content(i));
    }
    static std::string Content(int i) { return std::string(700 + i % 50, char('a' + i % 26)); }
    static constexpr int kManyFiles = 6000;
};

TEST_P(KilledQueueWindow, AKilledWindowsQueueGoesOnAtTheNextStart) {
    form_.reset(); // the child keeps the queue file now
    QTemporaryDir childApp;
    ASSERT_TRUE(childApp.isValid());
    const tern::test::ServerAccount& account = GetParam().Account;
    {
        std::ofstream list((childApp.path() + "/ftplist.TXT").toStdString(), std::ios::binary);
        // Its password kept, as nobody answers the child's prompts.
        list << Bookmark("Real", std::stoi(tern::test::Env(account.Port).value_or("0")),
                         "User=" + tern::test::Resolve(account.User) +
                             ";Anonymous=0;SavePassword=1;Password=" +
                             tern::test::Resolve(account.Password) + ";Pasv=1;InitialDir=" +
                             remoteTop_ + ";LocalDir=" + local_.path().toStdString() + ";",
                         account.Host)
             << "\r\n";
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(TERN_QUEUE_CHILD_WINDOW, {childApp.path(), "many"});
    ASSERT_TRUE(child.waitForStarted());
    const std::string queueFile = queue_file::DefaultPath();
    const fs::path many = Local("many");
    // Killed once the queue file holds the walk and some files have landed.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ignored;
            return fs::exists(queueFile) && fs::exists(many) &&
                   std::distance(fs::directory_iterator(many, ignored), fs::directory_iterator()) >
                       20 &&
                   queue_file::Load(queueFile).Items.size() > 20;
        },
        4 * kRealServerWaitMs));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    const std::size_t left = queue_file::Load(queueFile).Items.size();
    ASSERT_GT(left, 0u) << "the child finished before it was killed";

    Start({RealBookmark(account, GetParam().Passive, remoteTop_) +
           "LocalDir=" + local_.path().toStdString() + ";"});
    ASSERT_TRUE(WaitFor([&] { return !form_->Queue().Items().empty(); }, kRealServerWaitMs))
        << Said();
    DoubleClick("Real");
    ASSERT_TRUE(WaitFor([&] { return !form_->Queue().HasWork(); }, 4 * kRealServerWaitMs))
        << Said();
    EXPECT_EQ(form_->Queue().Counts().Of(ItemState::Failed), 0) << Said();
    for (int i = 0; i < kManyFiles; ++i)
        ASSERT_EQ(ReadFile(many / ("m" + std::to_string(i))), Content(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Servers, KilledQueueWindow,
                         ::testing::ValuesIn(std::vector<tern::test::TransferVariant>{
                             tern::test::VariantsOf(tern::test::AllAccounts()).at(1)}),
                         [](const auto& info) { return info.param.Account.Label; });

std::vector<tern::test::TransferVariant> QueueVariants() {
    std::vector<tern::test::TransferVariant> variants;
    for (const auto& table : {tern::test::TransferVariants(), tern::test::TlsTransferVariants()})
        for (const tern::test::TransferVariant& variant : table) {
            const std::string& label = variant.Account.Label;
            // Named accounts of the two servers, passive; active once, plain.
            if (label != "pyftpdlib_named" && label != "vsftpd_named" && label != "pyftpdlib_tls" &&
                label != "vsftpd_tls")
                continue;
            if (!variant.Passive && label != "vsftpd_named") continue;
            variants.push_back(variant);
        }
    return variants;
}

INSTANTIATE_TEST_SUITE_P(Servers, QueueWindow, ::testing::ValuesIn(QueueVariants()),
                         [](const auto& info) {
                             return info.param.Account.Label +
                                    (info.param.Passive ? "_passive" : "_active");
                         });

// vsftpd's instance that takes one session from one address and sends slowly.
tern::test::ServerAccount SingleLoginVsftpd() {
    return {"vsftpd_single",         "TERN_VSFTPD_SINGLE_PORT", "$TERN_VSFTPD_USER",
            "$TERN_VSFTPD_PASSWORD", "TERN_VSFTPD_SINGLE_ROOT", "",
            "TERN_VSFTPD_USER"};
}

class OneLoginQueueWindow : public QueueWindow {
protected:
    // Each takes the server about two seconds.
    void Fill() override {
        for (int i = 1; i <= 3; ++i) {
            small_.push_back(RandomBytes(600 * 1024 + static_cast<std::size_t>(i), 60u + i));
            WriteFile(top_ / ("f" + std::to_string(i)), small_.back());
        }
        fs::create_directories(top_ / "sub");
        WriteFile(top_ / "sub" / "inside.txt", "inside");
    }
};

TEST_P(OneLoginQueueWindow, TheQueueMovesOnTheBrowsingConnectionBetweenTheUsersCommands) {
    DownloadSelected({"f1", "f2", "f3"});
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::any_of(form_->Queue().Items().begin(), form_->Queue().Items().end(),
                               [](const TransferItem& item) {
                                   return item.State == ItemState::Running && item.BytesDone > 0;
                               });
        },
        kRealServerWaitMs))
        << Said();
    // A file is moving on the only login there is: the change of directory waits for the
    // connection, stops the file and lets it go on afterwards.
    DoubleClick("sub");
    ASSERT_TRUE(WaitFor([&] { return Captions().contains("inside.txt"); }, kRealServerWaitMs))
        << Said();
    EXPECT_TRUE(LogHas("Waiting for the transfer to finish")) << Said();
    for (const char* name : {"f1", "f2", "f3"})
        ASSERT_TRUE(Landed(name)) << name << Said();
    EXPECT_TRUE(LogHas("Stopping the transfer for your command")) << Said();
    EXPECT_EQ(form_->Queue().Counts().Of(ItemState::Failed), 0) << Said();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(ReadFile(Local("f" + std::to_string(i))) == small_[i - 1]) << i;
    // Lent again once idle, and given back in the directory the user is in: a refresh
    // there lists it.
    ASSERT_TRUE(WaitFor([&] { return !form_->Ftp1.Busy; }, kRealServerWaitMs));
    form_->FTPView->Clear();
    QTest::keyClick(form_->FTPView->ActiveView(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return Captions().contains("inside.txt") && !form_->WindowBusy; },
                        kRealServerWaitMs))
        << Said();
}

INSTANTIATE_TEST_SUITE_P(Servers, OneLoginQueueWindow,
                         ::testing::Values(tern::test::TransferVariant{SingleLoginVsftpd(), true}),
                         [](const auto& info) { return info.param.Account.Label; });

} // namespace
