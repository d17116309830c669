// Abort: the Telnet interrupt and synch sequence, ABOR, the running transfer closed
// on our side at once, and the wait for every reply the server still owes.

#include "ftp/orca_ftp.h"

#include <algorithm>

void TOrcaFtp::QueueControlBytes(const char* bytes, bool urgent) {
    ControlOutbox.push_back(ControlPiece{std::string(bytes, 2), urgent, false, false});
}

void TOrcaFtp::Abort() {
    if (Aborting || !Connected || Closed) return;
    Aborting = true;
    static const char kInterruptProcess[] = {'\xFF', '\xF4'};
    static const char kDataMark[] = {'\xFF', '\xF2'};
    DropUnsentCommands();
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
    SuccessValue = false;
    // Owed from now on, so that replies read while the line goes out cannot end the
    // wait before ABOR's own reply has come.
    OwedReplies.push_back(ReplyOwner::Abort);
    // No data mark after the line: vsftpd reads it as the start of the next
    // command ("\377\362TYPE I" -> 500), which would end the next transfer.
    SendLine("ABOR", ReplyOwner::Abort);
}

// vsftpd and pyftpdlib answer an aborted download with 426 and then "225 No transfer
// to ABOR"; a command still pending (TYPE, PORT, PASV) gets its own reply first; a
// transfer that had just ended gets 226 and then 225. RFC 959 allows 226 for ABOR.
void TOrcaFtp::HandleAbortReply(std::string_view line, ReplyOwner owner) {
    if (line[0] == '1') return;
    if (owner != ReplyOwner::Abort && line.substr(0, 3) == "225") {
        // Only ABOR is answered so: whatever came before it will not be answered.
        auto abortEntry = std::find(OwedReplies.begin(), OwedReplies.end(), ReplyOwner::Abort);
        if (abortEntry != OwedReplies.end()) OwedReplies.erase(OwedReplies.begin(), abortEntry + 1);
    }
    bool stillOwed = std::any_of(OwedReplies.begin(), OwedReplies.end(),
                                 [](ReplyOwner o) { return o != ReplyOwner::Raw; });
    if (!stillOwed) AbortAnswered();
}

void TOrcaFtp::AbortAnswered() {
    SetReplyState(ReplyStates::Idle);
    PostDone();
}
