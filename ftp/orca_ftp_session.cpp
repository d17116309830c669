// The control connection: connecting, reading replies, sending commands and the
// ways a session ends.

#include "ftp/control_lines.h"
#include "ftp/orca_ftp.h"
#include "ftp/question_scope.h"
#include "ftp/server_address.h"
#include "ftp/socket_errors.h"
#include "platform/sockets/wsa_errors.h"

#include <QLoggingCategory>
#include <algorithm>
#include <arpa/inet.h>

namespace msg = platform::messages;
using platform::sockets::WSAHOST_NOT_FOUND;

namespace {

#ifndef NDEBUG
// QT_LOGGING_RULES="tern.ftp.state.debug=true" shows every change of reply state.
Q_LOGGING_CATEGORY(ReplyStateTrace, "tern.ftp.state", QtWarningMsg)
#endif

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

} // namespace

bool TOrcaFtp::Connect() {
    if (Busy) {
        ReportInfo(ftpiBusy, "");
        return false;
    }
    // An open session would go on answering on the old socket: it ends here, silently.
    if (Connected || SocketHandle != platform::sockets::INVALID_SOCKET) AbandonSession();
    ResetSession();
    OnTimeOut = [this](TOrcaSocket*) { FatalError(ftpeTimeOut); };
    SuccessValue = true;
    if (!InitWinsock()) {
        ReportError(ftpeWinsockInit);
        return false;
    }
    if (FtpServer().empty()) {
        std::string answer;
        if (OnFtpNeedInfo) {
            QuestionScope asking(*this);
            OnFtpNeedInfo(this, ftpnHostname, answer);
        }
        if (answer.empty()) {
            ReportError(ftpeNoServer);
            return false;
        }
        SetFtpServer(answer);
    }
    if (FtpPort == 0) FtpPort = 21;
    OwedReplies.assign(1, ReplyOwner::Engine); // the greeting
    Busy = true; // the login is an operation: nothing else may start before it ends
    if (++OperationNumber == 0) ++OperationNumber; // 0 ends no operation
    OnConnect = [this](TOrcaSocket*) { ControlConnected(); };
    OnRead = [this](TOrcaSocket*) { ControlRead(); };
    OnClose = [this](TOrcaSocket*) { ControlClosed(); };
    OnWrite = [this](TOrcaSocket*) { ControlWritable(); };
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

// Everything one session learnt or left behind, gone before the next begins: a
// notification still posted by the last one never reaches this one.
void TOrcaFtp::ResetSession() {
    ++SessionNumber;
    DropTls();
    Closed = false;
    Aborting = false;
    AskingUser = false;
    QuitSent = false;
    LoginCancelled = false;
    SessionPassive.reset();
    EpsvInPlaceOfPasv = false;
    SessionType.clear();
    PendingType.clear();
    OpCode = 0;
    InMultiLine = false;
    MultiLineCode.clear();
    MultiLineCount = 0;
    UnsolicitedBytes = 0;
    ControlOutbox.clear();
    ControlPieceSent = 0;
    ControlRemainder.clear();
    Upload = {};
    SetReplyState(ReplyStates::Greeting);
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
    SetReplyState(ReplyStates::Greeting);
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
        if (chunk.empty()) return;
        // A server that talks while nobody asks is read, but not for ever.
        if (OwedReplies.empty() && (UnsolicitedBytes += chunk.size()) > kMaxUnsolicitedBytes) {
            FatalError(ftpeUnexpectedReply, "The server sent more than 1 MiB of replies that "
                                            "no command asked for");
            return;
        }
        ReportInfo(ftpiReceived, chunk);
        if (Closed) return;
        std::string text = ControlRemainder + chunk;
        std::size_t pos = 0;
        std::string_view line;
        while (TakeControlLine(text, pos, line)) {
            InReplyHandler = true;
            DispatchReply(line);
            InReplyHandler = false;
            if (Closed) return;
            // Whatever followed the 234 in the clear would be read as the first reply
            // inside TLS: a man in the middle could so write it.
            if (ControlHandshaking && pos < text.size()) {
                FatalError(ftpeSecureConnection,
                           "The server sent unencrypted data after agreeing to TLS");
                return;
            }
        }
        ControlRemainder.assign(text, pos);
        if (ControlRemainder.size() > kMaxReplyLineLength) {
            FatalError(ftpeUnexpectedReply);
            return;
        }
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
            if (ReplyState == ReplyStates::Features && !OwedReplies.empty() &&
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
// preliminary (1xx) reply leaves it owed, and does not give the server more time.
void TOrcaFtp::RouteReply(std::string_view line) {
    // An abort's replies are not counted, and give the server no more time.
    if (ReplyState == ReplyStates::Abort) {
        HandleAbortReply(line);
        return;
    }
    if (OwedReplies.empty()) return; // no command asked for it
    const ReplyOwner owner = OwedReplies.front();
    if (line[0] != '1') {
        OwedReplies.pop_front();
        // The next reply owed is given its time from here.
        TouchReplyWatchdog();
    }
    if (owner == ReplyOwner::Engine) HandleReply(line);
    // A raw command's reply was reported as received and is the user's alone.
}

void TOrcaFtp::HandleReply(std::string_view line) {
    switch (ReplyState) {
    case ReplyStates::ListingType:
    case ReplyStates::DownloadType:
    case ReplyStates::ResumeType:
    case ReplyStates::UploadType:
    case ReplyStates::ResumeUploadType:
        if (!PendingType.empty() && line.front() == '2') SessionType = PendingType;
        PendingType.clear();
        break;
    default:
        break;
    }
    switch (ReplyState) {
    case ReplyStates::Greeting:
    case ReplyStates::User:
    case ReplyStates::Password:
    case ReplyStates::Account:
    case ReplyStates::Syst:
    case ReplyStates::InitialDirectory:
    case ReplyStates::LoginPassive:
    case ReplyStates::Features:
    case ReplyStates::Utf8:
        HandleLoginReply(line);
        break;
    case ReplyStates::Auth:
    case ReplyStates::Pbsz:
    case ReplyStates::Prot:
        HandleSecurityReply(line);
        break;
    case ReplyStates::RenameFrom:
    case ReplyStates::RenameTo:
    case ReplyStates::SimpleCommand:
    case ReplyStates::Quit:
        HandleCommandReply(line);
        break;
    case ReplyStates::ListingPwd:
    case ReplyStates::ListingType:
    case ReplyStates::ListingAddress:
    case ReplyStates::Listing:
        HandleListingReply(line);
        break;
    case ReplyStates::DownloadType:
    case ReplyStates::DownloadAddress:
    case ReplyStates::Retrieve:
    case ReplyStates::ResumeType:
    case ReplyStates::ResumeAddress:
    case ReplyStates::DownloadRestart:
    case ReplyStates::DownloadSize:
    case ReplyStates::RetrieveSize:
        HandleDownloadReply(line);
        break;
    case ReplyStates::UploadType:
    case ReplyStates::UploadAddress:
    case ReplyStates::Store:
    case ReplyStates::ResumeUploadType:
    case ReplyStates::ResumeUploadAddress:
    case ReplyStates::UploadRestart:
    case ReplyStates::UploadSize:
        HandleUploadReply(line);
        break;
    case ReplyStates::Abort:
    case ReplyStates::Idle:
        break; // the abort's replies go elsewhere; idle ignores them
    }
}

void TOrcaFtp::SetReplyState(ReplyStates next) {
#ifndef NDEBUG
    if (next != ReplyState)
        qCDebug(ReplyStateTrace) << ReplyStateName(ReplyState) << "->" << ReplyStateName(next);
#endif
    ReplyState = next;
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
    ControlOutbox.clear();
    ControlPieceSent = 0;
    // Only a QUIT ends with the server's close; anything else running is cut short.
    if (Busy && !QuitSent) {
        SuccessValue = false;
        CloseDataSockets();
        CloseLocalFile();
        StopUploadPump();
    }
    Connected = false;
    DropTls();
    ReportInfo(ftpiDisconnected, "Disconnected");
    PostDone();
    PostQuit();
}

bool TOrcaFtp::ErrorCheck() {
    if (Closed || LastError == 0) return false;
    SocketErrorReport report = ReportForSocketError(LastError);
    FatalError(report.Code, report.Text);
    return true;
}

void TOrcaFtp::FatalError(FtpError code, const std::string& addinfo) {
    if (Closed) return;
    // The text may belong to what is closed below (a TLS channel's error).
    const std::string info = addinfo;
    StopReplyWatchdog();
    StopUploadPump();
    OwedReplies.clear();
    ControlOutbox.clear();
    ControlPieceSent = 0;
    DataSocket->CloseSocket();
    ListenSocket->CloseSocket();
    CloseLocalFile();
    CloseSocket();
    DropTls();
    Connected = false;
    Busy = false;
    SuccessValue = false;
    OpCode = 0;
    SetReplyState(ReplyStates::Idle);
    // The session is over before anyone hears of it: nothing more is sent, read or
    // reported until Connect, which the handler may call at once.
    Closed = true;
    const unsigned session = SessionNumber;
    if (OnFtpError) OnFtpError(this, code, info);
    // After the handler, which may have shown a box: its end comes once that is read.
    // A handler that connected again or abandoned the session has moved on.
    if (SessionNumber == session) PostQuit();
}

void TOrcaFtp::AbandonSession() {
    ++SessionNumber;
    StopReplyWatchdog();
    StopUploadPump();
    OwedReplies.clear();
    ControlOutbox.clear();
    ControlPieceSent = 0;
    CloseDataSockets();
    CloseLocalFile();
    CloseSocket();
    DropTls();
    Connected = false;
    Busy = false;
    Aborting = false;
    OpCode = 0;
    SetReplyState(ReplyStates::Idle);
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
