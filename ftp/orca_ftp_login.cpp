// The login: greeting, USER, PASS, ACCT, SYST, the optional PASV and initial CWD.

#include "ftp/orca_ftp.h"
#include "ftp/server_type.h"

namespace {

char ReplyClass(std::string_view line) {
    return line.empty() ? '\0' : line[0];
}

} // namespace

void TOrcaFtp::HandleLoginReply(std::string_view line) {
    const char replyClass = ReplyClass(line);
    switch (ReplyState) {
    case 0: // greeting
        if (replyClass != '2') {
            FatalError(ftpeServerDown);
            return;
        }
        if (Encryption == FtpEncryption::ExplicitIfAvailable ||
            Encryption == FtpEncryption::RequireExplicit)
            SendCommandState("AUTH TLS", kAuthState);
        else if (Encryption == FtpEncryption::Implicit)
            SendCommandState("PBSZ 0", kPbszState);
        else
            ContinueLoginAfterGreeting();
        return;
    case 1: // USER
    case 2: // PASS
    case 3: // ACCT
        if (replyClass == '2') {
            SendCommandState("SYST", 5);
        } else if (replyClass == '3' && ReplyState == 1) {
            if (AskForLogin(ftpnPassword, UserPassword))
                SendCommandState("PASS " + UserPassword, 2);
        } else if (replyClass == '3' && ReplyState == 2) {
            if (AskForLogin(ftpnAccount, UserAccount)) SendCommandState("ACCT " + UserAccount, 3);
        } else {
            LoginRefused();
        }
        return;
    case 5: // SYST: every answer is taken, a refusal just means "no idea"
        OpCode = 1;
        ServerType = ServerTypeFromSystReply(line);
        if (Passive)
            SendCommandState("Pasv", 9);
        else if (!InitialDirectory.empty())
            SendCommandState("CWD " + InitialDirectory, 6);
        else
            LoginComplete();
        return;
    case 9: // PASV at login: the numbers are kept, the login goes on as without it
        if (replyClass != '2' || !(PassiveReplyEndpoint = ParsePassiveReply(line))) {
            FatalError(ftpeUnexpectedReply);
            return;
        }
        if (!InitialDirectory.empty())
            SendCommandState("CWD " + InitialDirectory, 6);
        else
            LoginComplete();
        return;
    case 6: // initial CWD: a refusal does not stop the login
        if (replyClass != '2') ReportInfo(ftpiCommandFailed, "");
        LoginComplete();
        return;
    default:
        return;
    }
}

void TOrcaFtp::ContinueLoginAfterGreeting() {
    if (AskForLogin(ftpnUserId, UserName)) SendCommandState("USER " + UserName, 1);
}

void TOrcaFtp::CancelLogin() {
    LoginCancelled = true;
}

// False when the user gave up at the prompt: then QUIT goes out in place of the answer.
bool TOrcaFtp::AskForLogin(TFtpInfoNeeded need, std::string& value) {
    AskFor(need, value);
    if (Closed) return false; // abandoned while the prompt was up
    if (!LoginCancelled) return true;
    LoginCancelled = false;
    SendQuit();
    return false;
}

void TOrcaFtp::LoginRefused() {
    ReportError(ftpeAccessDenied);
    SendQuit();
}

void TOrcaFtp::LoginComplete() {
    ReportInfo(ftpiLoggedIn, "Logged in");
    ReplyState = kIdleState;
    PostDone();
}
