// Asking for TLS on a plain server, and servers that agree to TLS and then fail it:
// the login goes on in the clear only where the user allowed it, and no password
// ever goes out unencrypted otherwise.

#include "tests/engine/engine_session.h"

#include <algorithm>
#include <optional>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;

// rfind with position 0 tries the very start of the line, so this is a prefix test; it serves for
// "error" lines as well as "sent" ones.
bool SentAny(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// "If available" never means "in the clear unasked": a refused AUTH TLS is put to the
// handler, and only its yes lets the login go on unencrypted.
TEST(Encryption, IfAvailableGoesOnInTheClearOnlyWhenTheUserSaysSo) {
    struct Row {
        const char* Name;
        std::optional<bool> Answer; // none: no handler
        bool LogsIn;
    };
    const Row rows[] = {{"yes", true, true}, {"no", false, false}, {"no handler", {}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<ScriptStep> steps = {{"", {"220 Scripted server ready\r\n"}},
                                         {"AUTH TLS", {"500 Unknown command.\r\n"}}};
        if (row.LogsIn) {
            const std::vector<ScriptStep> login = LoginScript();
            steps.insert(steps.end(), login.begin() + 1, login.end());
        } else {
            steps.push_back({"QUIT", {"221 Bye.\r\n"}, Then::Close});
        }
        EngineSession session(steps);
        session.Ftp.Encryption = FtpEncryption::ExplicitIfAvailable;
        std::string asked;
        if (row.Answer)
            session.Ftp.OnFtpUnencrypted = [&](TOrcaSocket*, const std::string& refusal) {
                asked = refusal;
                return *row.Answer;
            };
        ASSERT_TRUE(session.Ftp.Connect());
        ASSERT_TRUE(WaitFor([&] { return session.Log.Has("LoggedIn") || session.Log.Has("quit"); },
                            kWaitMs));
        EXPECT_EQ(asked, row.Answer ? "500 Unknown command." : "");
        EXPECT_EQ(session.Log.Has("LoggedIn"), row.LogsIn)
            << ::testing::PrintToString(session.Log.Lines);
        EXPECT_EQ(session.Log.Has("info NotSecured The server refused AUTH TLS: the connection is "
                                  "not encrypted"),
                  row.LogsIn);
        EXPECT_EQ(SentAny(session.Log.Lines, "sent USER"), row.LogsIn);
        if (!row.LogsIn) {
            EXPECT_TRUE(session.Log.Has(
                "error 29 The server does not support encryption: 500 Unknown command."))
                << ::testing::PrintToString(session.Log.Lines);
        }
        EXPECT_FALSE(session.Ftp.Encrypted());
        EXPECT_TRUE(session.Server.Mismatches().empty())
            << ::testing::PrintToString(session.Server.Mismatches());
    }
}

// Nothing of the login may go out once TLS was required and could not be had.
TEST(Encryption, NoLoginWithoutTheTlsTheUserAskedFor) {
    struct Row {
        const char* Name;
        FtpEncryption Encryption;
        std::vector<ScriptStep> AfterGreeting;
        const char* Error;
    };
    const std::vector<Row> rows = {
        {"AUTH refused, TLS required",
         FtpEncryption::RequireExplicit,
         {{"AUTH TLS", {"530 Please login with USER and PASS.\r\n"}}, {"QUIT", {"221 Bye.\r\n"}}},
         "error 29 The server does not offer TLS: 530 Please login with USER and PASS."},
        {"234, then no TLS but text",
         FtpEncryption::ExplicitIfAvailable,
         {{"AUTH TLS", {"234 Proceed.\r\n", "this is not a server hello\r\n"}, Then::Hang}},
         nullptr},
        // A man in the middle could so write the first reply inside TLS.
        {"234, with text behind it in the same read",
         FtpEncryption::RequireExplicit,
         {{"AUTH TLS", {"234 Proceed.\r\n200 PBSZ=0\r\n"}, Then::Hang}},
         "error 29 The server sent unencrypted data after agreeing to TLS"},
        {"234, then the server closes",
         FtpEncryption::ExplicitIfAvailable,
         {{"AUTH TLS", {"234 Proceed.\r\n"}, Then::Close}},
         nullptr},
        {"234, then silence: the reply time-out applies",
         FtpEncryption::ExplicitIfAvailable,
         {{"AUTH TLS", {"234 Proceed.\r\n"}, Then::Hang}},
         "error 8 Error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        std::vector<ScriptStep> steps = {{"", {"220 Scripted server ready\r\n"}}};
        steps.insert(steps.end(), row.AfterGreeting.begin(), row.AfterGreeting.end());
        EngineSession session(steps);
        session.Ftp.Encryption = row.Encryption;
        session.Ftp.ReplyTimeOut = 1;
        ASSERT_TRUE(session.Ftp.Connect());
        ASSERT_TRUE(WaitFor([&] { return session.Log.Has("quit"); }, kWaitMs))
            << ::testing::PrintToString(session.Log.Lines);
        EXPECT_FALSE(SentAny(session.Log.Lines, "sent USER"));
        EXPECT_FALSE(SentAny(session.Log.Lines, "sent PASS"));
        EXPECT_FALSE(session.Log.Has("LoggedIn"));
        if (row.Error)
            EXPECT_TRUE(session.Log.Has(row.Error)) << ::testing::PrintToString(session.Log.Lines);
        else
            EXPECT_TRUE(SentAny(session.Log.Lines, "error 29 TLS handshake failed"))
                << ::testing::PrintToString(session.Log.Lines);
    }
}

} // namespace
} // namespace tern::test
