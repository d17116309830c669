// The reply to the data address step (PORT, PASV, EPRT, EPSV), the passive
// connection that the next command waits for, and the fall-back to the other mode.

#include "ftp/extended_passive_reply.h"
#include "ftp/orca_ftp.h"

TOrcaFtp::DataStep TOrcaFtp::DataAddressReply(std::string_view line) {
    if (PassiveConnectDone) return DataStep::Go;
    if (PassiveTransfer) return PassiveAddressAccepted(line);
    if (!line.empty() && line[0] == '2') return DataStep::Go;
    // pyftpdlib answers 425 to a PORT it could not connect to at once; others refuse
    // EPRT with 5xx ("522 Network protocol not supported").
    return FallBack("The server refused active mode") ? DataStep::Wait : DataStep::Refused;
}

TOrcaFtp::DataStep TOrcaFtp::PassiveAddressAccepted(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    if (replyClass == '5' && !SentEpsv && !EpsvAsked) {
        // A server behind a translating router or one that speaks IPv6 inside may
        // refuse PASV and still take EPSV.
        EpsvAsked = true;
        SentEpsv = true;
        SendCommandState("EPSV", DataAddressState);
        return DataStep::Wait;
    }
    if (replyClass != '2') {
        if (SentEpsv && FallBack("The server refused passive mode")) return DataStep::Wait;
        return DataStep::Refused;
    }
    std::uint16_t port = 0;
    if (SentEpsv) {
        ExtendedPassivePort = ParseExtendedPassiveReply(line);
        if (!ExtendedPassivePort) return DataStep::Refused;
        port = *ExtendedPassivePort;
        if (EpsvAsked) EpsvInPlaceOfPasv = true;
    } else {
        std::optional<PassiveEndpoint> endpoint = ParsePassiveReply(line);
        if (!endpoint) return DataStep::Refused;
        port = endpoint->Port;
    }
    PassiveAddressReply = std::string(line);
    ConnectPassive(port);
    return DataStep::Wait;
}

bool TOrcaFtp::ConnectPassive(std::uint16_t port) {
    // The reply's address is not trusted: a server could aim the client anywhere.
    DataSocket->CloseSocket();
    DataSocket->Family = Family;
    DataSocket->Address.sin_addr = Address.sin_addr;
    DataSocket->Address6 = Address6;
    DataSocket->CreateSocket();
    DataSocket->SetPort(port);
    DataSocket->TimeOutConnect = TimeOutConnect;
    DataSocket->OnTimeOut = [this](TOrcaSocket*) {
        AwaitingPassiveConnect = false;
        if (!FallBack("The passive data connection timed out")) FatalError(ftpeTimeOut);
    };
    if (DataSocket->LastError == 0) DataSocket->BeginConnect();
    if (DataSocket->LastError != 0) {
        if (!FallBack("The passive data connection failed")) FatalError(ftpeDataTransfer);
        return false;
    }
    AwaitingPassiveConnect = true;
    return true;
}

// The command after the address step goes out only now, so that a connection that
// could not be made leaves no transfer command for the server to answer.
void TOrcaFtp::PassiveConnectArrived(void (TOrcaFtp::*established)()) {
    if (DataSocket->LastError != 0 && AwaitingPassiveConnect && !Aborting) {
        AwaitingPassiveConnect = false;
        if (FallBack("The passive data connection failed")) return;
    }
    (this->*established)();
    if (Closed || Aborting || !AwaitingPassiveConnect) return;
    AwaitingPassiveConnect = false;
    PassiveConnectDone = true;
    const std::string reply = PassiveAddressReply;
    HandleReply(reply);
    PassiveConnectDone = false;
}

bool TOrcaFtp::FallBack(const std::string& why) {
    if (DataFallbackUsed || Aborting || Closed) return false;
    DataFallbackUsed = true;
    const bool passive = !PassiveTransfer;
    ReportInfo(ftpiDataFallback, why + "; trying " + (passive ? "passive" : "active") + " mode");
    CloseDataSockets();
    SendDataAddressFor(passive);
    return true;
}

// vsftpd answers the transfer command "425 Failed to establish connection." when it
// cannot reach our listener; the listener is still open as long as nothing came.
bool TOrcaFtp::FallBackWhenNoConnectionCame(std::string_view line) {
    if (PassiveTransfer || line.substr(0, 3) != "425" ||
        ListenSocket->SocketHandle == platform::sockets::INVALID_SOCKET)
        return false;
    return FallBack("No active data connection came");
}

void TOrcaFtp::DataModeWorked() {
    if (DataFallbackUsed) SessionPassive = PassiveTransfer;
}
