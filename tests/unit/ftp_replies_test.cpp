// What the engine reads out of single reply lines, the line ends of ASCII mode, and
// its sockets error table.

#include "ftp/ascii_line_ends.h"
#include "ftp/control_lines.h"
#include "ftp/extended_passive_reply.h"
#include "ftp/passive_reply.h"
#include "ftp/server_type.h"
#include "ftp/socket_errors.h"
#include "ftp/transfer_sizes.h"
#include "platform/sockets/wsa_errors.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Passes literal reply lines, data chunks and error numbers to the engine's small parsing and
// conversion functions and checks the results, without opening a connection. Most tests walk a
// table of rows and name the failing input in the message. Refused input is as much a part of the
// tables as accepted input. The line-end converters and the control-line splitter carry state from
// one call to the next, so their tests also depend on where the input is cut.
struct SystCase {
    const char* Reply;
    TFTPServerType Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in SystCase's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const SystCase& row, std::ostream* os) {
    *os << row.Reply;
}

// The instantiated tests run under the prefix "ServerType/", which keeps them a separate suite
// from the plain TEST of the same name below.
class SystReply : public ::testing::TestWithParam<SystCase> {};

TEST_P(SystReply, GivesTheListingStyle) {
    EXPECT_EQ(ServerTypeFromSystReply(GetParam().Reply), GetParam().Expected) << GetParam().Reply;
}

// Several names contain others, so the order of the checks matters. VMS wins over UNIX when both
// appear, and it must be told from plain VM, whose letters it contains. VMS needs MultiNet beside
// it to give anything but ftpstVmsUcx. A reply without code 215 gives the default even if it
// mentions UNIX.
INSTANTIATE_TEST_SUITE_P(
    ServerType, SystReply,
    ::testing::Values(
        SystCase{"215 UNIX Type: L8", ftpstUNIX}, SystCase{"215 unix type: l8", ftpstUNIX},
        SystCase{"215 VMS MultiNet V3.5", ftpstVmsMultinet}, SystCase{"215 VMS", ftpstVmsUcx},
        SystCase{"215 UNIX emulated by VMS", ftpstVmsUcx}, SystCase{"215 VM/VPS", ftpstVMVPS},
        SystCase{"215 VM is the operating system of this server", ftpstVM},
        SystCase{"215 MVS is the operating system of this server", ftpstMVS},
        SystCase{"215 ULTRIX", ftpstULTRIX}, // also holds no "UNIX"
        SystCase{"215 CLIX", ftpstClix}, SystCase{"215 QVT/Net", ftpstQVT},
        SystCase{"215 NCSA Telnet", ftpstNCSA}, SystCase{"215 Chameleon", ftpstChameleon},
        SystCase{"215 Windows_NT", ftpstDefault},
        SystCase{"500 UNIX? Never heard of it", ftpstDefault}, SystCase{"215", ftpstDefault},
        SystCase{"", ftpstDefault}));

// The count starts after "215 ". With 99 blanks, UNIX begins just past the limit; with 95, its
// four letters are characters 96 to 99 and are still found.
TEST(SystReply, LooksNoFurtherThanNinetyNineCharacters) {
    std::string far = "215 " + std::string(99, ' ') + "UNIX";
    EXPECT_EQ(ServerTypeFromSystReply(far), ftpstDefault);
    EXPECT_EQ(ServerTypeFromSystReply("215 " + std::string(95, ' ') + "UNIX"), ftpstUNIX);
}

TEST(PassiveReply, ReadsTheSixNumbers) {
    struct Row {
        const char* Line;
        bool Valid;
        unsigned Port;
    };
    // The port is the fifth number times 256 plus the sixth: 195 and 80 give 50000, and 1 and 2
    // give 258. Parentheses are optional. A number above 255, a missing number or a port of 0
    // makes the whole reply invalid.
    const Row rows[] = {
        {"227 Entering Passive Mode (127,0,0,1,195,80).", true, 195 * 256 + 80},
        {"227 Entering Passive Mode (127,0,0,1,0,21)", true, 21},
        {"227 =10,0,0,7,255,255", true, 65535},
        {"227 Entering Passive Mode 10,0,0,7,1,2", true, 258},
        {"227 Entering Passive Mode (127,0,0,1,256,1).", false, 0},
        {"227 Entering Passive Mode (127,0,0,1,4).", false, 0},
        {"227 Entering Passive Mode (127,0,0,1,4,).", false, 0},
        {"227 Entering Passive Mode ().", false, 0},
        {"227 Entering Passive Mode (1270,0,0,1,4,1)", false, 0},
        {"227 Entering Passive Mode (127,0,0,1,0,0).", false, 0}, // port 0
        {"227 =127,0,0,1,0,0", false, 0},
        {"227", false, 0},
    };
    for (const Row& row : rows) {
        auto endpoint = ParsePassiveReply(row.Line);
        // An ASSERT, because the port is read through the optional just below.
        ASSERT_EQ(endpoint.has_value(), row.Valid) << row.Line;
        if (row.Valid) {
            EXPECT_EQ(endpoint->Port, row.Port) << row.Line;
        }
    }
    // The table compares ports only; here four different numbers show that the address keeps the
    // order of the reply.
    auto endpoint = ParsePassiveReply("227 (192,168,7,9,1,1)");
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(std::vector<int>(endpoint->Address, endpoint->Address + 4),
              (std::vector<int>{192, 168, 7, 9}));
}

