// Downloads: TYPE, PORT or PASV, REST for a restart, RETR, the data written to the
// part file as it arrives, and the checks before it replaces the target.

#include "ftp/orca_ftp.h"
#include "ftp/transfer_sizes.h"
#include "platform/sockets/wsa_errors.h"

#include <cerrno>

void TOrcaFtp::Retrieve(bool Resume) {
    if (!BeginDownload()) return;
    if (!DownloadTarget.Open(LocalFile, Resume, kRestartMargin)) {
        LocalFileFailed(ftpeLocalFileOpen, errno);
        PostDone();
        return;
    }
    StartDownload(Resume);
}

void TOrcaFtp::RetrieveSegment(std::int64_t Offset, std::int64_t Length) {
    if (!BeginDownload()) return;
    // A piece is counted in bytes of the file: ASCII's line ends would move them.
    if (Offset < 0 || Length <= 0 || TransferMode != BinaryTransfer) {
        ReportError(ftpeDataTransfer,
                    "A piece of a file needs an offset, a length and binary mode");
        PostDone();
        return;
    }
    if (!DownloadTarget.OpenSegment(LocalFile, Offset)) {
        LocalFileFailed(ftpeLocalFileOpen, errno);
        PostDone();
        return;
    }
    SegmentLength = Length;
    StartDownload(true);
}

// The guards of every download; false when it ends here (its completion posted or, when
// refused, none).
bool TOrcaFtp::BeginDownload() {
    if (!BeginOperation(6, true)) return false;
    TransferFailed = false;
    SegmentLength = -1;
    if (!RemoteFile.empty()) return true;
    ReportError(ftpeNoRemoteFile, RemoteFile);
    PostDone();
    return false;
}

void TOrcaFtp::StartDownload(bool Resume) {
    RestartOffset = DownloadTarget.RestartOffset();
    ResumedTransfer = Resume;
    FileOpen = true;
    AnnouncedSize = -1;
    DataDone = false;
    ReplyDone = false;
    DownloadLineEnds = {};
    if (SizeBeforeRetrieve && RemoteFileSize >= 0)
        ReportInfo(ftpiSize, std::to_string(RemoteFileSize));
    SendTypeState(TransferMode == BinaryTransfer ? "TYPE I" : "TYPE A",
                  Resume ? ReplyStates::ResumeType : ReplyStates::DownloadType);
}

void TOrcaFtp::HandleDownloadReply(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case ReplyStates::DownloadType:
    case ReplyStates::ResumeType:
        if (replyClass != '2') break;
        if (SizeBeforeRetrieve && RemoteFileSize < 0 && TransferMode == BinaryTransfer) {
            SendCommandState("SIZE " + RemoteFile, ReplyStates::RetrieveSize);
            return;
        }
        SendDataAddress(ResumedTransfer ? ReplyStates::ResumeAddress
                                        : ReplyStates::DownloadAddress);
        return;
    case ReplyStates::RetrieveSize:
        // A refusal (a server without SIZE, a link it will not measure) only leaves
        // the size unknown.
        if (std::optional<std::int64_t> size = SizeReplyValue(line))
            ReportInfo(ftpiSize, std::to_string(*size));
        SendDataAddress(ResumedTransfer ? ReplyStates::ResumeAddress
                                        : ReplyStates::DownloadAddress);
        return;
    case ReplyStates::ResumeAddress: { // PORT or PASV, before REST
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Go && !Closed)
            SendCommandState("REST " + std::to_string(RestartOffset), ReplyStates::DownloadRestart);
        return;
    }
    case ReplyStates::DownloadRestart:
        if (RestAccepted(line)) SendTransferCommand("RETR " + RemoteFile, ReplyStates::Retrieve);
        return;
    case ReplyStates::DownloadAddress: {
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Go && !Closed)
            SendTransferCommand("RETR " + RemoteFile, ReplyStates::Retrieve);
        return;
    }
    case ReplyStates::Retrieve:
        if (replyClass == '1' && EndOfACutDownload(line)) {
            TransferRefused();
        } else if (replyClass == '1') {
            if (std::optional<std::string> size = AnnouncedSizeText(line)) {
                ReportInfo(ftpiSize, *size);
                if (TransferMode == BinaryTransfer) AnnouncedSize = ParseSize(*size);
            }
            TrimDownloadTarget();
        } else if (replyClass == '2') {
            SetReplyState(ReplyStates::Idle);
            FinalReplyArrived();
        } else if (!FallBackWhenNoConnectionCame(line)) {
            // A lone 426 (vsftpd, pyftpdlib: the data connection broke) or any refusal.
            TransferRefused();
        }
        return;
    case ReplyStates::DownloadSize:
        SetReplyState(ReplyStates::Idle);
        // A server that took REST with 350 and then sent from byte 0 leaves a file
        // longer than its own; without SIZE the announcement is what there is.
        if (std::optional<std::int64_t> size = SizeReplyValue(line)) {
            if (*size == DownloadTarget.FinalLength()) {
                CommitDownload();
                return;
            }
        } else if (AnnouncedSize < 0 || AnnouncedSize == DownloadTarget.FinalLength() ||
                   AnnouncedSize == BytesTransferred) {
            CommitDownload();
            return;
        }
        ReportError(ftpeDataTransfer);
        DownloadTarget.Abandon(false);
        FileOpen = false;
        PostDone();
        return;
    default:
        return;
    }
    FatalError(ftpeUnexpectedReply);
}

