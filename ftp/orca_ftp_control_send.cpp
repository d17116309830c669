// Sending on the control connection: every command line and Telnet byte pair is
// queued and goes out as the socket takes it, never by waiting inside the call.

#include "ftp/control_lines.h"
#include "ftp/orca_ftp.h"

namespace {

// What the state machine sees in place of a reply when a command was not sent.
constexpr std::string_view kNotSentReply =
    "500 Not sent: the command holds a line break or a zero byte";
// What the state machine sees in place of the reply to a TYPE not sent again.
constexpr std::string_view kTypeKeptReply = "200 Type kept from before";

} // namespace

bool TOrcaFtp::SendLine(const std::string& command, ReplyOwner owner, bool startsDataTls) {
    if (Closed) return true;
    if (HoldsLineBreakOrZero(command)) return false;
    std::string text = command + "\r\n";
    ReportInfo(ftpiSent, ShownCommandLine(text));
    if (Closed) return true;
    const bool owed = owner != ReplyOwner::Abort; // Abort records its own
    if (owed) OwedReplies.push_back(owner);
    UnsolicitedBytes = 0;
    ControlOutbox.push_back(ControlPiece{std::move(text), false, startsDataTls, owed});
    FlushControlOutbox();
    TouchReplyWatchdog();
    return true;
}

// While an abort waits for its answers nothing of the aborted operation goes on.
void TOrcaFtp::SendCommandState(const std::string& command, ReplyStates newState) {
    if (Aborting) return;
    SetReplyState(newState);
    const bool sent = SendLine(command);
    if (!sent && !Closed) HandleReply(kNotSentReply);
}

void TOrcaFtp::SendTypeState(const std::string& command, ReplyStates newState) {
    if (Aborting) return;
    if (TypeOncePerSession && SessionType == command) {
        SetReplyState(newState);
        HandleReply(kTypeKeptReply);
        return;
    }
    // Unknown until the server has taken it: a refusal may leave either type.
    SessionType.clear();
    PendingType = command;
    SendCommandState(command, newState);
}

void TOrcaFtp::SendTransferCommand(const std::string& command, ReplyStates newState) {
    if (Aborting) return;
    TransferCommandSent = false;
    SetReplyState(newState);
    const bool sent = SendLine(command, ReplyOwner::Engine, true);
    if (!sent && !Closed) HandleReply(kNotSentReply);
}

void TOrcaFtp::SendCommand(const std::string& Line) {
    // It may change the type behind the component's back ("TYPE A" typed by the user).
    SessionType.clear();
    PendingType.clear();
    if (!SendLine(Line, ReplyOwner::Raw)) {
        ReportInfo(ftpiCommandFailed, "");
        SuccessValue = false;
    }
}

void TOrcaFtp::ControlWritable() {
    if (ControlHandshaking) {
        ControlTlsStep();
        return;
    }
    // A record that did not fit the socket goes out first.
    if (ControlTls && !ControlTls->Flush()) return;
    FlushControlOutbox();
}

// Until the socket is full (its next room to write continues) or nothing is left.
void TOrcaFtp::FlushControlOutbox() {
    while (!ControlOutbox.empty() && !Closed && !ControlHandshaking) {
        ControlPiece& piece = ControlOutbox.front();
        const char* rest = piece.Bytes.data() + ControlPieceSent;
        const int length = static_cast<int>(piece.Bytes.size() - ControlPieceSent);
        LastError = 0;
        const int taken = piece.Urgent ? SendUrgent(rest, length) : ControlSend(rest, length);
        if (Closed || ErrorCheck()) return;
        if (taken <= 0) return;
        ControlPieceSent += static_cast<std::size_t>(taken);
        if (ControlPieceSent < piece.Bytes.size()) continue;
        const ControlPiece done = std::move(piece);
        ControlOutbox.pop_front();
        ControlPieceSent = 0;
        ControlPieceGoneOut(done);
    }
}

void TOrcaFtp::ControlPieceGoneOut(const ControlPiece& piece) {
    if (!piece.StartsDataTls) return;
    TransferCommandSent = true;
    StartPendingDataTls();
}

// Lines still wholly in the queue when Stop is pressed would only start what is being
// aborted: they never go out, and no reply is owed for them.
void TOrcaFtp::DropUnsentCommands() {
    while (ControlOutbox.size() > (ControlPieceSent > 0 ? 1u : 0u)) {
        const ControlPiece& last = ControlOutbox.back();
        if (last.Owed && !OwedReplies.empty()) OwedReplies.pop_back();
        ControlOutbox.pop_back();
    }
}
