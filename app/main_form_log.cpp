// The conversation in the log, and the error boxes.

#include "app/local_files.h"
#include "app/main_form.h"
#include "app/server_text.h"
#include "ftp/download_file.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/screen_cursor.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <charconv>

namespace {

// Turns an error code into the text for the log and the box. Related codes share one text, and
// addinfo enters it only for the file errors and the encrypted connection. An empty result tells
// Ftp1FtpError that there is nothing to show.
QString ErrorText(FtpError error, const std::string& addinfo) {
    switch (error) {
    case ftpeWinsockInit:
        return "The winsock interface could not be initialized. Make sure that winsock is "
               "installed on your system.";
    case ftpeNetworkDown:
    case ftpeNetworkUnreachable:
    case ftpeAddressNotAvailable:
    case ftpeHostUnreachable:
        return "The network is down. Make sure that you have established a connection to the "
               "network.";
    case ftpeInvalidAddress:
    case ftpeAddressResolution:
        return "FTP - Client could not find your FTP server. Check that you are connected to "
               "your service provider and that your setup information is correct.";
    case ftpeInternal:
    case ftpeWinsockGeneral:
    case ftpeUnknown:
        return "An unexpected error occured";
    case ftpeConnectionAborted:
    case ftpeConnectionReset:
    case ftpeConnectionClosed:
        return "The connection was unexpectedly closed by the remote server";
    case ftpeTimeOut:
        return "The connection attempt to the server timed out.";
    case ftpeOutOfSockets:
        return "The winsock is out of sockets. Close a winsock application before trying again.";
    case ftpeConnectionRefused:
        return "The FTP server refused the connection. Make sure that you have entered the "
               "correct value in setup for your FTP server.";
    case ftpeUnexpectedReply:
        return "An unexpected response was received from the FTP server. Make sure that you "
               "have entered the correct value in setup for your FTP port.";
    case ftpeCanceled:
        return "The transaction was canceled.";
    case ftpeNoServer:
        return "No server specified";
    case ftpeLocalFileOpen:
    case ftpeNoRemoteFile:
        return "Error opening " + ShownServerText(addinfo);
    case ftpeLocalFileWrite:
        return "Error writing to " + ShownServerText(addinfo);
    case ftpeLocalFileRead:
        return "Error reading from " + ShownServerText(addinfo);
    case ftpeServerDown:
        return "The FTP server is down.";
    case ftpeAccessDenied:
        return "Access denied. Check your user ID and password.";
    case ftpeDataTransfer:
        return "An error occured while transferring data.";
    case ftpeSecureConnection:
        return "The encrypted connection could not be made: " + ShownServerText(addinfo);
    // These codes have no text. They leave the switch and reach the empty return, as a value
    // outside the enumeration would.
    case ftpeNone:
    case ftpeReserved20:
    case ftpeReserved25:
        break;
    }
    return {};
}

// The command line as sent, without its line end (the engine has masked its secrets).
QString SentLine(const std::string& sent) {
    std::string_view line(sent);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return ShownServerText(line);
}

// The text must be a number from its first character to its last. "1024" gives 1024, while "", "12
// kB", "+5" and a value too large for 64 bits all give 0, so a caller cannot tell a failure from a
// real zero.
std::int64_t DecimalOrZero(const std::string& text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

} // namespace

void TForm1::AppendLog(const QString& line) {
    pendingLog_ << line;
    // The queue's connections speak at once, many lines a file: gathered as a transfer's.
    if (!Progress && !QueueRunning())
        FlushLog();
    else if (!logFlush_.isActive())
        logFlush_.start();
}

void TForm1::FlushLog() {
    // Stopped even when nothing is pending: this call does the work the timer was waiting for, and
    // AppendLog starts it again for the next line.
    logFlush_.stop();
    if (pendingLog_.isEmpty()) return;
    // One append for the whole batch; the view still makes a separate block of each line, which is
    // what the count below relies on.
    Log->appendPlainText(pendingLog_.join('\n'));
    pendingLog_.clear();
    QTextDocument* document = Log->document();
    if (document->blockCount() <= kMaxLogLines) return;
    // Cuts below the limit by kLogTrimLines, so that trimming is not due again with the very next
    // line. With a limit of 1000 and a trim of 100, say, 1001 blocks give block number 101; blocks
    // 0 to 100 go and 900 stay. The trim must be smaller than the limit, or no such block exists.
    QTextCursor oldest(
        document->findBlockByNumber(document->blockCount() - kMaxLogLines + kLogTrimLines));
    // The anchor stays at the start of the first block to keep, so the selection covers everything
    // before it and nothing of the block itself.
    oldest.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
}

void TForm1::Ftp1FtpInfo(TOrcaSocket*, FtpInfo info, const std::string& addinfo) {
    QString line;
    switch (info) {
    case ftpiConnected:
        line = "  Connected to " + ShownServerText(addinfo);
        break;
    case ftpiDisconnected:
        FlushReceived();
        line = "  Disconnected";
        // The server's close (a refused call reports this too, but no session end follows).
        if (!cutWhile_) cutWhile_ = activityWords_;
        break;
    case ftpiResolving:
        line = " Resolving " + ShownServerText(addinfo);
        break;
    case ftpiResolved:
        line = " Connected to " + ShownServerText(addinfo);
        break;
    case ftpiReceived:
        LogReceived(addinfo);
        break;
    case ftpiSent:
        line = SentLine(addinfo);
        break;
    case ftpiListingReady:
        listingFinished_ = true;
        break;
    case ftpiTransferDone:
        // A file transfer ends with this report too; only a listing's is a listing's.
        line = (listingFinished_ ? "  Receiving listing: " : "  Transfer done: ") +
               QString::number(Ftp1.BytesTransferred) + " bytes";
        listingFinished_ = false;
        break;
    case ftpiLoggedIn:
        line = "Logged in";
        break;
    case ftpiSize:
        TransferSize = DecimalOrZero(addinfo);
        if (Progress)
            Progress->StartFile(QFile::decodeName(QByteArray::fromStdString(Ftp1.LocalFile)),
                                TransferSize, Transfers.Uploading);
        break;
    case ftpiProgress:
        // Once per block: the window stores the figures and shows them at its own pace.
        if (Progress && !Ftp1.ListingInProgress)
            Progress->UpdateProgress(Ftp1.BytesTransferred, Ftp1.TransferTime);
        break;
    case ftpiSecured:
    case ftpiNotSecured:
    case ftpiTrying:
    case ftpiDataFallback:
        line = ShownServerText(addinfo);
        break;
    case ftpiBusy:
    case ftpiReserved:
    case ftpiCommandFailed:
    case ftpiListingLine:
        break;
    }
    if (!line.isEmpty()) AppendLog(line);
}

void TForm1::LogReceived(const std::string& chunk) {
    // A reply line may arrive in pieces; the log shows it once it is whole.
    std::string text = receivedRemainder_ + chunk;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find_first_of("\r\n", start)) != std::string::npos;
         start = end + 1) {
        if (end > start) {
            lastReply_.assign(text, start, end - start);
            AppendLog(ShownServerText(lastReply_));
        }
    }
    receivedRemainder_.assign(text, start);
}