// pure-ftpd ends every transfer with its figures, "226 0.021 seconds (measured here),
// 1.50 Gbytes per second", but a download whose data connection broke with them under
// code 150 ("150 0.000 seconds (measured here), 4522.51 Mbytes per second") and
// nothing after: that line is the download's last word, a failure, whether or not the
// break has reached us.
bool TOrcaFtp::EndOfACutDownload(std::string_view line) {
    if (line.find(" seconds (measured here)") == std::string_view::npos || OwedReplies.empty())
        return false;
    OwedReplies.pop_front(); // a final reply in all but its number
    TouchReplyWatchdog();
    return true;
}

void TOrcaFtp::DownloadReader() {
    if (!DataHandshaking) ListingInProgress = false;
    ReadDataEvent(&TOrcaFtp::ReadDownloadUnit, &TOrcaFtp::FileClosed);
}

bool TOrcaFtp::ReadDownloadUnit() {
    bool intoFile = false;
    // A piece takes its own bytes and not one more.
    const int capacity = SegmentLength < 0
                             ? ActiveTransferUnit
                             : static_cast<int>(std::min<std::int64_t>(
                                   ActiveTransferUnit, SegmentLength - BytesTransferred));
    if (capacity <= 0) return false;
    const int received = ReceiveIntoTarget(intoFile, capacity);
    if (DataTls && DataTls->Failed() && DataSocket->LastError == 0) {
        // The last bytes may come with the end that failed the channel: they are
        // written, and at the stream's end FileClosed judges a missing close_notify by
        // the announced size. A record that does not decrypt mid-stream fails the file.
        if (received > 0 && DataStreamEnded) {
            BytesTransferred += received;
            TransferTime = ElapsedSinceTransferStart();
            ReportInfo(ftpiProgress, "");
            WriteReceived(TransferBuffer, static_cast<std::size_t>(received));
        }
        if (!Aborting && !DataStreamEnded) TransferFailedMidway();
        return false;
    }
    if (DataSocket->LastError != 0) {
        if (Aborting) return false;
        // A server that resets the data connection has cut the file short; the
        // session itself is fine, so only this download fails.
        if (DataSocket->LastError == platform::sockets::WSAECONNRESET ||
            DataSocket->LastError == platform::sockets::WSAECONNABORTED) {
            TransferFailedMidway();
            return false;
        }
        FatalError(ftpeDataTransfer);
        return false;
    }
    if (received <= 0) return false;
    TouchReplyWatchdog();
    BytesTransferred += received;
    TransferTime = ElapsedSinceTransferStart();
    ReportInfo(ftpiProgress, "");
    // The first write also cuts a stale part file (DownloadFile::Write).
    if (!intoFile) WriteReceived(TransferBuffer, static_cast<std::size_t>(received));
    if (SegmentLength >= 0 && BytesTransferred >= SegmentLength && FileOpen && !Closed) {
        SegmentReceived();
        return false;
    }
    return true;
}

// The piece is in: the rest of the file is another connection's, and the server is
// stopped as Stop stops it, the outcome kept.
void TOrcaFtp::SegmentReceived() {
    TransferTime = ElapsedSinceTransferStart();
    if (!DownloadTarget.Commit()) {
        LocalWriteFailed(errno);
        return;
    }
    FileOpen = false;
    ReportInfo(ftpiTransferDone, "Transfer done");
    if (!Closed) StopTransfer(false);
}

