// The control connection: connecting, reading replies, sending commands and the
// ways a session ends.

#include "ftp/control_lines.h"
#include "ftp/orca_ftp.h"
#include "ftp/server_address.h"
#include "ftp/socket_errors.h"
#include "platform/sockets/wsa_errors.h"

#include <algorithm>
#include <arpa/inet.h>

namespace msg = platform::messages;
using platform::sockets::WSAHOST_NOT_FOUND;

namespace {

constexpr unsigned kWatchdogTimerId = 1;
constexpr int kReceiveSize = 2048;

bool IsDottedQuad(const std::string& text) {
    in_addr parsed{};
    return text.size() <= 15 && inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

// "::1", "[::1]", "2001:db8::7": taken as it stands, never looked up.
bool IsIpv6Literal(const std::string& text) {
    const std::string literal(WithoutBrackets(text));
    in6_addr parsed{};
    return inet_pton(AF_INET6, literal.c_str(), &parsed) == 1;
}

bool HasOnlyDigitsAndDots(const std::string& text) {
    return text.find_first_not_of("0123456789.") == std::string::npos;
}

// What the state machine sees in place of a reply when a command was not sent.
constexpr std::string_view kNotSentReply =
    "500 Not sent: the command holds a line break or a zero byte";

} // namespace

bool TOrcaFtp::Connect() {
    if (Busy) {
        ReportInfo(ftpiBusy, "");
        return false;
    }
    OnTimeOut = [this](TOrcaSocket*) { FatalError(ftpeTimeOut); };
    DropTls();
    Closed = false;
    Aborting = false;
    AskingUser = false;
    QuitSent = false;
    LoginCancelled = false;
    SessionPassive.reset();
    EpsvInPlaceOfPasv = false;
    SuccessValue = true;
    if (!InitWinsock()) {
        ReportError(ftpeWinsockInit);
        return false;
    }
    if (FtpServer().empty()) {
        std::string answer;
        if (OnFtpNeedInfo) OnFtpNeedInfo(this, ftpnHostname, answer);
        if (answer.empty()) {
            ReportError(ftpeNoServer);
            return false;
        }
        SetFtpServer(answer);
    }
    if (FtpPort == 0) FtpPort = 21;
    InMultiLine = false;
    MultiLineCode.clear();
    MultiLineCount = 0;
    ReplyState = 0;
    OwedReplies.assign(1, ReplyOwner::Engine); // the greeting
    Busy = true; // the login is an operation: nothing else may start before it ends
    OnConnect = [this](TOrcaSocket*) { ControlConnected(); };
    OnRead = [this](TOrcaSocket*) { ControlRead(); };
    OnClose = [this](TOrcaSocket*) { ControlClosed(); };
    Family = platform::sockets::AF_INET_FAMILY;
    CreateSocket();
    if (ErrorCheck()) return false;
    const std::string& target = NumericAddress.empty() ? HostName : NumericAddress;
    if (IsIpv6Literal(target)) {
        SetAddress(target);
        ResolvedAddresses.clear();
        platform::sockets::SockAddrAny literal{};
        literal.V6 = Address6;
        ResolvedAddresses.push_back(literal);
        ConnectToAddresses();
        return !Closed;
    }
    if (!NumericAddress.empty()) return ConnectToNumericAddress();
    return StartLookup(HostName);
}

bool TOrcaFtp::StartLookup(const std::string& name) {
    // A name the look-up would have to cut short is refused before it starts.
    if (name.size() > kMaxHostNameLength || name.find('\0') != std::string::npos) {
        LastError = WSAHOST_NOT_FOUND;
        ErrorCheck();
        return false;
    }
    ReportInfo(ftpiResolving, name);
    LookupAddresses(name);
    return !ErrorCheck();
}

bool TOrcaFtp::ConnectToNumericAddress() {
    if (IsDottedQuad(NumericAddress)) {
        SetAddress(NumericAddress);
        SetPort(FtpPort);
        BeginConnect();
        return !ErrorCheck();
    }
    // A text of digits and dots that is no IPv4 address can name no host either;
    // anything else that merely begins with a digit ("1example.net") is a host name.
    if (HasOnlyDigitsAndDots(NumericAddress)) {
        LastError = WSAHOST_NOT_FOUND;
        ErrorCheck();
        return false;
    }
    return StartLookup(NumericAddress);
}

void TOrcaFtp::LookupDone() {
    if (ErrorCheck()) return;
    UseAddress(ResolvedAddresses.front());
    NumericAddress = AddressText();
    ReportInfo(ftpiResolved, NumericAddress);
    ConnectToAddresses();
}

void TOrcaFtp::ConnectToAddresses() {
    SetPort(FtpPort);
    OnTryAddress = [this](TOrcaSocket*) {
        NumericAddress = AddressText();
        if (ResolvedAddresses.size() > 1)
            ReportInfo(ftpiTrying, "Trying " + NumericAddress + " port " + std::to_string(FtpPort));
    };
    ConnectToResolved();
    ErrorCheck();
}

void TOrcaFtp::ControlConnected() {
    if (ErrorCheck()) return;
    ReplyState = 0;
    ReportInfo(ftpiConnected, NumericAddress);
    Connected = true;
    ControlRemainder.clear();
    InReplyHandler = false;
    TouchReplyWatchdog();
    if (Encryption == FtpEncryption::Implicit) BeginControlTls();
}

void TOrcaFtp::ControlTimedOut() {
    StopReplyWatchdog();
    FatalError(ftpeTimeOut);
}

void TOrcaFtp::ControlRead() {
    if (InReplyHandler || Closed) return;
    char buffer[kReceiveSize];
    while (!Closed) {
        if (ControlHandshaking) {
            ControlTlsStep();
            return;
        }
        int received = ControlReceive(buffer, kReceiveSize);
        if (Closed) return;
        if (ErrorCheck()) return;
        std::string chunk(buffer, static_cast<std::size_t>(received));
        ReportInfo(ftpiReceived, chunk);
        if (chunk.empty()) return;
        std::string text = ControlRemainder + chunk;
        std::size_t pos = 0;
        std::string_view line;
        while (TakeControlLine(text, pos, line)) {
            InReplyHandler = true;
            DispatchReply(line);
            InReplyHandler = false;
            if (Closed) return;
        }
        ControlRemainder.assign(text, pos);
        if (ControlRemainder.size() > kMaxReplyLineLength) {
            FatalError(ftpeUnexpectedReply);
            return;
        }
        TouchReplyWatchdog();
    }
}

void TOrcaFtp::DispatchReply(std::string_view line) {
    if (line.empty()) return;
    if (line.size() > kMaxReplyLineLength) {
        FatalError(ftpeUnexpectedReply);
        return;
    }
    if (InMultiLine) {
        if (++MultiLineCount > kMaxReplyLines) {
            FatalError(ftpeUnexpectedReply);
            return;
        }
        if (line.size() < 4 || line.substr(0, 3) != MultiLineCode || line[3] != ' ') {
            // FEAT's answer is in the lines between its first and its last.
            if (ReplyState == kFeatState && !OwedReplies.empty() &&
                OwedReplies.front() == ReplyOwner::Engine)
                AddFeatureLine(line);
            return;
        }
    }
    if (line.size() >= 4 && line[3] == '-') {
        if (!InMultiLine) MultiLineCount = 1;
        InMultiLine = true;
        MultiLineCode = std::string(line.substr(0, 3));
        return;
    }
    InMultiLine = false;
    RouteReply(line);
}

// Servers answer in order, so the oldest owed reply is the one that came. A
// preliminary (1xx) reply leaves it owed.
void TOrcaFtp::RouteReply(std::string_view line) {
    if (OwedReplies.empty()) return; // no command asked for it
    const ReplyOwner owner = OwedReplies.front();
    if (line[0] != '1') OwedReplies.pop_front();
    if (ReplyState == kAbortState)
        HandleAbortReply(line, owner);
    else if (owner == ReplyOwner::Engine)
        HandleReply(line);
    // A raw command's reply was reported as received and is the user's alone.
}

void TOrcaFtp::HandleReply(std::string_view line) {
    switch (ReplyState) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 9:
    case kFeatState:
    case kUtf8State:
        HandleLoginReply(line);
        break;
    case kAuthState:
    case kPbszState:
    case kProtState:
        HandleSecurityReply(line);
        break;
    case 40:
    case 41:
    case 50:
    case 60:
        HandleCommandReply(line);
        break;
    case 7:
    case 8:
    case 10:
    case 12:
        HandleListingReply(line);
        break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25:
    case kDownloadSizeState:
        HandleDownloadReply(line);
        break;
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 35:
    case kUploadSizeState:
        HandleUploadReply(line);
        break;
    default: // the idle state and every number without a row ignore replies
        break;
    }
}

