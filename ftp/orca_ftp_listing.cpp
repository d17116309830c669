// The remote directory listing: PWD, TYPE A, PORT or PASV, LIST or MLSD, and the
// lines of the data connection kept and parsed as they arrive.

#include "ftp/control_lines.h"
#include "ftp/mlsd_listing.h"
#include "ftp/orca_ftp.h"

void TOrcaFtp::ListDirectory() {
    if (!BeginOperation(8, false)) return;
    TransferFailed = false;
    SendCommandState("PWD", ReplyStates::ListingPwd);
}

void TOrcaFtp::HandleListingReply(std::string_view line) {
    const char replyClass = line.empty() ? '\0' : line[0];
    switch (ReplyState) {
    case ReplyStates::ListingPwd:
        if (replyClass != '2') break;
        InitialDirectory = QuotedDirectory(line);
        SendCommandState("TYPE A", ReplyStates::ListingType);
        return;
    case ReplyStates::ListingType:
        DataDone = false;
        ReplyDone = false;
        AnnouncedSize = -1;
        if (replyClass != '2') break;
        SendDataAddress(ReplyStates::ListingAddress);
        return;
    case ReplyStates::ListingAddress: { // PORT or PASV
        const DataStep step = DataAddressReply(line);
        if (step == DataStep::Refused) break;
        if (step == DataStep::Wait || Closed) return;
        ListingLines.clear();
        ListingFiles.clear();
        ListingDirs.clear();
        ListingParseState = ListingState{};
        SendListingCommand();
        return;
    }
    case ReplyStates::Listing: // LIST or MLSD, and whatever comes after it in this state
        if (replyClass == '1') return;
        if (replyClass == '2') {
            FinalReplyArrived();
            return;
        }
        if (FallBackWhenNoConnectionCame(line)) return;
        CloseDataSockets();
        // A server may list MLST in FEAT and still refuse MLSD (or only in some
        // directories), or take no options after LIST: plain LIST from here on, and
        // this listing at once, on a fresh data connection since the server may have
        // dropped the one it was offered.
        if (replyClass == '5' && (ListingIsMlsd || ListingWithOption)) {
            (ListingIsMlsd ? MlsdRefused : ListOptionRefused) = true;
            ListingIsMlsd = false;
            DataDone = false;
            ReplyDone = false;
            AnnouncedSize = -1;
            SendDataAddress(ReplyStates::ListingAddress);
            return;
        }
        break;
    default:
        return;
    }
    FatalError(ftpeUnexpectedReply);
}

void TOrcaFtp::SendListingCommand() {
    ListingIsMlsd = ModernListings && !MlsdRefused && HasFeature("MLST");
    ListingWithOption = ListHiddenFiles && !ListingIsMlsd && !ListOptionRefused;
    SendTransferCommand(ListingIsMlsd       ? "MLSD"
                        : ListingWithOption ? "LIST -a"
                                            : "LIST",
                        ReplyStates::Listing);
}

void TOrcaFtp::ListingReader() {
    if (!DataHandshaking) ListingInProgress = true;
    ReadDataEvent(&TOrcaFtp::ReadListingUnit, &TOrcaFtp::ListingClosed);
}

bool TOrcaFtp::ReadListingUnit() {
    int received = DataReceive(TransferBuffer, ActiveTransferUnit);
    // A stream that ended without close_notify may have been cut by anyone on the way:
    // its lines are taken, but the listing fails (ListingJoined).
    const bool cut = DataTls && DataTls->Failed() && DataStreamEnded && DataSocket->LastError == 0;
    if (cut && DataBroken.empty()) DataBroken = DataTls->ErrorText();
    if (!cut && (DataSocket->LastError != 0 || (DataTls && DataTls->Failed()))) {
        if (!Aborting) FatalError(ftpeDataTransfer);
        return false;
    }
    if (received <= 0) return false;
    TouchReplyWatchdog();
    BytesTransferred += received;
    ListingRemainder.append(TransferBuffer, static_cast<std::size_t>(received));
    // Lines end at LF like control lines: some servers end them with a bare LF.
    std::size_t pos = 0;
    std::string_view line;
    while (TakeControlLine(ListingRemainder, pos, line)) {
        AddListingLine(std::string(line));
        if (Closed) return false;
    }
    ListingRemainder.erase(0, pos);
    if (ListingRemainder.size() > kMaxReplyLineLength) {
        FatalError(ftpeUnexpectedReply);
        return false;
    }
    return true;
}

void TOrcaFtp::AddListingLine(const std::string& line) {
    TransferTime = ElapsedSinceTransferStart();
    ReportInfo(ftpiProgress, line);
    try {
        ListingLines.push_back(line);
        ReportInfo(ftpiListingLine, line);
        const bool parsed =
            ListingIsMlsd    ? ParseMlsdLine(line, ListingParsed)
            : ModernListings ? ParseModernListingLine(ServerType, WindowsServer, line,
                                                      ListingParsed, ListingParseState)
                             : ParseListingLine(ServerType, line, ListingParsed, ListingParseState);
        if (parsed)
            (ListingParsed.IsDir ? ListingDirs : ListingFiles).push_back(ListingParsed.Name);
    } catch (...) {
        // One line that cannot be kept (memory, a handler's own failure) costs
        // that line, not the listing.
    }
}

void TOrcaFtp::ListingClosed() {
    if (DataClosedBeforeTls()) return;
    EndDataStream();
    if (DataSocket->OnRead) DataSocket->OnRead(DataSocket.get());
    if (Closed) return;
    // A last line that the server did not end is a line all the same.
    std::string last;
    last.swap(ListingRemainder);
    if (!last.empty() && last.back() == '\r') last.pop_back();
    if (!last.empty()) {
        AddListingLine(last);
        if (Closed) return;
    }
    TransferTime = ElapsedSinceTransferStart();
    CloseDataSockets();
    ReportInfo(ftpiListingReady, "Listing ready");
    ReportInfo(ftpiTransferDone, "Transfer done");
    ListingInProgress = false;
    DataSideFinished();
}

// Only a listing whose data came whole is one: half a directory would pass for all of it.
void TOrcaFtp::ListingJoined() {
    if (TransferFailed) {
        SuccessValue = false;
        ListingLines.clear();
        ListingFiles.clear();
        ListingDirs.clear();
    }
    PostDone();
}
