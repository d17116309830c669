// Uploads: TYPE, PORT or PASV, REST for a restart, STOR, and the file sent one unit of
// the transfer unit at a time, as the data connection takes it.

#include "ftp/orca_ftp.h"
#include "ftp/transfer_sizes.h"

#include <algorithm>
#include <cerrno>

namespace msg = platform::messages;

void TOrcaFtp::Store(bool Resume) {
    if (!Connected) {
        // The one refusal that still completes, so a queue of uploads moves on.
        ReportInfo(ftpiDisconnected, "");
        PostRefusedCompletion(7);
        return;
    }
    if (!BeginOperation(7, true)) return;
    TransferFailed = false;
    // The last upload's close_notify says nothing of this one, whose reply may come first.
    UploadTlsClosing = false;
    Upload = {};
    if (RemoteFile.empty()) {
        ReportError(ftpeNoRemoteFile, RemoteFile);
        PostDone();
        return;
    }
    if (!LocalFileHandle.OpenExisting(LocalFile, false)) {
        LocalFileFailed(ftpeLocalFileOpen, errno);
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
    SendTypeState(TransferMode == BinaryTransfer ? "TYPE I" : "TYPE A",
                  Resume ? ReplyStates::ResumeUploadType : ReplyStates::UploadType);
}

void TOrcaFtp::HandleUploadReply(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case ReplyStates::UploadType:
    case ReplyStates::ResumeUploadType:
        DataDone = false;
        ReplyDone = false;
        if (replyClass != '2') break;
        SendDataAddress(ReplyState == ReplyStates::UploadType ? ReplyStates::UploadAddress
                                                              : ReplyStates::ResumeUploadAddress);
        return;
    case ReplyStates::ResumeUploadAddress: { // PORT or PASV, before REST
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Go && !Closed)
            SendCommandState("REST " + std::to_string(RestartOffset), ReplyStates::UploadRestart);
        return;
    }
    case ReplyStates::UploadRestart:
        if (RestAccepted(line)) SendTransferCommand("STOR " + RemoteFile, ReplyStates::Store);
        return;
    case ReplyStates::UploadAddress: {
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Go && !Closed)
            SendTransferCommand("STOR " + RemoteFile, ReplyStates::Store);
        return;
    }
    case ReplyStates::Store: // STOR, and whatever comes after it in this state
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
    case ReplyStates::UploadSize: {
        SetReplyState(ReplyStates::Idle);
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
    // Posted: the first unit goes out after the reply handler that saw the 1xx.
    if (UploadConnected && UploadAccepted && !Closed)
        msg::PostMessage(WindowHandle, kStartUploadMessage, SessionNumber, 0);
}

void TOrcaFtp::UploadSender() {
    if (!UploadConnected || !UploadAccepted || Closed || Aborting || OpCode != 7) return;
    UploadConnected = false;
    const std::int64_t size = LocalFileHandle.Size();
    ReportInfo(ftpiSize, std::to_string(size));
    Upload = {};
    Upload.Running = true;
    Upload.Remaining = size - RestartOffset;
    Upload.Readable = LocalFileHandle.Seek(RestartOffset);
    Upload.LastProgress = msg::GetTickCount();
    // A full socket tells when it has room, but only once much of its buffer is free:
    // a slow link would leave the progress standing meanwhile, so it is also asked.
    msg::SetTimer(WatchdogWindow, kUploadPollTimerId, kUploadProgressInterval);
    PumpUpload();
}

// One unit per call: from the socket's room to write, a posted continuation, or the
// poll. A unit the socket took whole is followed by the next after the events that
// wait meanwhile, so a fast link never keeps the loop to itself.
void TOrcaFtp::PumpUpload() {
    if (!Upload.Running || Closed || DataDone || OpCode != 7) return;
    if (Upload.ClosingTls) {
        ContinueUploadTlsClose();
        return;
    }
    if (Upload.WireSent == Upload.WireLength && !NextUploadBlock()) return;
    while (Upload.WireSent < Upload.WireLength) {
        const int accepted =
            DataSend(Upload.Wire + Upload.WireSent, Upload.WireLength - Upload.WireSent);
        if (DataSocket->LastError != 0 || (DataTls && DataTls->Failed())) {
            if (!Aborting) FatalError(ftpeDataTransfer);
            return;
        }
        if (accepted <= 0) return; // full: room or the poll continues
        Upload.WireSent += accepted;
        // A large block on a slow link: what the socket took so far is shown.
        if (Upload.WireSent < Upload.WireLength &&
            msg::GetTickCount() - Upload.LastProgress >= kUploadProgressInterval) {
            ReportUploadProgress(Upload.BlockStart + static_cast<std::int64_t>(Upload.BlockLength) *
                                                         Upload.WireSent / Upload.WireLength);
            if (Closed || DataDone) return;
        }
    }
    ReportUploadProgress(Upload.BlockStart + Upload.BlockLength);
    if (Closed || DataDone || !Upload.Running) return;
    if (Upload.Remaining > 0) {
        msg::PostMessage(WindowHandle, kContinueUploadMessage, SessionNumber, 0);
        return;
    }
    UploadSent();
}

