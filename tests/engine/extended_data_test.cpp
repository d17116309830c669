// IPv6 and the extended data commands against the scripted server: EPSV and EPRT on
// ::1, EPSV after a refused PASV, the fall-back between the modes, and a host name
// whose first address does not answer.

#include "platform/sockets/wsa_errors.h"
#include "tests/engine/transfer_session.h"
#include "tests/support/wrapped_sockets_library.h"

#include <cstring>
#include <optional>

namespace tern::test {
namespace {

using Then = ScriptStep::Then;
using Data = ScriptStep::Data;
using namespace platform::sockets;

// RETR file.bin, sent on whatever data connection was made.
std::vector<ScriptStep> Retr() {
    // The 150 announces 7 bytes, exactly the length of "0123456", so the transfer counts as
    // complete. There is no address command here; the caller joins these steps behind the one it
    // wants.
    return {{"RETR file.bin",
             {"150 Opening BINARY mode data connection (7 bytes).\r\n"},
             Then::Continue,
             Data::Open},
            {"", {}, Then::Continue, Data::Send, "0123456"},
            {"", {}, Then::Continue, Data::Close},
            {"", {"226 Transfer complete.\r\n"}}};
}

std::string RefusedPasvReply() {
    // Nothing listens on this port, so the connection is refused. The reply carries the port as
    // two numbers, high byte first: 50000 becomes 195,80, as 195 * 256 + 80 = 50000.
    const std::uint16_t port = UnusedLoopbackPort();
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ").\r\n";
}

std::string RefusedEpsvReply() {
    // This form carries a port but no address; the client has to use the peer address of the
    // control connection, here ::1.
    return "229 Entering Extended Passive Mode (|||" +
           std::to_string(UnusedLoopbackPort(Loopback::V6)) + "|)\r\n";
}

const ScriptStep kTypeI = {"TYPE I", {"200 Switching to Binary mode.\r\n"}};
// {PASV} is a placeholder for address and port numbers that are known only at run time.
const ScriptStep kPassive = {"PASV", {"227 Entering Passive Mode ({PASV}).\r\n"}};
const ScriptStep kExtendedPassive = {"EPSV",
                                     {"229 Entering Extended Passive Mode (|||{EPSV_PORT}|)\r\n"}};
const ScriptStep kPort = {"PORT *", {"200 PORT command successful.\r\n"}};
// The address is fixed and the port left open, since the client's listening port is not known
// beforehand.
const ScriptStep kEprt = {"EPRT |2|::1|*", {"200 EPRT command successful.\r\n"}};
constexpr const char* kToActive = "info DataFallback The passive data connection failed; "
                                  "trying active mode";

struct Row {
    // Also becomes the gtest test name, so it must be unique and hold nothing but letters, digits
    // and underscores.
    const char* Name;
    Loopback Family;
    bool Passive;
    std::vector<ScriptStep> Steps; // after the login
    Lines Expected;                // the commands sent, fall-backs and errors
    bool Received;                 // file.bin arrived whole
    // The mode a successful fall-back settled on: true for passive, false for active. It stays
    // empty where no fall-back happened, where EPSV merely replaced PASV, and where the fall-back
    // failed too.
    std::optional<bool> SessionPassive;
};

// gtest finds this by argument-dependent lookup; without it a failing row would be printed as raw
// bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.Name;
}

std::vector<Row> Rows() {
    // A refused address command leads to the other mode before RETR is sent; a 425 comes after it,
    // so RETR appears twice in that row. In the last row the refused PASV connection has used up
    // the one fall-back, and the 425 that follows ends the transfer. A malformed EPSV reply, here
    // with port 0, gets no fall-back at all.
    return {
        {"Ipv6PassiveIsEpsvAtThePeerAddress",
         Loopback::V6,
         true,
         Join({{kTypeI, kExtendedPassive}, Retr()}),
         {"sent TYPE I", "sent EPSV", "sent RETR file.bin"},
         true,
         std::nullopt},
        {"Ipv6ActiveIsEprt",
         Loopback::V6,
         false,
         Join({{kTypeI, kEprt}, Retr()}),
         {"sent TYPE I", "sent EPRT *", "sent RETR file.bin"},
         true,
         std::nullopt},
        {"MalformedEpsvReplyEndsTheSession",
         Loopback::V6,
         true,
         {kTypeI, {"EPSV", {"229 Entering Extended Passive Mode (|||0|)\r\n"}, Then::Hang}},
         {"sent TYPE I", "sent EPSV", "error 13 Error"},
         false,
         std::nullopt},
        {"RefusedEprtFallsBackToEpsv",
         Loopback::V6,
         false,
         Join({{kTypeI,
                {"EPRT |2|::1|*", {"522 Network protocol not supported\r\n"}},
                kExtendedPassive},
               Retr()}),
         {"sent TYPE I", "sent EPRT *",
          "info DataFallback The server refused active mode; trying passive mode", "sent EPSV",
          "sent RETR file.bin"},
         true,
         true},
        {"EpsvConnectionRefusedFallsBackToEprt",
         Loopback::V6,
         true,
         Join({{kTypeI, {"EPSV", {RefusedEpsvReply()}}, kEprt}, Retr()}),
         {"sent TYPE I", "sent EPSV", kToActive, "sent EPRT *", "sent RETR file.bin"},
         true,
         false},
        {"RefusedPasvIsAskedEpsvOnce",
         Loopback::V4,
         true,
         Join({{kTypeI, {"PASV", {"500 PASV not understood\r\n"}}, kExtendedPassive}, Retr()}),
         {"sent TYPE I", "sent PASV", "sent EPSV", "sent RETR file.bin"},
         true,
         std::nullopt},
        {"RefusedPasvAndEpsvFallBackToPort",
         Loopback::V4,
         true,
         Join({{kTypeI, {"PASV", {"502 No\r\n"}}, {"EPSV", {"502 No\r\n"}}, kPort}, Retr()}),
         {"sent TYPE I", "sent PASV", "sent EPSV",
          "info DataFallback The server refused passive mode; trying active mode", "sent PORT *",
          "sent RETR file.bin"},
         true,
         false},
        {"PassiveConnectionRefusedFallsBackToPort",
         Loopback::V4,
         true,
         Join({{kTypeI, {"PASV", {RefusedPasvReply()}}, kPort}, Retr()}),
         {"sent TYPE I", "sent PASV", kToActive, "sent PORT *", "sent RETR file.bin"},
         true,
         false},
        {"ActiveConnectionThatNeverCameFallsBackToPasv",
         Loopback::V4,
         false,
         Join({{kTypeI,
                kPort,
                {"RETR file.bin", {"425 Failed to establish connection.\r\n"}},
                kPassive},
               Retr()}),
         {"sent TYPE I", "sent PORT *", "sent RETR file.bin",
          "info DataFallback No active data connection came; trying passive mode", "sent PASV",
          "sent RETR file.bin"},
         true,
         true},
        {"OnlyOneFallBackPerTransfer",
         Loopback::V4,
         true,
         {kTypeI,
          {"PASV", {RefusedPasvReply()}},
          kPort,
          {"RETR file.bin", {"425 Failed to establish connection.\r\n"}}},
         {"sent TYPE I", "sent PASV", kToActive, "sent PORT *", "sent RETR file.bin"},
         false,
         std::nullopt},
    };
}

class ExtendedData : public ::testing::TestWithParam<Row> {};

TEST_P(ExtendedData, DownloadSendsTheseCommands) {
    const Row& row = GetParam();
    TransferSession session(row.Steps, row.Family);
    session.Ftp.Passive = row.Passive;
    session.Names("file.bin", "file.bin");
    session.Ftp.Retrieve(false);
    ASSERT_TRUE(WaitFor([&] { return session.Log.Has("FileReceived") || session.Log.Has("quit"); },
                        kWaitMs));
    // Keeps commands, fall-back notes and errors and drops other events, so that the comparison
    // does not depend on them.
    Lines seen;
    for (const std::string& line : session.After())
        if (line.rfind("sent ", 0) == 0 || line.rfind("info DataFallback", 0) == 0 ||
            line.rfind("error ", 0) == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, row.Expected);
    EXPECT_EQ(session.Ftp.Success(), row.Received);
    if (row.Received) {
        EXPECT_EQ(ReadFile(session.Local("file.bin")), "0123456");
    }
    EXPECT_EQ(session.Ftp.SessionPassive, row.SessionPassive);
    EXPECT_EQ(session.Ftp.Passive, row.Passive) << "the bookmark's choice stays";
    // The log shows EPRT and PORT with a bare * for their arguments; the address in an EPRT is
    // checked here, against the script's |2|::1|.
    EXPECT_TRUE(session.Server.Mismatches().empty())
        << ::testing::PrintToString(session.Server.Mismatches());
}

INSTANTIATE_TEST_SUITE_P(Engine, ExtendedData, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return std::string(info.param.Name); });