TEST(ExtendedPassiveReply, PortOnlyBetweenFourEqualDelimitersAndInRange) {
    struct Row {
        const char* Line;
        int Port; // 0: refused
    };
    // Any repeated character may delimit, but not a digit: in "(111644611)" the delimiter could
    // not be told from the port. Both ends of the range are tried, 1 and 65535 against 0 and
    // 65536. Eight digits are refused although their value, 21, would fit, and so are signs and
    // blanks.
    const Row rows[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering extended passive mode (|||65535|).", 65535},
        {"229 (!!!1!)", 1},
        {"229 Extended Passive Mode Entered (###21#) ok", 21},
        {"229 Entering Extended Passive Mode (|||65536|)", 0},
        {"229 Entering Extended Passive Mode (|||0|)", 0},
        {"229 Entering Extended Passive Mode (|||00000021|)", 0},
        {"229 Entering Extended Passive Mode (|||-1|)", 0},
        {"229 Entering Extended Passive Mode (|||6446)", 0},
        {"229 Entering Extended Passive Mode (|||6446!)", 0},
        {"229 Entering Extended Passive Mode (||6446|)", 0},
        {"229 Entering Extended Passive Mode (|2|::1|6446|)", 0},
        {"229 Entering Extended Passive Mode (111644611)", 0},
        {"229 Entering Extended Passive Mode (|||", 0},
        {"229 Entering Extended Passive Mode |||6446|", 0},
        {"229 Entering Extended Passive Mode (|||  6446|)", 0},
        {"227 Entering Passive Mode (|||6446|)", 0},
        {"229", 0},
        {"", 0},
    };
    for (const Row& row : rows) {
        // Port 0 is never valid, so it can stand for "refused" on both sides of the comparison.
        const std::optional<std::uint16_t> port = ParseExtendedPassiveReply(row.Line);
        EXPECT_EQ(port.value_or(0), row.Port) << row.Line;
    }
    // The first field is the address family, 2 for IPv6 and 1 for IPv4, chosen by the flag.
    EXPECT_EQ(ExtendedPortArgument(true, "::1", 6446), "|2|::1|6446|");
    EXPECT_EQ(ExtendedPortArgument(false, "192.0.2.1", 21), "|1|192.0.2.1|21|");
}

TEST(TransferSizes, TheAnnouncedSizeIsTheLastNumberOfBytesInParentheses) {
    struct Row {
        const char* Line;
        const char* Expected; // nullptr: nothing announced
    };
    // File names may hold parentheses of their own, so "(2019 trip)" must not count as a size.
    // When two groups qualify, the last wins, and "Bytes" matches in either case. An unclosed
    // group announces nothing.
    const Row rows[] = {
        {"150 Opening BINARY mode data connection for a.bin (12345 bytes).", "12345"},
        {"150 Opening BINARY mode data connection for photos (2019 trip).zip (7 bytes).", "7"},
        {"150 Opening data connection for x (1 bytes) (5368709120 Bytes)", "5368709120"},
        {"150 Opening ASCII mode data connection for (2019 trip)", nullptr},
        {"150 Opening data connection for x (127,0,0,1,4,1) (99 bytes)", "99"},
        {"150 Here comes the file (bytes)", nullptr},
        {"150 File status okay. About to open data connection.", nullptr},
        {"150 (12345 bytes", nullptr},
    };
    for (const Row& row : rows) {
        // The size comes back as text. "none" stands in for a missing one, so that such a row
        // fails with a readable message instead of an exception.
        std::optional<std::string> size = AnnouncedSizeText(row.Line);
        if (row.Expected == nullptr)
            EXPECT_FALSE(size) << row.Line;
        else
            EXPECT_EQ(size.value_or("none"), row.Expected) << row.Line;
    }
    // Only a 213 reply with a whole, non-negative number gives a value. A trailing blank is
    // accepted, trailing letters are not.
    EXPECT_EQ(SizeReplyValue("213 52428800"), 52428800);
    EXPECT_EQ(SizeReplyValue("213 7 "), 7);
    EXPECT_FALSE(SizeReplyValue("550 SIZE not allowed in ASCII mode."));
    EXPECT_FALSE(SizeReplyValue("213 -5"));
    EXPECT_FALSE(SizeReplyValue("213 12ab"));
}

