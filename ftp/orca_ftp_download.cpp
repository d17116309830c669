// Downloads: TYPE, PORT or PASV, REST for a restart, RETR, and the data written
// to the local file as it arrives.

#include "ftp/orca_ftp.h"
#include "platform/sockets/wsa_errors.h"

#include <algorithm>
#include <charconv>

namespace {

// "150 Opening BINARY mode data connection for big.iso (5368709120 bytes)." gives
// "5368709120": the text after the first "(" up to the next blank.
std::optional<std::string> AnnouncedSizeText(std::string_view line) {
    std::size_t open = line.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::size_t blank = line.find(' ', open + 1);
    if (blank == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(open + 1, blank - open - 1));
}

std::int64_t ParseSize(const std::string& text) {
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0 ? value : -1;
}

} // namespace

void TOrcaFtp::Retrieve(bool Resume) {
    if (!BeginOperation(6, true)) return;
    if (RemoteFile.empty()) {
        ReportError(ftpeNoRemoteFile, RemoteFile);
        PostDone();
        return;
    }
    bool opened = false;
    RestartOffset = 0;
    if (Resume) {
        if (LocalFileHandle.OpenExisting(LocalFile, true)) {
            RestartOffset = std::max<std::int64_t>(LocalFileHandle.Size() - kRestartMargin, 0);
            opened = LocalFileHandle.Seek(RestartOffset);
        }
    } else {
        opened = LocalFileHandle.OpenOrCreate(LocalFile);
    }
    if (!opened) {
        LocalFileHandle.Close();
        ReportError(ftpeLocalFileOpen, LocalFile);
        PostDone();
        return;
    }
    FileOpen = true;
    TrimTargetOnAcceptance = true;
    AnnouncedSize = -1;
    DataDone = false;
    ReplyDone = false;
    SendCommandState(TransferMode == BinaryTransfer ? "TYPE I" : "TYPE A", Resume ? 23 : 20);
}

void TOrcaFtp::HandleDownloadReply(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case 20: // TYPE
    case 23:
        if (replyClass != '2') break;
        SendDataAddress(ReplyState == 20 ? 21 : 24);
        return;
    case 24: // PORT or PASV, before REST
        if (!DataAddressAccepted(line)) break;
        if (!Closed) SendCommandState("REST " + std::to_string(RestartOffset), 25);
        return;
    case 21: // PORT or PASV
    case 25: // REST
        if (ReplyState == 21 ? !DataAddressAccepted(line) : replyClass != '3') break;
        if (Closed) return;
        SendCommandState("RETR " + RemoteFile, 22);
        return;
    case 22: // RETR
        if (replyClass == '1') {
            if (std::optional<std::string> size = AnnouncedSizeText(line)) {
                ReportInfo(ftpiSize, *size);
                if (TransferMode == BinaryTransfer) AnnouncedSize = ParseSize(*size);
            }
            TrimDownloadTarget();
        } else if (replyClass == '2') {
            FinalReplyArrived();
            ReplyState = kIdleState;
        } else if (line.substr(0, 3) != "426") {
            TransferRefused();
        }
        return;
    default:
        return;
    }
    FatalError(ftpeUnexpectedReply);
}

void TOrcaFtp::DownloadReader() {
    ListingInProgress = false;
    int received = DataSocket->Receive(TransferBuffer, kTransferUnit);
    if (DataSocket->LastError != 0) {
        if (Aborting) return;
        // A server that resets the data connection has cut the file short; the
        // session itself is fine, so only this download fails.
        if (DataSocket->LastError == platform::sockets::WSAECONNRESET ||
            DataSocket->LastError == platform::sockets::WSAECONNABORTED) {
            AnnouncedSize = -1;
            ReportError(ftpeDataTransfer);
            FinishFileData();
            return;
        }
        FatalError(ftpeDataTransfer);
        return;
    }
    if (received <= 0) return;
    TouchReplyWatchdog();
    BytesTransferred += received;
    TransferTime = ElapsedSinceTransferStart();
    ReportInfo(ftpiProgress, "");
    TrimDownloadTarget();
    if (FileOpen && !LocalFileHandle.WriteAll(TransferBuffer, static_cast<std::size_t>(received))) {
        ReportError(ftpeLocalFileWrite, LocalFile);
        CloseLocalFile();
    }
}

void TOrcaFtp::FileClosed() {
    if (DataSocket->OnRead) DataSocket->OnRead(DataSocket.get());
    if (!Closed) FinishFileData();
}

void TOrcaFtp::FinishFileData() {
    if (DataDone) return;
    TransferTime = ElapsedSinceTransferStart();
    CloseDataSockets();
    if (!TrimTargetOnAcceptance) // else kept for the final reply to trim or spare
        CloseLocalFile();
    ReportInfo(ftpiTransferDone, "Transfer done");
    ListingInProgress = false;
    DataSideFinished();
}
