// Abort: the Telnet interrupt and synch sequence, ABOR, the running transfer closed
// on our side at once, and the wait until the server has answered all it was asked.

#include "ftp/orca_ftp.h"

#include <algorithm>

void TOrcaFtp::QueueControlBytes(const char* bytes, bool urgent) {
    ControlOutbox.push_back(ControlPiece{std::string(bytes, 2), urgent, false, false});
}

void TOrcaFtp::Abort() {
    if (Aborting || !Connected || Closed) return;
    StopTransfer(true);
}

void TOrcaFtp::StopTransfer(bool failed) {
    Aborting = true;
    static const char kInterruptProcess[] = {'\xFF', '\xF4'};
    static const char kDataMark[] = {'\xFF', '\xF2'};
    DropUnsentCommands();
    // MKD and the listing's PWD answer 257 themselves: that one is not the sentinel's.
    AbortedMayAnswer257 = OpCode == 3 || ReplyState == ReplyStates::ListingPwd;
    // Inside TLS there is no urgent data, and bare bytes would break the stream: ABOR
    // goes alone, as RFC 4217 clients send it.
    if (!ControlTls) {
        QueueControlBytes(kInterruptProcess, false);
        QueueControlBytes(kDataMark, true);
    }
    // Nothing else may start before the server has answered: its late replies to
    // the aborted command would be read as the next command's.
    Busy = true;
    SetReplyState(ReplyStates::Abort);
    // An upload's bytes still queued in the kernel (megabytes on a slow link) would
    // hold the server's answer back until they had all gone out.
    if (OpCode == 7) DataSocket->DropUnsentOnClose();
    CloseDataSockets();
    CloseLocalFile();
    StopUploadPump();
    DataDone = true;
    if (failed) SuccessValue = false;
    // Owed from now on, so that replies read while the lines go out cannot end the
    // wait before they are answered.
    OwedReplies.push_back(ReplyOwner::Abort);
    OwedReplies.push_back(ReplyOwner::AbortSentinel);
    // No data mark after the line: vsftpd reads it as the start of the next
    // command ("\377\362TYPE I" -> 500), which would end the next transfer.
    SendLine("ABOR", ReplyOwner::Abort);
    SendLine("PWD", ReplyOwner::Abort);
}

// How many replies an abort brings differs from server to server: vsftpd and pyftpdlib
// answer an aborted download with 426 and then "225 No transfer to ABOR", proftpd with
// 426 and 226; pure-ftpd ends the download with a lone "150 N seconds ..." line and
// answers ABOR alone ("226 Since you see this ABOR must've succeeded"), or not at all
// when the Telnet bytes lead it; an upload there brings 426 and 451 and nothing for ABOR.
// So none of them is counted: PWD follows ABOR, and its 257, which nothing aborted can
// send, says that everything before it has been answered.
void TOrcaFtp::HandleAbortReply(std::string_view line) {
    if (line[0] == '1' || OwedReplies.empty()) return;
    const ReplyOwner front = OwedReplies.front();
    const bool sentinel =
        line.substr(0, 3) == "257" && !(AbortedMayAnswer257 && front == ReplyOwner::Engine);
    if (!sentinel) {
        if (front != ReplyOwner::AbortSentinel) OwedReplies.pop_front();
        return;
    }
    auto answered = std::find(OwedReplies.begin(), OwedReplies.end(), ReplyOwner::AbortSentinel);
    OwedReplies.erase(OwedReplies.begin(), answered == OwedReplies.end() ? answered : answered + 1);
    AbortAnswered();
}

void TOrcaFtp::AbortAnswered() {
    SetReplyState(ReplyStates::Idle);
    PostDone();
}
