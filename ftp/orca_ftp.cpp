// The component's life, guards and posted notifications.

#include "ftp/orca_ftp.h"

namespace msg = platform::messages;

TOrcaFtp::TOrcaFtp() {
    FtpPort = 21;
    // Messages posted to WindowHandle come back through this callback, so PostDone and PostQuit
    // end up in NotificationArrived.
    OnUserMessage = [this](msg::Message& message) { NotificationArrived(message); };
    ListenSocket = std::make_unique<TOrcaSocket>();
    DataSocket = std::make_unique<TOrcaSocket>();
    ListenSocket->InitWinsock();
    DataSocket->InitWinsock();
    WatchdogWindow = msg::AllocateHWnd([this](msg::Message& message) {
        if (message.Msg == msg::WM_TIMER) ControlTimedOut();
    });
}

TOrcaFtp::~TOrcaFtp() {
    // The window goes first: its callback holds this, and a timer message must not find the
    // sockets gone.
    msg::DeallocateHWnd(WatchdogWindow);
    DataSocket.reset();
    ListenSocket.reset();
    CloseSocket();
}

void TOrcaFtp::SetWinsockStarted(bool started) {
    if (started)
        InitWinsock();
    else
        UnloadWinsock();
}

// Claims the component for one operation; on false the caller must send nothing. A missing
// connection is reported before a busy component, and OpCode later selects the completion event.
bool TOrcaFtp::BeginOperation(std::uint8_t opCode, bool resetSuccess) {
    if (resetSuccess) SuccessValue = true;
    if (!Connected) {
        ReportInfo(ftpiDisconnected, "");
        return false;
    }
    if (Busy) {
        ReportInfo(ftpiBusy, "");
        return false;
    }
    Busy = true;
    OpCode = opCode;
    return true;
}

void TOrcaFtp::ReportInfo(FtpInfo info, const std::string& addinfo) {
    if (OnFtpInfo) OnFtpInfo(this, info, addinfo);
}

// A value already filled in is kept without asking; without a handler an empty one stays empty.
void TOrcaFtp::AskFor(TFtpInfoNeeded need, std::string& value) {
    if (!value.empty() || !OnFtpNeedInfo) return;
    // However long the user takes to answer, the server is not late.
    AskingUser = true;
    StopReplyWatchdog();
    OnFtpNeedInfo(this, need, value);
    AskingUser = false;
}

void TOrcaFtp::ReportError(FtpError code, const std::string& addinfo) {
    // Both flags are set before the event, so a handler that reads Success already sees false.
    SuccessValue = false;
    TransferFailed = true;
    if (OnFtpError) OnFtpError(this, code, addinfo);
}

void TOrcaFtp::PostDone() {
    // Posted, not called, so the completion events run from the message loop after the current
    // handler has returned.
    msg::PostMessage(WindowHandle, kOperationFinishedMessage, SessionNumber, 0);
}

void TOrcaFtp::PostQuit() {
    msg::PostMessage(WindowHandle, kSessionEndedMessage, SessionNumber, 0);
}

void TOrcaFtp::NotificationArrived(msg::Message& message) {
    // A message posted under session 3 is dropped once SessionNumber is 4.
    if (message.wParam != static_cast<msg::WParam>(SessionNumber))
        return; // from an abandoned session
    if (message.Msg == kOperationFinishedMessage) {
        OperationFinished();
    } else if (message.Msg == kStartUploadMessage) {
        UploadSender();
    } else if (message.Msg == kContinueReadMessage) {
        // The data connection may have ended since the post, hence both checks.
        if (DataTls && DataSocket->OnRead) DataSocket->OnRead(DataSocket.get());
    } else if (message.Msg == kSessionEndedMessage) {
        Busy = false;
        if (OnFtpQuit) OnFtpQuit(this);
    }
}

void TOrcaFtp::OperationFinished() {
    Busy = false;
    if (OnFtpReady) OnFtpReady(this);
    if (Aborting) {
        // Both data sockets are closed before the completion event, whose handler may start the
        // next transfer.
        DataSocket->CloseSocket();
        ListenSocket->CloseSocket();
        Aborting = false;
    }
    // Copied and cleared before the completion event, so an operation begun in that handler keeps
    // its own OpCode.
    std::uint8_t finished = OpCode;
    OpCode = 0;
    TouchReplyWatchdog();
    const TNotifyEvent* completion = nullptr;
    // The codes are those given to BeginOperation: 6 fires OnFileReceived, while 0 or an unlisted
    // code ends with OnFtpReady alone.
    switch (finished) {
    case 1:
        completion = &OnLoggedIn;
        break;
    case 2:
        completion = &OnDirectoryChanged;
        break;
    case 3:
        completion = &OnDirectoryCreated;
        break;
    case 4:
        completion = &OnDirectoryDeleted;
        break;
    case 5:
        completion = &OnFileDeleted;
        break;
    case 6:
        completion = &OnFileReceived;
        break;
    case 7:
        completion = &OnFileStored;
        break;
    case 8:
        completion = &OnListingDone;
        break;
    case 9:
        completion = &OnFileRenamed;
        break;
    default:
        break;
    }
    if (completion != nullptr && *completion) (*completion)(this);
}