// Reads the next block into the wire buffer; false when the upload cannot go on.
bool TOrcaFtp::NextUploadBlock() {
    if (Upload.Remaining <= 0) {
        UploadSent(); // an empty file, or a block that ended a full socket's wait
        return false;
    }
    const int block =
        static_cast<int>(std::min<std::int64_t>(Upload.Remaining, ActiveTransferUnit));
    if (!Upload.Readable ||
        !LocalFileHandle.ReadExactly(TransferBuffer, static_cast<std::size_t>(block))) {
        const int error = Upload.Readable ? errno : EIO;
        CloseLocalFile();
        CloseDataSockets();
        StopUploadPump();
        // Told once nothing more is read: a box in the handler must not meet another.
        LocalFileFailed(ftpeLocalFileRead, error);
        SuccessValue = false;
        DataSideFinished();
        return false;
    }
    Upload.BlockStart = BytesTransferred;
    Upload.BlockLength = block;
    Upload.Remaining -= block;
    Upload.Wire = TransferBuffer;
    Upload.WireLength = block;
    if (TransferMode == AsciiTransfer) {
        UploadLineEnds.Convert(TransferBuffer, static_cast<std::size_t>(block), ConvertedData);
        Upload.Wire = ConvertedData.data();
        Upload.WireLength = static_cast<int>(ConvertedData.size());
    }
    Upload.WireSent = 0;
    return true;
}

void TOrcaFtp::ReportUploadProgress(std::int64_t bytes) {
    BytesTransferred = bytes;
    Upload.LastProgress = msg::GetTickCount();
    ReportInfo(ftpiProgress, "");
    TransferTime = ElapsedSinceTransferStart();
    TouchReplyWatchdog();
}

// Every byte of the file is with the socket.
void TOrcaFtp::UploadSent() {
    if (DataTls) {
        // Every record out, then close_notify, so that the server can tell the end of
        // the file from a connection cut short; the connection then stays until the
        // server's close_notify, its close or its final reply (UploadTlsClosing).
        UploadTlsClosing = true;
        Upload.ClosingTls = true;
        ContinueUploadTlsClose();
        return;
    }
    StopUploadPump();
    CloseDataSockets();
    CloseLocalFile();
    TransferTime = ElapsedSinceTransferStart();
    ReportInfo(ftpiTransferDone, "Transfer done");
    DataSideFinished();
}

void TOrcaFtp::ContinueUploadTlsClose() {
    if (!DataTls) return;
    if (DataTls->Failed()) {
        if (!Aborting) FatalError(ftpeSecureConnection, DataTls->ErrorText());
        return;
    }
    if (!DataTls->Flush()) return; // the socket's room continues
    if (!Upload.ShutdownSent) {
        Upload.ShutdownSent = true;
        DataTls->Shutdown();
        if (!DataTls->Flush()) return;
    }
    StopUploadPump();
    if (ReplyDone || DataTlsClosedByServer()) FinishFileData();
}

void TOrcaFtp::StopUploadPump() {
    Upload.Running = false;
    msg::KillTimer(WatchdogWindow, kUploadPollTimerId);
}

// A resumed upload is checked: the remote file must have the local file's size.
void TOrcaFtp::UploadJoined() {
    if (!TransferFailed && SuccessValue && ResumedTransfer && TransferMode == BinaryTransfer) {
        SendCommandState("SIZE " + RemoteFile, ReplyStates::UploadSize);
        return;
    }
    PostDone();
}
