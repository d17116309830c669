#pragma once
// TOrcaFtp: the FTP client component. Its own socket carries the control
// connection; two owned sockets listen for and hold the data connection.
//
// Every operation checks its guards, sends its first command and returns at once.
// Everything after that arrives as events: OnFtpInfo for progress, OnFtpError for
// failures, OnFtpNeedInfo for missing login data, OnFtpReady followed by the
// operation's completion event at the end of every operation, and OnFtpQuit when
// the session ends. Completion events fire whether the operation went well or
// not; Success tells which. No exception leaves the component.
//
// Deliberate differences from a bare reading of the protocol procedure:
// - Connect marks the component Busy for the whole login, so nothing else can be
//   started on a half-open session.
// - A command whose argument holds CR or LF is never sent: it fails as if the
//   server had refused it (a 5xx reply), with the usual events.
// - A session ended by a fatal error stays Closed until the next Connect: one
//   failure gives one OnFtpError and one OnFtpQuit.
// - ReplyTimeOut seconds without any reply while a command awaits one end the
//   session with ftpeTimeOut; a reply line over kMaxReplyLineLength bytes or a
//   multi-line reply over kMaxReplyLines lines ends it with ftpeUnexpectedReply.

#include "ftp/ftp_types.h"
#include "ftp/passive_reply.h"
#include "transport/orcasock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TOrcaFtp : public TOrcaSocket {
public:
    using TStringList = std::vector<std::string>;

    static constexpr unsigned kSessionEndedMessage = 1026;
    static constexpr unsigned kOperationFinishedMessage = 1028;
    static constexpr int kIdleState = 100;
    static constexpr std::size_t kMaxReplyLineLength = 64 * 1024;
    static constexpr int kMaxReplyLines = 10000;
    static constexpr int kDefaultReplyTimeOut = 60;

    TOrcaFtp();
    ~TOrcaFtp() override;

    // Operations (each returns at once; the outcome arrives as events).
    bool Connect();
    void ChangeDirectory(const std::string& Dir);
    void MakeDirectory(const std::string& Dir);
    void RemoveDirectory(const std::string& Dir);
    void DeleteFile(const std::string& FileName);
    void Rename(const std::string& OldName, const std::string& NewName);
    void Quit();
    void SendCommand(const std::string& Line);

    // Published properties.
    bool Passive = false;
    std::string UserName;
    std::string UserPassword;
    std::string UserAccount;
    std::string LocalFile;
    std::string RemoteFile;
    TTransferType TransferMode = BinaryTransfer;
    std::string InitialDirectory;
    TFtpInfoEvent OnFtpInfo;
    TFtpInfoNeededEvent OnFtpNeedInfo;
    TNotifyEvent OnFtpReady;
    TFtpErrorEvent OnFtpError;
    void SetWinsockStarted(bool started);
    std::string Version() const { return "TFtp 1.4.2"; }
    void SetVersion(const std::string&) {} // kept for stored forms; has no effect
    bool Success() const { return SuccessValue; }
    TNotifyEvent OnLoggedIn;
    TNotifyEvent OnDirectoryChanged;
    TNotifyEvent OnDirectoryCreated;
    TNotifyEvent OnDirectoryDeleted;
    TNotifyEvent OnFileDeleted;
    TNotifyEvent OnFileReceived;
    TNotifyEvent OnFileStored;
    TNotifyEvent OnListingDone;
    TNotifyEvent OnFileRenamed;
    TNotifyEvent OnFtpQuit;
    TFTPServerType ServerType = ftpstDefault;
    // Seconds a command may wait for its reply; 0 waits for ever.
    int ReplyTimeOut = kDefaultReplyTimeOut;

    // Public state.
    bool Connected = false;
    bool Busy = false;
    std::int64_t BytesTransferred = 0;
    std::int64_t TransferTime = 0;
    bool ListingInProgress = false;
    TStringList ListingLines;
    TStringList ListingFiles;
    TStringList ListingDirs;
    // The data address of the server's last reply to PASV, as it wrote it.
    std::optional<PassiveEndpoint> PassiveReplyEndpoint;

    void LookupDone() override;

protected:
    // Control connection and session engine.
    bool SendLine(const std::string& command);
    void SendCommandState(const std::string& command, int newState);
    bool ErrorCheck();
    void FatalError(FtpError code, const std::string& addinfo = "Error");
    void ReportError(FtpError code, const std::string& addinfo = "Error");
    void PostDone();
    void PostQuit();
    void ReportInfo(FtpInfo info, const std::string& addinfo);
    void AskFor(TFtpInfoNeeded need, std::string& value);

    // Guards shared by the operations; true when the operation may begin.
    bool BeginOperation(std::uint8_t opCode, bool resetSuccess);

    // Internal state, in declaration order.
    bool InMultiLine = false;
    std::string MultiLineCode;
    std::string RenameTarget;
    bool InReplyHandler = false;
    std::uint8_t OpCode = 0;
    int ReplyState = 0;
    bool Closed = false;
    std::string ControlRemainder;
    bool SuccessValue = false;
    int MultiLineCount = 0;

    bool Aborting = false;
    std::unique_ptr<TOrcaSocket> ListenSocket;
    std::unique_ptr<TOrcaSocket> DataSocket;

private:
    void NotificationArrived(platform::messages::Message& message);
    void OperationFinished();
    void ControlConnected();
    void ControlRead();
    void ControlClosed();
    void ControlTimedOut();
    void DispatchReply(std::string_view line);
    void HandleReply(std::string_view line);
    void HandleLoginReply(std::string_view line);
    void HandleCommandReply(std::string_view line);
    void LoginRefused();
    void LoginComplete();
    bool ConnectToNumericAddress();
    bool StartLookup(const std::string& name);

    // The watchdog that ends a session whose server stopped answering.
    void ArmReplyWatchdog();
    void DisarmReplyWatchdog();
    platform::messages::WindowHandle WatchdogWindow = 0;
};
