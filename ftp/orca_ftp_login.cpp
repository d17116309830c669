// The login: greeting, USER, PASS, ACCT, SYST, FEAT and OPTS UTF8 with ModernListings,
// the optional PASV and initial CWD.

#include "ftp/extended_passive_reply.h"
#include "ftp/orca_ftp.h"
#include "ftp/server_type.h"

namespace {

char ReplyClass(std::string_view line) {
    return line.empty() ? '\0' : line[0];
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

char UpperByte(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

void TOrcaFtp::HandleLoginReply(std::string_view line) {
    const char replyClass = ReplyClass(line);
    switch (ReplyState) {
    case ReplyStates::Greeting:
        if (replyClass != '2') {
            FatalError(ftpeServerDown);
            return;
        }
        // What the last session learnt of its server is not this one's.
        Features.clear();
        MlsdRefused = false;
        ListOptionRefused = false;
        ListingIsMlsd = false;
        WindowsServer = false;
        if (Encryption == FtpEncryption::ExplicitIfAvailable ||
            Encryption == FtpEncryption::RequireExplicit)
            SendCommandState("AUTH TLS", ReplyStates::Auth);
        else if (Encryption == FtpEncryption::Implicit)
            SendCommandState("PBSZ 0", ReplyStates::Pbsz);
        else
            ContinueLoginAfterGreeting();
        return;
    case ReplyStates::User:
    case ReplyStates::Password:
    case ReplyStates::Account:
        if (replyClass == '2') {
            SendCommandState("SYST", ReplyStates::Syst);
        } else if (replyClass == '3' && ReplyState == ReplyStates::User) {
            if (AskForLogin(ftpnPassword, UserPassword))
                SendCommandState("PASS " + UserPassword, ReplyStates::Password);
        } else if (replyClass == '3' && ReplyState == ReplyStates::Password) {
            if (AskForLogin(ftpnAccount, UserAccount))
                SendCommandState("ACCT " + UserAccount, ReplyStates::Account);
        } else {
            LoginRefused();
        }
        return;
    case ReplyStates::Syst: // every answer is taken, a refusal just means "no idea"
        OpCode = 1;
        ServerType = ServerTypeFromSystReply(line);
        WindowsServer = line.find("Windows_NT") != std::string_view::npos;
        if (ModernListings) {
            SendCommandState("FEAT", ReplyStates::Features);
        } else {
            ContinueLoginAfterSyst();
        }
        return;
    case ReplyStates::Features: // a refusal: the server offers nothing beyond RFC 959
        if (replyClass != '2') Features.clear();
        if (HasFeature("UTF8"))
            SendCommandState("OPTS UTF8 ON", ReplyStates::Utf8);
        else
            ContinueLoginAfterSyst();
        return;
    case ReplyStates::Utf8: // names are the server's bytes either way, so any answer will do
        ContinueLoginAfterSyst();
        return;
    case ReplyStates::LoginPassive: // the numbers are kept, the login goes on as without it
        HandleLoginPassiveReply(line);
        return;
    case ReplyStates::InitialDirectory: // a refusal does not stop the login
        if (replyClass != '2') ReportInfo(ftpiCommandFailed, "");
        LoginComplete();
        return;
    default:
        return;
    }
}

void TOrcaFtp::HandleLoginPassiveReply(std::string_view line) {
    const bool taken =
        !line.empty() && line[0] == '2' &&
        (SentEpsv ? (ExtendedPassivePort = ParseExtendedPassiveReply(line)).has_value()
                  : (PassiveReplyEndpoint = ParsePassiveReply(line)).has_value());
    if (!taken && !SentEpsv && !line.empty() && line[0] == '5') {
        SentEpsv = true;
        SendCommandState("EPSV", ReplyStates::LoginPassive);
        return;
    }
    if (!taken) {
        FatalError(ftpeUnexpectedReply);
        return;
    }
    if (SentEpsv && !OverIpv6()) EpsvInPlaceOfPasv = true;
    if (!InitialDirectory.empty())
        SendCommandState("CWD " + InitialDirectory, ReplyStates::InitialDirectory);
    else
        LoginComplete();
}

void TOrcaFtp::ContinueLoginAfterSyst() {
    SentEpsv = OverIpv6();
    if (Passive)
        SendCommandState(SentEpsv ? "EPSV" : "Pasv", ReplyStates::LoginPassive);
    else if (!InitialDirectory.empty())
        SendCommandState("CWD " + InitialDirectory, ReplyStates::InitialDirectory);
    else
        LoginComplete();
}

// RFC 2389: each feature on a line of its own, led by a blank, its name in any case.
void TOrcaFtp::AddFeatureLine(std::string_view line) {
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    if (line.empty()) return;
    std::string feature(line);
    for (char& c : feature) {
        if (c == ' ') break;
        c = UpperByte(c);
    }
    Features.push_back(std::move(feature));
}

bool TOrcaFtp::HasFeature(std::string_view name) const {
    for (const std::string& feature : Features) {
        const std::string_view word = std::string_view(feature).substr(0, feature.find(' '));
        if (word.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < word.size() && same; ++i)
            same = word[i] == UpperByte(name[i]);
        if (same) return true;
    }
    return false;
}

void TOrcaFtp::ContinueLoginAfterGreeting() {
    if (AskForLogin(ftpnUserId, UserName)) SendCommandState("USER " + UserName, ReplyStates::User);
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
    SetReplyState(ReplyStates::Idle);
    PostDone();
}