void TOrcaFtp::ControlClosed() {
    // A server that gives up during the handshake has failed TLS, not ended a session.
    if (ControlHandshaking && ControlTls) {
        ControlTls->SocketClosed();
        ControlTlsStep();
        if (Closed) return;
    }
    StopReplyWatchdog();
    OwedReplies.clear();
    // Only a QUIT ends with the server's close; anything else running is cut short.
    if (Busy && !QuitSent) {
        SuccessValue = false;
        CloseDataSockets();
        CloseLocalFile();
    }
    ReportInfo(ftpiDisconnected, "Disconnected");
    PostDone();
    PostQuit();
    Connected = false;
    DropTls();
}

bool TOrcaFtp::SendLine(const std::string& command, ReplyOwner owner) {
    if (Closed) return true;
    if (HoldsLineBreakOrZero(command)) return false;
    std::string text = command + "\r\n";
    ReportInfo(ftpiSent, ShownCommandLine(text));
    const bool abortedBefore = Aborting;
    std::size_t sent = 0;
    while (sent < text.size()) {
        msg::ProcessMessages();
        if (Closed) return true;
        // Stop was pressed meanwhile and ABOR went out first: the command would only
        // start what was just aborted.
        if (sent == 0 && Aborting && !abortedBefore && owner != ReplyOwner::Abort) return false;
        int accepted = ControlSend(text.data() + sent, static_cast<int>(text.size() - sent));
        if (Closed) return true;
        sent += static_cast<std::size_t>(accepted);
        if (ErrorCheck()) return true;
    }
    if (owner != ReplyOwner::Abort) OwedReplies.push_back(owner); // Abort records its own
    TouchReplyWatchdog();
    return true;
}

