#pragma once
// A logged-in session on a named account of a real server, in active or passive
// mode, with a fresh directory of its own on the server and locally.

#include "tests/integration/real_server.h"
#include "tests/support/file_contents.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace tern::test {

namespace fs = std::filesystem;

struct TransferVariant {
    ServerAccount Account;
    bool Passive;
};

inline void PrintTo(const TransferVariant& row, std::ostream* os) {
    *os << row.Account.Label;
}

// The named accounts, where every test may write, in both modes.
inline std::vector<TransferVariant> VariantsOf(const std::vector<ServerAccount>& accounts) {
    std::vector<TransferVariant> variants;
    for (const ServerAccount& account : accounts)
        if (account.User != "anonymous")
            for (bool passive : {false, true})
                variants.push_back({account, passive});
    return variants;
}

// "vsftpd_named_passive": a parameterised test's name for its variant.
inline std::string VariantName(const ::testing::TestParamInfo<TransferVariant>& info) {
    return info.param.Account.Label + (info.param.Passive ? "_passive" : "_active");
}

inline std::vector<TransferVariant> TransferVariants() {
    return VariantsOf(AllAccounts());
}

inline std::vector<TransferVariant> Ipv6TransferVariants() {
    return VariantsOf(Ipv6Accounts());
}

inline std::vector<TransferVariant> TlsTransferVariants() {
    return VariantsOf(TlsAccounts());
}

// pure-ftpd's accounts, plain and over TLS.
inline std::vector<TransferVariant> PureFtpdVariants() {
    std::vector<TransferVariant> variants;
    for (const auto& table : {TransferVariants(), TlsTransferVariants()})
        for (const TransferVariant& variant : table)
            if (variant.Account.Label.rfind("pureftpd", 0) == 0) variants.push_back(variant);
    return variants;
}

inline std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

class RealTransfer : public ::testing::TestWithParam<TransferVariant> {
protected:
    void SetUp() override {
        const ServerAccount& account = GetParam().Account;
        REQUIRE_SERVER(account);
        // Each test and mode works in a directory of its own: tests run in parallel.
        std::string name =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        for (char& c : name)
            if (c == '/') c = '-';
        remoteDir_ = "xfer-" + name;
        serverDir_ = fs::path(*Env(account.Home)) / remoteDir_;
        fs::remove_all(serverDir_);
        fs::create_directories(serverDir_);
        HandOver(account, serverDir_);
        // The process too: two runs of the suite on one machine must not share it.
        localDir_ =
            fs::temp_directory_path() / ("tern-local-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(localDir_);
        fs::create_directories(localDir_);

        session_ = std::make_unique<RealSession>(account);
        session_->Ftp.Passive = GetParam().Passive;
        session_->Ftp.InitialDirectory = remoteDir_;
        ASSERT_TRUE(session_->Run([this] { session_->Ftp.Connect(); }, "LoggedIn"))
            << ::testing::PrintToString(session_->Log.Lines);
    }

    void TearDown() override {
        if (HasFailure() && session_) // the server's side of the story
            std::cerr << "received from the server:\n" << session_->Log.Received << "\n";
        if (session_ && session_->Ftp.Connected)
            session_->Run([this] { session_->Ftp.Quit(); }, "quit");
        session_.reset();
        std::error_code ignored;
        fs::remove_all(localDir_, ignored);
        fs::remove_all(serverDir_, ignored);
    }

    // A file on the server, owned so that the server may change it.
    void PutOnServer(const std::string& name, const std::string& content) {
        WriteFile(serverDir_ / name, content);
        HandOver(GetParam().Account, serverDir_ / name);
    }

    bool Download(const std::string& remote, const std::string& local, bool resume = false) {
        session_->Ftp.RemoteFile = remote;
        session_->Ftp.LocalFile = (localDir_ / local).string();
        return session_->Run([&] { session_->Ftp.Retrieve(resume); }, "FileReceived");
    }

    bool Upload(const std::string& local, const std::string& remote, bool resume = false) {
        session_->Ftp.LocalFile = (localDir_ / local).string();
        session_->Ftp.RemoteFile = remote;
        return session_->Run([&] { session_->Ftp.Store(resume); }, "FileStored");
    }

    bool HasError() const {
        for (const std::string& line : session_->Since)
            if (line.rfind("error", 0) == 0) return true;
        return false;
    }

    ProbedFtp& Ftp() { return session_->Ftp; }

    bool IsVsftpd() const { return GetParam().Account.Label.rfind("vsftpd", 0) == 0; }

    // Some event of the session begins with this.
    bool Logged(const std::string& start) const {
        const std::vector<std::string>& lines = session_->Log.Lines;
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    std::string remoteDir_;
    fs::path serverDir_;
    fs::path localDir_;
    std::unique_ptr<RealSession> session_;
};

} // namespace tern::test