TEST(AsciiLineEnds, WireAndFileLineEndsMeetAcrossChunkBoundaries) {
    struct Row {
        std::vector<std::string> Chunks;
        std::string Download; // the wire's chunks turned into file bytes
    };
    // A CR that ends a chunk cannot be judged until the next byte arrives. In "a\r" then "b\r\r\n"
    // the first CR is given back before the b, the second stays, and the third joins the LF to
    // become one line end.
    const Row rows[] = {
        {{"one\r\ntwo\r\n"}, "one\ntwo\n"}, {{"one\r", "\ntwo\r", "\n"}, "one\ntwo\n"},
        {{"a\rb", "\r"}, "a\rb\r"}, // a CR alone stays, also at the very end
        {{"a\r", "b\r\r\n"}, "a\rb\r\n"},   {{"", "x\n"}, "x\n"},
    };
    for (const Row& row : rows) {
        // A new converter for each row, since a held CR would otherwise run on into the next.
        AsciiDownloadLineEnds converter;
        std::string file, part;
        for (const std::string& chunk : row.Chunks) {
            converter.Convert(chunk.data(), chunk.size(), part);
            file += part;
        }
        // Finish() gives out a CR still held at the end of the data, as in the row that ends with
        // "\r". Each call replaces the contents of part, so it has to be appended every time.
        converter.Finish(part);
        file += part;
        EXPECT_EQ(file, row.Download) << ::testing::PrintToString(row.Chunks);
    }
    AsciiUploadLineEnds upload;
    std::string wire, part;
    // The blocks are cut between a CR and its LF. The converter must remember the last byte of the
    // first block, or it would put a second CR before the LF that opens the next.
    for (std::string block : {"one\ntwo\r", "\nthree\n\n"}) {
        upload.Convert(block.data(), block.size(), part);
        wire += part;
    }
    EXPECT_EQ(wire, "one\r\ntwo\r\nthree\r\n\r\n"); // an existing CR LF is not doubled
}

// The lone CR inside "220 c\rd" stays, because only one directly before the LF belongs to the line
// end. A bare "\r\n" gives an empty line.
TEST(ControlLines, SplitsOnLineFeedWithOrWithoutCarriageReturn) {
    std::string text = "220-a\r\n220-b\n\r\n220 c\rd\r\npartial";
    std::vector<std::string> lines;
    std::size_t pos = 0;
    std::string_view line;
    // Each call moves pos past the line it took. At "partial", which has no LF, it returns false
    // and leaves pos at the start of the rest, where more input can complete it. The line is a
    // view into text, so it is copied.
    while (TakeControlLine(text, pos, line))
        lines.emplace_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"220-a", "220-b", "", "220 c\rd"}));
    EXPECT_EQ(text.substr(pos), "partial");
}

TEST(SocketErrors, NumbersMapToTheirCodeAndText) {
    using namespace platform::sockets;
    // The numbers are Winsock codes under their platform::sockets names. The last row shows that a
    // number outside the known groups still gets a code and a text.
    struct Row {
        int SocketError;
        FtpError Code;
        const char* Text;
    };
    // One number of each group; the control-connection tests cover more end to end.
    const Row rows[] = {
        {WSANOTINITIALISED, ftpeWinsockInit, "Winsock not initialized"},
        {WSAEACCES, ftpeInvalidAddress, "Invalid address specified"},
        {WSAEADDRINUSE, ftpeInternal, "Unexpected internal error in component"},
        {WSAENOBUFS, ftpeWinsockGeneral, "General Winsock Error"},
        {WSAECONNABORTED, ftpeConnectionAborted,
         "Connection aborted due to timeout or other failure"},
        {WSAEMFILE, ftpeOutOfSockets, "Out of sockets"},
        {WSANO_DATA, ftpeAddressResolution, "Address resolution error"},
        {WSAEHOSTUNREACH, ftpeHostUnreachable, "Host Unreachable"},
        {WSAESHUTDOWN, ftpeConnectionClosed, "Connection closed by remote side"},
        {WSAEWOULDBLOCK, ftpeUnknown, "Unknown Error"},
    };
    for (const Row& row : rows) {
        SocketErrorReport report = ReportForSocketError(row.SocketError);
        EXPECT_EQ(report.Code, row.Code) << row.SocketError;
        // Compares the characters, not the pointers.
        EXPECT_STREQ(report.Text, row.Text) << row.SocketError;
    }
}

} // namespace
