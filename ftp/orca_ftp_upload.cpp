// Uploads: TYPE, PORT or PASV, REST for a restart, STOR, and the whole file sent
// in blocks of the transfer unit from within the notification that the connection is up.

#include "ftp/orca_ftp.h"
#include "ftp/transfer_sizes.h"

#include <algorithm>

namespace msg = platform::messages;

void TOrcaFtp::Store(bool Resume) {
    SuccessValue = true;
    if (!Connected) {
        // The one refusal that still completes, so a queue of uploads moves on.
        ReportInfo(ftpiDisconnected, "");
        OpCode = 7;
        PostDone();
        return;
    }
    if (!BeginOperation(7, true)) return;
    TransferFailed = false;
    // The last upload's close_notify says nothing of this one, whose reply may come first.
    UploadTlsClosing = false;
    if (RemoteFile.empty()) {
        ReportError(ftpeNoRemoteFile, RemoteFile);
        PostDone();
        return;
    }
    if (!LocalFileHandle.OpenExisting(LocalFile, false)) {
        ReportError(ftpeLocalFileOpen, LocalFile);
        PostDone();
        return;
    }
    FileOpen = true;
    RestartOffset = 0;
    std::int64_t localSize = LocalFileHandle.Size();
    if (Resume && RemoteFileSize >= 0 && RemoteFileSize <= localSize)
        RestartOffset = std::max<std::int64_t>(RemoteFileSize - kRestartMargin, 0);
    AnnouncedSize = -1;
    UploadSize = localSize;
    ResumedTransfer = Resume;
    UploadLineEnds = {};
    SendCommandState(TransferMode == BinaryTransfer ? "TYPE I" : "TYPE A", Resume ? 33 : 30);
}

void TOrcaFtp::HandleUploadReply(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case 30: // TYPE
    case 33:
        DataDone = false;
        ReplyDone = false;
        if (replyClass != '2') break;
        SendDataAddress(ReplyState == 30 ? 31 : 34);
        return;
    case 34: { // PORT or PASV, before REST
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Go && !Closed)
            SendCommandState("REST " + std::to_string(RestartOffset), 35);
        return;
    }
    case 35: // REST
        if (RestAccepted(line)) SendCommandState("STOR " + RemoteFile, 32);
        return;
    case 31: { // PORT or PASV
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Go && !Closed) SendCommandState("STOR " + RemoteFile, 32);
        return;
    }
    case 32: // STOR, and whatever comes after it in this state
        if (replyClass == '1') {
            if (!UploadAccepted) {
                UploadAccepted = true;
                StartUploadWhenReady();
            }
            return;
        }
        if (replyClass == '2')
            FinalReplyArrived();
        else if (!FallBackWhenNoConnectionCame(line)) // a lone 426 or any refusal
            TransferRefused();
        return;
    case kUploadSizeState: {
        ReplyState = kIdleState;
        // A server that cannot tell (no SIZE) is taken at its 226.
        std::optional<std::int64_t> size = SizeReplyValue(line);
        if (size && *size != UploadSize) ReportError(ftpeDataTransfer);
        PostDone();
        return;
    }
    default:
        return;
    }
    FatalError(ftpeUnexpectedReply);
}

// Data sent before the server has said "150 Ok to send data" may be thrown away
// (pyftpdlib connects at PORT time and drops what comes before STOR), so the file
// goes out once both the connection and the 1xx reply are there.
void TOrcaFtp::UploadConnectionUp() {
    Aborting = false;
    if (!TakeDataConnection()) return;
    if (BeginDataTls(&TOrcaFtp::UploadReady)) UploadReady();
}

void TOrcaFtp::UploadReady() {
    UploadConnected = true;
    ListingInProgress = false;
    BytesTransferred = 0;
    TransferStart = msg::GetTickCount();
    TransferTime = 0;
    StartUploadWhenReady();
}

