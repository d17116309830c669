#pragma once
// A TOrcaFtp talking to a scripted server on loopback, with every event recorded.

#include "ftp/orca_ftp.h"
#include "tests/support/event_wait.h"
#include "tests/support/ftp_event_log.h"
#include "tests/support/scripted_ftp_server.h"

#include <gtest/gtest.h>

namespace tern::test {

inline constexpr int kWaitMs = 5000;

// Greeting, USER, PASS and SYST of an ordinary login as user "tern", then `more`.
inline std::vector<ScriptStep> LoginScript(std::vector<ScriptStep> more = {}) {
    std::vector<ScriptStep> steps = {
        {"", {"220 Scripted server ready\r\n"}},
        {"USER tern", {"331 Password required\r\n"}},
        {"PASS secret", {"230 Logged in\r\n"}},
        {"SYST", {"215 UNIX Type: L8\r\n"}},
    };
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

struct EngineSession {
    explicit EngineSession(std::vector<ScriptStep> script, Loopback loopback = Loopback::V4)
        : Server(std::move(script), loopback) {
        Ftp.SetFtpServer(loopback == Loopback::V6 ? "::1" : "127.0.0.1");
        Ftp.FtpPort = Server.Port();
        Ftp.UserName = "tern";
        Ftp.UserPassword = "secret";
    }

    // Connects and waits until the login has ended one way or the other.
    void LogIn() {
        ASSERT_TRUE(Ftp.Connect());
        ASSERT_TRUE(WaitFor([this] { return Log.Has("LoggedIn") || Log.Has("quit"); }, kWaitMs));
        ASSERT_TRUE(Log.Has("LoggedIn")) << ::testing::PrintToString(Log.Lines);
        LoginEnd = Log.Lines.size();
    }

    // What was recorded after the login.
    std::vector<std::string> SinceLogin() const {
        return {Log.Lines.begin() + static_cast<std::ptrdiff_t>(LoginEnd), Log.Lines.end()};
    }

    // Pumps a little longer, so that events which should not come get their chance.
    static void Settle(int ms = 150) {
        WaitFor([] { return false; }, ms);
    }

    ScriptedFtpServer Server;
    TOrcaFtp Ftp;
    FtpEventLog Log{Ftp};
    std::size_t LoginEnd = 0;
};

using Lines = std::vector<std::string>;

} // namespace tern::test