// Binary data goes from the socket to the file inside the kernel where the sockets
// library can; everything else (ASCII, a file that failed) through the buffer.
int TOrcaFtp::ReceiveIntoTarget(bool& intoFile, int capacity) {
    intoFile = false;
    if (TransferMode == BinaryTransfer && FileOpen && !DataTls && DataSocket->CanReceiveToFile()) {
        const int descriptor = DownloadTarget.WriteDescriptor();
        if (descriptor >= 0) {
            int fileError = 0;
            const int received = DataSocket->ReceiveToFile(descriptor, capacity, fileError);
            if (fileError != 0) {
                LocalWriteFailed(fileError);
                return 0;
            }
            if (received > 0) DownloadTarget.Written(static_cast<std::size_t>(received));
            intoFile = true;
            return received;
        }
        LocalWriteFailed(errno);
        return 0;
    }
    return DataReceive(TransferBuffer, capacity);
}

void TOrcaFtp::WriteReceived(const char* data, std::size_t length) {
    if (!FileOpen) return;
    if (TransferMode == AsciiTransfer) {
        DownloadLineEnds.Convert(data, length, ConvertedData);
        data = ConvertedData.data();
        length = ConvertedData.size();
    }
    if (length > 0 && !DownloadTarget.Write(data, length)) LocalWriteFailed(errno);
}

// Told only once the server has been stopped and the file closed: a handler that shows
// a box runs the event loop, and the data arriving meanwhile would fail again and again.
void TOrcaFtp::LocalWriteFailed(int error) {
    CloseLocalFile();
    if (!DataDone && !Aborting) Abort();
    LocalFileFailed(ftpeLocalFileWrite, error);
}

// A data connection is no sign that the server took the RETR: pyftpdlib connects
// at PORT time, and in passive mode the connection is ours. Only a 1xx reply, the
// first data, or a final 2xx reply say that a stale part file (for a restart: the
// old tail beyond the restart offset) must go.
void TOrcaFtp::TrimDownloadTarget() {
    if (FileOpen && !DownloadTarget.BeginWriting()) LocalWriteFailed(errno);
}

void TOrcaFtp::FileClosed() {
    if (DataClosedBeforeTls()) return;
    // A reset arrives as the close with its error; nothing of it may pass for the end.
    const bool reset = DataSocket->LastError != 0;
    EndDataStream();
    if (DataSocket->OnRead) DataSocket->OnRead(DataSocket.get());
    if (Closed || DataDone) return;
    if ((reset || DataEndedShort()) && OpCode == 6 && !Aborting)
        TransferFailedMidway();
    else
        FinishFileData();
}

void TOrcaFtp::FinishFileData() {
    if (DataDone) return;
    TransferTime = ElapsedSinceTransferStart();
    CloseDataSockets();
    if (OpCode == 6) {
        if (TransferMode == AsciiTransfer) {
            DownloadLineEnds.Finish(ConvertedData);
            // The data connection is over: nothing to stop.
            if (FileOpen && !ConvertedData.empty() &&
                !DownloadTarget.Write(ConvertedData.data(), ConvertedData.size())) {
                const int error = errno;
                CloseLocalFile();
                LocalFileFailed(ftpeLocalFileWrite, error);
            }
        }
    } else {
        CloseLocalFile(); // an upload whose server closed the data connection
    }
    ReportInfo(ftpiTransferDone, "Transfer done");
    ListingInProgress = false;
    DataSideFinished();
}

// Both halves are in. Only a clean, complete transfer replaces the target.
void TOrcaFtp::DownloadJoined() {
    TrimDownloadTarget(); // an empty file, sent without a 1xx reply
    if (!TransferFailed && AnnouncedSize >= 0 && RestartOffset + BytesTransferred < AnnouncedSize) {
        AnnouncedSize = -1;
        ReportError(ftpeDataTransfer);
    }
    // A piece that got here ended before its length (a whole one stops the transfer).
    if (!TransferFailed && SegmentLength >= 0)
        ReportError(ftpeDataTransfer, "The file ended before the piece asked for");
    if (TransferFailed || !FileOpen) {
        SuccessValue = false;
        CloseLocalFile();
        PostDone();
        return;
    }
    if (ResumedTransfer && TransferMode == BinaryTransfer) {
        SendCommandState("SIZE " + RemoteFile, ReplyStates::DownloadSize);
        return;
    }
    CommitDownload();
}

void TOrcaFtp::CommitDownload() {
    if (!DownloadTarget.Commit()) {
        const int error = errno;
        DownloadTarget.Abandon();
        LocalFileFailed(ftpeLocalFileWrite, error);
    }
    FileOpen = false;
    PostDone();
}
