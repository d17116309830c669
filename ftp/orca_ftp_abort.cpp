// Abort: the Telnet interrupt and synch sequence, ABOR, and the running transfer
// closed on our side at once.

#include "ftp/orca_ftp.h"

bool TOrcaFtp::SendControlBytes(const char* bytes, bool urgent) {
    int sent = 0;
    while (sent < 2) {
        sent += urgent ? SendUrgent(bytes + sent, 2 - sent) : Send(bytes + sent, 2 - sent);
        if (Closed || ErrorCheck()) return false;
    }
    return true;
}

void TOrcaFtp::Abort() {
    if (Aborting) return;
    Aborting = true;
    static const char kInterruptProcess[] = {'\xFF', '\xF4'};
    static const char kDataMark[] = {'\xFF', '\xF2'};
    if (!SendControlBytes(kInterruptProcess, false) || !SendControlBytes(kDataMark, true)) return;
    // No data mark after the line: vsftpd reads it as the start of the next
    // command ("\377\362TYPE I" -> 500), which would end the next transfer.
    SendLine("ABOR");
    if (Closed) return;
    CloseDataSockets();
    CloseLocalFile();
    // Our side of the data is done; the server's 426 and 226 may still follow.
    DataDone = true;
    SuccessValue = false;
    PostDone();
}
