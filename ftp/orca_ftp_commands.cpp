// The simple commands: CWD, MKD, RMD, DELE, rename and QUIT.

#include "ftp/orca_ftp.h"

// Each operation asks BeginOperation first and sends nothing if that returns false. Otherwise one
// command goes out with the reply state that HandleCommandReply later switches on; a rename takes
// two such rounds, 40 and then 41.
void TOrcaFtp::ChangeDirectory(const std::string& Dir) {
    if (!BeginOperation(2, true)) return;
    InitialDirectory = Dir;
    SendCommandState("CWD " + Dir, 50);
}

void TOrcaFtp::MakeDirectory(const std::string& Dir) {
    if (!BeginOperation(3, true)) return;
    SendCommandState("MKD " + Dir, 50);
}

void TOrcaFtp::RemoveDirectory(const std::string& Dir) {
    if (!BeginOperation(4, true)) return;
    SendCommandState("RMD " + Dir, 50);
}

void TOrcaFtp::DeleteFile(const std::string& FileName) {
    if (!BeginOperation(5, true)) return;
    SendCommandState("DELE " + FileName, 50);
}

void TOrcaFtp::Rename(const std::string& OldName, const std::string& NewName) {
    if (!BeginOperation(9, true)) return;
    // Kept until the server answers RNFR with 3xx, since RNTO goes out only then.
    RenameTarget = NewName;
    SendCommandState("RNFR " + OldName, 40);
}

void TOrcaFtp::Quit() {
    if (!BeginOperation(0, false)) return;
    SendQuit();
}

// The server's close that follows is the end asked for.
void TOrcaFtp::SendQuit() {
    QuitSent = true;
    SendCommandState("QUIT", 60);
}

void TOrcaFtp::HandleCommandReply(std::string_view line) {
    // An empty line becomes '\0', which matches no reply class and so counts as a refusal.
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case 40: // RNFR
        if (replyClass == '3') {
            SendCommandState("RNTO " + RenameTarget, 41);
            return;
        }
        break;
    case 41: // RNTO
    case 50: // CWD, MKD, RMD, DELE
        if (replyClass == '2') {
            ReplyState = kIdleState;
            PostDone();
            return;
        }
        break;
    case 60: // QUIT
        // A 2xx here only sets the state idle, with no PostDone.
        if (replyClass != '2') FatalError(ftpeNone);
        ReplyState = kIdleState;
        return;
    default:
        return;
    }
    // A 550 to DELE, or even a 2xx to RNFR, lands here: the operation ends as failed, without
    // FatalError.
    ReportInfo(ftpiCommandFailed, "");
    SuccessValue = false;
    ReplyState = kIdleState;
    PostDone();
}
