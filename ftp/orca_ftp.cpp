// The component's life, guards, posted notifications and the completions they carry.

#include "ftp/orca_ftp.h"

#include "ftp/question_scope.h"

namespace msg = platform::messages;

namespace {

// A completion's notification carries the operation code, its outcome, and the number
// of the operation whose Busy it ends (0: none, as for a refusal that still completes).
constexpr msg::LParam kSucceededBit = 0x100;
// Layout of the parameter: bits 0 to 7 hold the operation code, bit 8 the success flag, bits 16
// and up the operation number. Code 7, succeeded, operation 3 gives 0x30107, which
// OperationFinished takes apart with the same masks and shift.
constexpr int kOperationNumberShift = 16;

// The number is widened before the shift, since shifting the 32-bit value would drop its upper 16
// bits.
msg::LParam CompletionParameter(std::uint8_t opCode, bool success, std::uint32_t operation) {
    return static_cast<msg::LParam>(opCode) | (success ? kSucceededBit : 0) |
           static_cast<msg::LParam>(static_cast<std::uint64_t>(operation) << kOperationNumberShift);
}

} // namespace

TOrcaFtp::TOrcaFtp() {
    FtpPort = 21;
    OnUserMessage = [this](msg::Message& message) { NotificationArrived(message); };
    ListenSocket = std::make_unique<TOrcaSocket>();
    DataSocket = std::make_unique<TOrcaSocket>();
    ListenSocket->InitWinsock();
    DataSocket->InitWinsock();
    // One window serves both timers, told apart by the timer id in wParam.
    WatchdogWindow = msg::AllocateHWnd([this](msg::Message& message) {
        if (message.Msg != msg::WM_TIMER) return;
        if (message.wParam == kWatchdogTimerId)
            ControlTimedOut();
        else if (message.wParam == kUploadPollTimerId)
            PumpUpload();
    });
}