void TOrcaFtp::StartUploadWhenReady() {
    // Posted: the sender pumps messages for the whole file and must not run
    // inside the reply handler that saw the 1xx.
    if (UploadConnected && UploadAccepted && !Closed)
        msg::PostMessage(WindowHandle, kStartUploadMessage, SessionNumber, 0);
}

void TOrcaFtp::UploadSender() {
    if (!UploadConnected || !UploadAccepted || Closed || Aborting || OpCode != 7) return;
    UploadConnected = false;
    const std::int64_t size = LocalFileHandle.Size();
    ReportInfo(ftpiSize, std::to_string(size));
    std::int64_t remaining = size - RestartOffset;
    bool readable = LocalFileHandle.Seek(RestartOffset);
    std::uint32_t lastProgress = msg::GetTickCount();
    auto reportProgress = [&](std::int64_t bytes) {
        BytesTransferred = bytes;
        lastProgress = msg::GetTickCount();
        ReportInfo(ftpiProgress, "");
        TransferTime = ElapsedSinceTransferStart();
        TouchReplyWatchdog();
    };
    while (remaining > 0) {
        // A handler of the last progress report may have let the server's refusal in.
        if (Closed || DataDone) return;
        if (Aborting) {
            SuccessValue = false;
            break;
        }
        const int block = static_cast<int>(std::min<std::int64_t>(remaining, ActiveTransferUnit));
        if (!readable ||
            !LocalFileHandle.ReadExactly(TransferBuffer, static_cast<std::size_t>(block))) {
            ReportError(ftpeLocalFileRead, LocalFile);
            CloseLocalFile();
            CloseDataSockets();
            SuccessValue = false;
            DataSideFinished();
            return;
        }
        const std::int64_t blockStart = BytesTransferred;
        remaining -= block;
        const char* wire = TransferBuffer;
        int wireLength = block;
        if (TransferMode == AsciiTransfer) {
            UploadLineEnds.Convert(TransferBuffer, static_cast<std::size_t>(block), ConvertedData);
            wire = ConvertedData.data();
            wireLength = static_cast<int>(ConvertedData.size());
        }
        int sent = 0;
        bool waitForRoom = false;
        while (sent < wireLength) {
            // A socket that took nothing last time is full: wait for an event (its
            // "ready to write" among them) instead of spinning, but not longer than a
            // progress interval: the kernel reports room only once much of its buffer
            // is free, and a slow link would leave the progress standing meanwhile.
            if (waitForRoom)
                msg::WaitMessages(static_cast<int>(kUploadProgressInterval));
            else
                msg::ProcessMessages();
            // Closed: the session ended. DataDone: the server closed the data
            // connection (a full disk, a quota) or an abort closed it; the reply to
            // STOR says the rest.
            if (Closed || DataDone) return;
            int accepted = DataSend(wire + sent, wireLength - sent);
            if (DataSocket->LastError != 0 || (DataTls && DataTls->Failed())) {
                if (!Aborting) FatalError(ftpeDataTransfer);
                return;
            }
            sent += accepted;
            waitForRoom = accepted == 0;
            // A large block on a slow link: what the socket took so far is shown.
            if (accepted > 0 && sent < wireLength &&
                msg::GetTickCount() - lastProgress >= kUploadProgressInterval) {
                reportProgress(blockStart + static_cast<std::int64_t>(block) * sent / wireLength);
                if (Closed || DataDone) return;
            }
        }
        reportProgress(blockStart + block);
    }
    if (DataTls) {
        if (FinishDataTls() && (ReplyDone || DataTlsClosedByServer())) FinishFileData();
        return;
    }
    CloseDataSockets();
    CloseLocalFile();
    TransferTime = ElapsedSinceTransferStart();
    ReportInfo(ftpiTransferDone, "Transfer done");
    DataSideFinished();
}

// A resumed upload is checked: the remote file must have the local file's size.
void TOrcaFtp::UploadJoined() {
    if (!TransferFailed && SuccessValue && ResumedTransfer && TransferMode == BinaryTransfer) {
        SendCommandState("SIZE " + RemoteFile, kUploadSizeState);
        return;
    }
    PostDone();
}