// What a transfer learnt about the server is used by the next one at once.
TEST(ExtendedDataSession, TheNextTransferStartsWithWhatWorked) {
    struct Case {
        const char* Name;
        std::vector<ScriptStep> First;
        // The address command the second transfer must open with, without first repeating the one
        // that failed.
        ScriptStep NextAddress;
    };
    const Case cases[] = {
        {"the active mode of a fall-back", {kTypeI, {"PASV", {RefusedPasvReply()}}, kPort}, kPort},
        {"EPSV after a refused PASV",
         {kTypeI, {"PASV", {"500 PASV not understood\r\n"}}, kExtendedPassive},
         kExtendedPassive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Had the client gone back to PASV in the second round, it would have met PORT or EPSV in
        // the script and left a mismatch.
        TransferSession session(Join({c.First, Retr(), {kTypeI, c.NextAddress}, Retr()}));
        session.Ftp.Passive = true;
        for (const char* local : {"first.bin", "second.bin"}) {
            session.Names("file.bin", local);
            // Has would stay true from the first transfer on, so the second round waits for the
            // count to rise.
            const int before = session.Log.Count("FileReceived");
            session.Ftp.Retrieve(false);
            ASSERT_TRUE(
                WaitFor([&] { return session.Log.Count("FileReceived") > before; }, kWaitMs));
            EXPECT_EQ(ReadFile(session.Local(local)), "0123456");
        }
        EXPECT_TRUE(session.Server.Mismatches().empty())
            << ::testing::PrintToString(session.Server.Mismatches());
    }
}

// A name that resolves to ::1 first, where nothing listens, and then to 127.0.0.1.
AsyncHandle BothFamiliesLookup(Window window, unsigned message, const char*, char* buffer, int) {
    // The function replaces an asynchronous lookup, so it must return the same handle that its
    // message carries. Counting up before use gives 701 on the first call.
    static AsyncHandle nextHandle = 700;
    AddressList list{};
    list.Count = 2;
    list.Addresses[0].V6.sin6_family = AF_INET6_FAMILY;
    // The list starts zeroed, so setting the last of the 16 address bytes to 1 makes ::1.
    list.Addresses[0].V6.sin6_addr.s6_bytes[15] = 1;
    list.Addresses[1].V4.sin_family = AF_INET_FAMILY;
    const unsigned char loopback[4] = {127, 0, 0, 1};
    // Copied as raw bytes, which are already in network order.
    std::memcpy(&list.Addresses[1].V4.sin_addr, loopback, 4);
    // The answer must be in the caller's buffer before the message that announces it is posted.
    std::memcpy(buffer, &list, sizeof list);
    platform::messages::PostMessage(window, message, ++nextHandle, 0);
    return nextHandle;
}

TEST(Connection, NameWithBothFamiliesGoesOnToTheSecondAddress) {
    auto library = std::make_shared<WrappedSocketsLibrary>();
    library->Replace(ordAsyncGetAddresses, &BothFamiliesLookup);
    ScopedSocketsLibrary scoped(library);
    EngineSession session(LoginScript());
    // Replaces the numeric address set by the constructor, so that a lookup is needed. The port
    // stays that of the server, which listens on the IPv4 loopback, so the attempt at ::1 has to
    // fail first.
    session.Ftp.SetFtpServer("dual.example");
    session.Ftp.TimeOutConnect = 5;
    session.LogIn();
    const std::string port = std::to_string(session.Ftp.FtpPort);
    EXPECT_EQ(Lines(session.Log.Lines.begin(), session.Log.Lines.begin() + 5),
              (Lines{"info Resolving dual.example", "info Resolved ::1",
                     "info Trying Trying ::1 port " + port,
                     "info Trying Trying 127.0.0.1 port " + port, "info Connected 127.0.0.1"}));
    EXPECT_FALSE(session.Ftp.OverIpv6());
}

} // namespace
} // namespace tern::test