void TForm1::FlushReceived() {
    if (!receivedRemainder_.empty()) AppendLog(ShownServerText(receivedRemainder_));
    receivedRemainder_.clear();
}

void TForm1::Ftp1FtpError(TOrcaSocket*, FtpError error, const std::string& addinfo) {
    // Told in the summary at the end, not as a refused download.
    if (CollectLocalFailure(error, addinfo)) {
        fileFailureTold_ = true;
        return;
    }
    // Set before the box: a wait that failed is over, and the box is no wait; nor may
    // the commands of a connection look available while it is shown.
    CloseProgressWindow();
    fileFailureTold_ = true;
    platform::ui::SetScreenCursor(platform::ui::CursorShape::Default);
    EnableConnectedCommands(false);
    if (error == ftpeSecureConnection && (loginDeclined_ || trustedServerRefusedTls_)) {
        AppendLog("Error: " + ShownServerText(addinfo));
        // The user turned the login down a moment ago: no box to say so again.
        if (!loginDeclined_)
            platform::ui::ShowMessage(
                this, ShownServerText(addinfo) +
                          "\n\nThis server's certificate is trusted, so it is never logged in to "
                          "unencrypted: a server that used to encrypt and now refuses may well be "
                          "someone in between. Nothing of the login was sent.");
        ForgetLoginDecisions();
        return;
    }
    const QString text = ErrorText(error, addinfo);
    if (!text.isEmpty()) {
        AppendLog("Error: " + text);
        const bool toldAlready = error == ftpeNoServer && hostPromptRefused_;
        hostPromptRefused_ = false;
        // A session this ends has its end told here.
        if (!Ftp1.Connected) endTold_ = true;
        if (!toldAlready) platform::ui::ShowMessage(this, text);
    }
    // A session that goes on has its commands back, as they were before the box.
    if (Ftp1.Connected || Ftp1.Busy) {
        EnableConnectedCommands(true);
        if (!ShowingServers) UpdateRemoteCommands();
    }
}

bool TForm1::CollectLocalFailure(FtpError error, const std::string& addinfo) {
    if (!transferRunning_ ||
        (error != ftpeLocalFileOpen && error != ftpeLocalFileWrite && error != ftpeLocalFileRead))
        return false;
    AddLocalFailure(ErrorText(error, addinfo), Ftp1.LocalFileError, addinfo);
    return true;
}

void TForm1::AddLocalFailure(const QString& what, int error, const std::string& path) {
    QString reason = LocalFailureReason(error, path);
    if (DiskIsFull(error)) {
        // Every later file would fail the same way.
        localFailures_.Stopped();
        Transfers.Clear();
        if (PartFileSize(path))
            reason +=
                " (what fitted waits in " + ShownServerText(path + DownloadFile::kPartSuffix) + ")";
    }
    localFailures_.Add(what, reason);
    AppendLog("Error: " + what + ": " + reason);
}

void TForm1::ReportLocalFailures() {
    transferRunning_ = false;
    if (localFailures_.Empty()) return;
    const QString summary = localFailures_.Summary();
    const qsizetype count = localFailures_.Lines().size();
    localFailures_.Clear();
    if (count > 1) AppendLog(QString("%1 local files could not be transferred").arg(count));
    platform::ui::ShowMessage(this, summary);
}