void TOrcaFtp::SendCommandState(const std::string& command, int newState) {
    bool sent = SendLine(command);
    if (Aborting) return; // the abort's wait owns the replies from here on
    ReplyState = newState;
    TouchReplyWatchdog();
    if (!sent) HandleReply(kNotSentReply);
}

void TOrcaFtp::SendCommand(const std::string& Line) {
    if (!SendLine(Line, ReplyOwner::Raw)) {
        ReportInfo(ftpiCommandFailed, "");
        SuccessValue = false;
    }
}

bool TOrcaFtp::ErrorCheck() {
    if (Closed || LastError == 0) return false;
    SocketErrorReport report = ReportForSocketError(LastError);
    FatalError(report.Code, report.Text);
    Closed = true;
    return true;
}

void TOrcaFtp::FatalError(FtpError code, const std::string& addinfo) {
    if (Closed) return;
    // The text may belong to what is closed below (a TLS channel's error).
    const std::string info = addinfo;
    StopReplyWatchdog();
    OwedReplies.clear();
    DataSocket->CloseSocket();
    ListenSocket->CloseSocket();
    CloseLocalFile();
    CloseSocket();
    DropTls();
    Connected = false;
    SuccessValue = false;
    if (OnFtpError) OnFtpError(this, code, info);
    PostQuit();
    // The session is over: nothing more is sent, read or reported until Connect.
    Closed = true;
}

// An operation runs until both its final reply and its data side are there, so a
// transfer whose 226 came first still waits for the data connection's end.
void TOrcaFtp::AbandonSession() {
    ++SessionNumber;
    StopReplyWatchdog();
    OwedReplies.clear();
    CloseDataSockets();
    CloseLocalFile();
    CloseSocket();
    DropTls();
    Connected = false;
    Busy = false;
    Aborting = false;
    OpCode = 0;
    ReplyState = kIdleState;
    // Whatever was under way finds the session over: nothing more is sent or read.
    Closed = true;
}

bool TOrcaFtp::AwaitingServer() const {
    return Connected && !AskingUser && (Busy || !OwedReplies.empty());
}

void TOrcaFtp::TouchReplyWatchdog() {
    if (ReplyTimeOut <= 0 || !AwaitingServer()) {
        StopReplyWatchdog();
        return;
    }
    // A user who pressed Stop waits for the server's answer, but not for long.
    int seconds = Aborting ? std::min(ReplyTimeOut, kAbortTimeOut) : ReplyTimeOut;
    msg::SetTimer(WatchdogWindow, kWatchdogTimerId, static_cast<unsigned>(seconds) * 1000);
}

void TOrcaFtp::StopReplyWatchdog() {
    msg::KillTimer(WatchdogWindow, kWatchdogTimerId);
}
