#pragma once
// A logged-in engine session with a scratch directory for local files, and the
// scripts of an ordinary listing and download.

#include "tests/engine/engine_session.h"
#include "tests/support/file_contents.h"

#include <filesystem>
#include <unistd.h>

namespace tern::test {

namespace fs = std::filesystem;

// The PORT and EPRT arguments hold the client's random port.
inline Lines Normalised(Lines lines) {
    for (std::string& line : lines)
        for (const char* command : {"sent PORT ", "sent EPRT "})
            if (line.rfind(command, 0) == 0) line = std::string(command) + "*";
    return lines;
}

struct TransferSession : EngineSession {
    explicit TransferSession(std::vector<ScriptStep> steps, Loopback loopback = Loopback::V4)
        : EngineSession(LoginScript(steps), loopback) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '-';
        // The process too: two runs of the suite on one machine must not share it.
        dir =
            fs::temp_directory_path() / ("tern-engine-" + name + "-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        LogIn();
    }
    ~TransferSession() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string Local(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& content) const {
        WriteFile(dir / name, content);
    }
    bool Until(const std::string& event, int ms = kWaitMs) {
        bool arrived = WaitFor([&] { return Log.Has(event) || Log.Has("quit"); }, ms);
        Settle();
        return arrived && Log.Has(event);
    }
    // Sets the names of a download of file.bin (or another remote name) into dir.
    void Names(const std::string& remote, const std::string& local) {
        Ftp.RemoteFile = remote;
        Ftp.LocalFile = Local(local);
    }
    Lines After() const { return Normalised(SinceLogin()); }
    fs::path dir;
};

inline constexpr const char* kTwoEntries = "-rw-r--r--   1 ftp ftp   10 Jan 01  2020 a.txt\r\n"
                                           "drwxr-xr-x   2 ftp ftp 4096 Jan 01  2020 sub dir\r\n";

inline std::vector<ScriptStep> ListingSteps(bool replyBeforeClose,
                                            const std::string& data = kTwoEntries) {
    using Then = ScriptStep::Then;
    using Data = ScriptStep::Data;
    std::vector<ScriptStep> steps = {
        {"PWD", {"257 \"/pub/linux\" is the current directory\r\n"}},
        {"TYPE A", {"200 Type set to A\r\n"}},
        {"PORT *", {"200 PORT command successful\r\n"}},
        {"LIST", {"150 Here comes the directory listing\r\n"}, Then::Continue, Data::Open},
        {"", {}, Then::Continue, Data::Send, data},
    };
    if (replyBeforeClose) {
        steps.push_back({"", {"226 Directory send OK\r\n"}});
        steps.push_back({"", {}, Then::Continue, Data::Close});
    } else {
        steps.push_back({"", {}, Then::Continue, Data::Close});
        steps.push_back({"", {"226 Directory send OK\r\n"}});
    }
    return steps;
}

// TYPE I, PORT, (REST), RETR file.bin with its 150, the data, the close and 226.
inline std::vector<ScriptStep> DownloadSteps(
    const std::string& rest, const std::string& data,
    const std::string& opening = "150 Opening BINARY mode data connection (7 bytes).\r\n") {
    using Then = ScriptStep::Then;
    using Data = ScriptStep::Data;
    std::vector<ScriptStep> steps = {{"TYPE I", {"200 Switching to Binary mode.\r\n"}},
                                     {"PORT *", {"200 PORT command successful.\r\n"}}};
    if (!rest.empty()) steps.push_back({"REST " + rest, {"350 Restart position accepted.\r\n"}});
    steps.push_back({"RETR file.bin", {opening}, Then::Continue, Data::Open});
    steps.push_back({"", {}, Then::Continue, Data::Send, data});
    steps.push_back({"", {}, Then::Continue, Data::Close});
    steps.push_back({"", {"226 Transfer complete.\r\n"}});
    return steps;
}

} // namespace tern::test
