// The simple commands: CWD, MKD, RMD, DELE, rename and QUIT.

#include "ftp/orca_ftp.h"

// Each operation claims the engine through BeginOperation, queues its first command with the state
// that awaits the reply, and returns. HandleCommandReply later acts on that state: it ends the
// operation with PostDone or, for a rename, sends the second command. QUIT ends in Idle without
// PostDone.
void TOrcaFtp::ChangeDirectory(const std::string& Dir) {
    if (!BeginOperation(2, true)) return;
    InitialDirectory = Dir;
    SendCommandState("CWD " + Dir, ReplyStates::SimpleCommand);
}

void TOrcaFtp::MakeDirectory(const std::string& Dir) {
    // StopTransfer tests for this 3: an aborted MKD may still answer 257, which otherwise marks
    // the abort as answered.
    if (!BeginOperation(3, true)) return;
    SendCommandState("MKD " + Dir, ReplyStates::SimpleCommand);
}

void TOrcaFtp::RemoveDirectory(const std::string& Dir) {
    if (!BeginOperation(4, true)) return;
    SendCommandState("RMD " + Dir, ReplyStates::SimpleCommand);
}

void TOrcaFtp::DeleteFile(const std::string& FileName) {
    if (!BeginOperation(5, true)) return;
    SendCommandState("DELE " + FileName, ReplyStates::SimpleCommand);
}

void TOrcaFtp::Rename(const std::string& OldName, const std::string& NewName) {
    if (!BeginOperation(9, true)) return;
    // Stored before sending, because RNTO goes out only once RNFR has been answered.
    RenameTarget = NewName;
    SendCommandState("RNFR " + OldName, ReplyStates::RenameFrom);
}

void TOrcaFtp::Quit() {
    if (!BeginOperation(0, false)) return;
    SendQuit();
}

// The server's close that follows is the end asked for.
void TOrcaFtp::SendQuit() {
    QuitSent = true;
    SendCommandState("QUIT", ReplyStates::Quit);
}

void TOrcaFtp::HandleCommandReply(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case ReplyStates::RenameFrom:
        // Only a 3xx such as 350 asks for the new name; even a 250 here counts as failure.
        if (replyClass == '3') {
            SendCommandState("RNTO " + RenameTarget, ReplyStates::RenameTo);
            return;
        }
        break;
    case ReplyStates::RenameTo:
    case ReplyStates::SimpleCommand:
        if (replyClass == '2') {
            SetReplyState(ReplyStates::Idle);
            PostDone();
            return;
        }
        break;
    case ReplyStates::Quit:
        if (replyClass != '2') FatalError(ftpeNone);
        SetReplyState(ReplyStates::Idle);
        return;
    default:
        return;
    }
    // A name holding a line break also ends here, through the 500 that SendCommandState supplies
    // itself.
    ReportInfo(ftpiCommandFailed, "");
    SuccessValue = false;
    SetReplyState(ReplyStates::Idle);
    PostDone();
}