// The timer window goes first: its callback captures this, and no timer may call into a component
// whose sockets are already gone.
TOrcaFtp::~TOrcaFtp() {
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

// A refusal goes to the caller alone: nothing of the running operation changes.
bool TOrcaFtp::BeginOperation(std::uint8_t opCode, bool resetSuccess) {
    // Tested before Busy, so a component that is both disconnected and busy reports
    // ftpiDisconnected.
    if (!Connected) {
        ReportInfo(ftpiDisconnected, "");
        return false;
    }
    if (Busy) {
        ReportInfo(ftpiBusy, "");
        return false;
    }
    // Success is assumed until ReportError clears it; without the reset the previous outcome
    // stands.
    if (resetSuccess) SuccessValue = true;
    Busy = true;
    OpCode = opCode;
    // The counter wraps from 0xFFFFFFFF to 0, and the second increment then makes it 1.
    if (++OperationNumber == 0) ++OperationNumber; // 0 ends no operation
    return true;
}

void TOrcaFtp::ReportInfo(FtpInfo info, const std::string& addinfo) {
    if (OnFtpInfo) OnFtpInfo(this, info, addinfo);
}

void TOrcaFtp::HoldNotifications() {
    msg::HoldMessages(WindowHandle);
    msg::HoldMessages(WatchdogWindow);
    msg::HoldMessages(ListenSocket->WindowHandle);
    msg::HoldMessages(DataSocket->WindowHandle);
}

// Must name the same four windows as HoldNotifications, or one of them would stay held.
void TOrcaFtp::ReleaseNotifications() {
    msg::ReleaseMessages(WindowHandle);
    msg::ReleaseMessages(WatchdogWindow);
    msg::ReleaseMessages(ListenSocket->WindowHandle);
    msg::ReleaseMessages(DataSocket->WindowHandle);
}

void TOrcaFtp::AskFor(TFtpInfoNeeded need, std::string& value) {
    // A value already filled in is kept and nobody is asked; without a handler an empty one stays
    // empty.
    if (!value.empty() || !OnFtpNeedInfo) return;
    {
        QuestionScope asking(*this);
        OnFtpNeedInfo(this, need, value);
    }
    // Runs once the scope above has ended. The handler may have closed the session, and then the
    // watchdog must not start again.
    if (!Closed) TouchReplyWatchdog();
}

// Both flags are set before the event, so its handler already finds the failure recorded.
void TOrcaFtp::ReportError(FtpError code, const std::string& addinfo) {
    SuccessValue = false;
    TransferFailed = true;
    if (OnFtpError) OnFtpError(this, code, addinfo);
}

// Busy stays true until the posted message is handled, so no operation can begin between the end
// of this one and its events.
void TOrcaFtp::PostDone() {
    msg::PostMessage(WindowHandle, kOperationFinishedMessage, SessionNumber,
                     CompletionParameter(OpCode, SuccessValue, OperationNumber));
    // Taken: whatever comes later (a late reply, the next operation) is not this one's.
    OpCode = 0;
}

// Operation number 0 leaves Busy and SuccessValue alone in OperationFinished, while the events
// still fire with Success false.
void TOrcaFtp::PostRefusedCompletion(std::uint8_t opCode) {
    msg::PostMessage(WindowHandle, kOperationFinishedMessage, SessionNumber,
                     CompletionParameter(opCode, false, 0));
}

void TOrcaFtp::PostQuit() {
    msg::PostMessage(WindowHandle, kSessionEndedMessage, SessionNumber, 0);
}

void TOrcaFtp::NotificationArrived(msg::Message& message) {
    if (message.wParam != static_cast<msg::WParam>(SessionNumber))
        return; // from an earlier session
    if (message.Msg == kOperationFinishedMessage) {
        OperationFinished(message.lParam);
    } else if (message.Msg == kStartUploadMessage) {
        UploadSender();
    } else if (message.Msg == kContinueUploadMessage) {
        PumpUpload();
    } else if (message.Msg == kContinueReadMessage) {
        // Bytes already decrypted raise no new socket event, so the read handler is called
        // directly; if the TLS channel is gone by now, nothing is read.
        if (DataTls && DataSocket->OnRead) DataSocket->OnRead(DataSocket.get());
    } else if (message.Msg == kSessionEndedMessage) {
        // Cleared before the event, so its handler finds the component idle.
        Busy = false;
        if (OnFtpQuit) OnFtpQuit(this);
    }
}

void TOrcaFtp::OperationFinished(msg::LParam completion) {
    const auto finished = static_cast<std::uint8_t>(completion & 0xFF);
    const bool succeeded = (completion & kSucceededBit) != 0;
    const auto operation =
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(completion) >> kOperationNumberShift);
    // A second notification of an operation long over never ends the next one.
    if (operation != 0 && operation == OperationNumber) {
        Busy = false;
        SuccessValue = succeeded;
    }
    // The sockets are closed before any handler runs; closing them later would cut off a transfer
    // that a handler had just started.
    if (Aborting) {
        DataSocket->CloseSocket();
        ListenSocket->CloseSocket();
        Aborting = false;
    }
    TouchReplyWatchdog();
    const TNotifyEvent* event = nullptr;
    switch (finished) {
    case 1:
        event = &OnLoggedIn;
        break;
    case 2:
        event = &OnDirectoryChanged;
        break;
    case 3:
        event = &OnDirectoryCreated;
        break;
    case 4:
        event = &OnDirectoryDeleted;
        break;
    case 5:
        event = &OnFileDeleted;
        break;
    case 6:
        event = &OnFileReceived;
        break;
    case 7:
        event = &OnFileStored;
        break;
    case 8:
        event = &OnListingDone;
        break;
    case 9:
        event = &OnFileRenamed;
        break;
    // A code without an event of its own, such as the 0 that PostDone leaves behind, brings
    // OnFtpReady alone.
    default:
        break;
    }
    // Copies: a handler may replace the events, or start the next operation.
    const TNotifyEvent ready = OnFtpReady;
    const TNotifyEvent done = event != nullptr ? *event : TNotifyEvent();
    // Completions can nest when a handler runs the event loop. If the outer one succeeded and the
    // inner one failed, Success() is false inside the inner handlers and true again afterwards.
    const bool outerSuccess = CompletedSuccess;
    ++CompletingDepth;
    CompletedSuccess = succeeded;
    if (ready) ready(this);
    if (done) done(this);
    // Members are still written after the handlers return, so a handler must not destroy the
    // component.
    CompletedSuccess = outerSuccess;
    --CompletingDepth;
}
