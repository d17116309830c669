// The data connection shared by listings, downloads and uploads: the address
// step (PORT or PASV), taking the connection, and the join of "final reply" and
// "data side done" that ends every transfer, in whichever order they come.

#include "ftp/extended_passive_reply.h"
#include "ftp/orca_ftp.h"

#include <algorithm>
#include <cerrno>

namespace msg = platform::messages;

// The listener on the control connection's local address: "h1,h2,h3,h4,p1,p2" for
// PORT over IPv4, "|2|address|port|" for EPRT over IPv6.
std::string TOrcaFtp::PortArgument() {
    std::string address = LocalAddress();
    ListenSocket->NumericAddress = address;
    ListenSocket->FtpPort = 0;
    ListingRemainder.clear();
    ListenSocket->SetAddress(address);
    ListenSocket->SetPort(0);
    ListenSocket->CreateSocket();
    ListenSocket->Listen();
    address = ListenSocket->LocalAddress();
    std::uint16_t port = ListenSocket->LocalPort();
    if (OverIpv6()) return ExtendedPortArgument(true, address, port);
    std::replace(address.begin(), address.end(), '.', ',');
    return address + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

void TOrcaFtp::PrepareTransferBuffer() {
    constexpr std::size_t kAlignment = 64;
    ActiveTransferUnit = std::clamp(TransferUnit, kMinTransferUnit, kMaxTransferUnit);
    const std::size_t needed = static_cast<std::size_t>(ActiveTransferUnit) + 1 + kAlignment;
    if (TransferStorage.size() < needed) TransferStorage.assign(needed, '\0');
    const auto at = reinterpret_cast<std::uintptr_t>(TransferStorage.data());
    TransferBuffer = TransferStorage.data() + (kAlignment - at % kAlignment) % kAlignment;
}

void TOrcaFtp::SendDataAddress(ReplyStates newState) {
    DataAddressState = newState;
    EpsvAsked = false;
    DataFallbackUsed = false;
    SendDataAddressFor(SessionPassive.value_or(Passive));
}

void TOrcaFtp::SendDataAddressFor(bool passive) {
    PassiveTransfer = passive;
    AwaitingPassiveConnect = false;
    PrepareTransferBuffer();
    // Some servers (pyftpdlib) connect as soon as they have the PORT command, before
    // they answer it: the handlers must be in place before it goes out.
    DataSocket->OnWrite = [this](TOrcaSocket*) { DataWritable(); };
    TransferCommandSent = false;
    PendingDataTls = nullptr;
    DataBroken.clear();
    if (OpCode == 7) {
        DataSocket->OnRead = nullptr;
        DataSocket->OnClose = [this](TOrcaSocket*) { FileClosed(); };
        UploadConnected = false;
        UploadAccepted = false;
        ExpectDataConnection(&TOrcaFtp::UploadConnectionUp);
    } else {
        DataSocket->OnRead = [this](TOrcaSocket*) {
            OpCode == 8 ? ListingReader() : DownloadReader();
        };
        DataSocket->OnClose = [this](TOrcaSocket*) {
            OpCode == 8 ? ListingClosed() : FileClosed();
        };
        ExpectDataConnection(&TOrcaFtp::DataAccepted);
    }
    if (PassiveTransfer) {
        SentEpsv = OverIpv6() || EpsvInPlaceOfPasv;
        SendCommandState(SentEpsv ? "EPSV" : "PASV", DataAddressState);
        return;
    }
    std::string argument = PortArgument();
    // Without a listening socket the server would be told to connect to nothing.
    if (ListenSocket->LastError != 0) {
        FatalError(ftpeDataTransfer);
        return;
    }
    SendCommandState((OverIpv6() ? "EPRT " : "PORT ") + argument, DataAddressState);
}

void TOrcaFtp::ExpectDataConnection(void (TOrcaFtp::*established)()) {
    if (PassiveTransfer) {
        DataSocket->OnConnect = [this, established](TOrcaSocket*) {
            PassiveConnectArrived(established);
        };
        ListenSocket->OnAccept = nullptr;
    } else {
        ListenSocket->OnAccept = [this, established](TOrcaSocket*) { (this->*established)(); };
        DataSocket->OnConnect = nullptr;
    }
}

bool TOrcaFtp::TakeDataConnection() {
    if (!PassiveTransfer) DataSocket->Accept(*ListenSocket);
    if (DataSocket->LastError != 0) {
        if (!Aborting) FatalError(ftpeDataTransfer);
        return false;
    }
    // Only the server we talk to may connect; anyone else is turned away unread
    // and the listener goes on waiting for the real connection.
    if (!PassiveTransfer && !DataSocket->SameHostAs(*this)) {
        DataSocket->CloseSocket();
        return false;
    }
    // One transfer, one connection: a second one must not replace the first.
    if (!PassiveTransfer) ListenSocket->CloseSocket();
    DataModeWorked();
    TouchReplyWatchdog();
    return true;
}

void TOrcaFtp::DataAccepted() {
    if (!TakeDataConnection()) return;
    if (BeginDataTls(&TOrcaFtp::DataReady)) DataReady();
}

void TOrcaFtp::DataReady() {
    BytesTransferred = 0;
    SuccessValue = true;
    TransferStart = msg::GetTickCount();
    TransferTime = 0;
    ListingRemainder.clear();
    Aborting = false;
}

std::int64_t TOrcaFtp::ElapsedSinceTransferStart() const {
    return static_cast<std::uint32_t>(msg::GetTickCount() - TransferStart);
}

void TOrcaFtp::CloseDataSockets() {
    DataSocket->CloseSocket();
    ListenSocket->CloseSocket();
    DataTls.reset();
    DataHandshaking = false;
    PendingDataTls = nullptr;
}

// Without a Commit a download's target stays as it was (see ftp/download_file.h).
void TOrcaFtp::CloseLocalFile() {
    DownloadTarget.Abandon();
    LocalFileHandle.Close();
    FileOpen = false;
}

void TOrcaFtp::LocalFileFailed(FtpError code, int error) {
    LocalFileError = error != 0 ? error : EIO;
    ReportError(code, LocalFile);
}

void TOrcaFtp::DataSideFinished() {
    DataDone = true;
    if (ReplyDone) FinalReplyArrived();
}

void TOrcaFtp::FinalReplyArrived() {
    ReplyDone = true;
    // An upload over TLS that has said close_notify is complete once the server says so.
    if (!DataDone && OpCode == 7 && UploadTlsClosing) {
        FinishFileData();
        return;
    }
    if (!DataDone) {
        TouchReplyWatchdog(); // the data side must still end, and is waited for
        return;
    }
    // The server says it sent everything, but what came cannot be trusted whole.
    if (!DataBroken.empty() && !TransferFailed) ReportError(ftpeDataTransfer, DataBroken);
    if (OpCode == 6)
        DownloadJoined();
    else if (OpCode == 7)
        UploadJoined();
    else
        ListingJoined();
}

// A final reply that is not 2xx: the transfer failed, the session goes on.
void TOrcaFtp::TransferRefused() {
    CloseLocalFile();
    CloseDataSockets();
    StopUploadPump();
    DataDone = true; // an upload still sending stops
    SetReplyState(ReplyStates::Idle);
    ReportInfo(ftpiCommandFailed, "");
    SuccessValue = false;
    PostDone();
}

// A server that cannot restart fails this transfer only, not the session.
bool TOrcaFtp::RestAccepted(std::string_view line) {
    if (!line.empty() && line[0] == '3') return true;
    TransferRefused();
    return false;
}

// The data connection was cut (a reset): this transfer failed, and its final
// reply is still awaited.
void TOrcaFtp::TransferFailedMidway() {
    AnnouncedSize = -1;
    if (!TransferFailed) ReportError(ftpeDataTransfer);
    FinishFileData();
}

// A protected data connection that ended before its TLS was up carried nothing that
// counts: the transfer fails once its final reply has come (a refusal says more, as
// vsftpd's 550 for a missing file does after closing the connection it never used).
bool TOrcaFtp::DataClosedBeforeTls() {
    if (!DataProtected || (DataTls && DataTls->Established())) return false;
    CloseDataSockets();
    if (DataDone || Aborting) return true;
    DataBroken = "The data connection closed before its TLS was set up";
    AnnouncedSize = -1;
    ListingInProgress = false;
    if (OpCode == 7) StopUploadPump();
    ReportInfo(ftpiTransferDone, "Transfer done");
    DataSideFinished();
    return true;
}
