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
// - ReplyTimeOut seconds without any activity on either connection while a
//   command, a listing or a transfer awaits the server end the session with
//   ftpeTimeOut; a reply or listing line over kMaxReplyLineLength bytes or a
//   multi-line reply over kMaxReplyLines lines ends it with ftpeUnexpectedReply.
// - With Passive set, every listing and transfer sends PASV where it would send
//   PORT and connects to the port of the reply at the control connection's peer
//   address; the address in the reply is never used. In active mode only a data
//   connection from the control connection's peer is taken; any other is closed
//   unread and the listener goes on waiting.
// - A download empties an existing local file (with Resume: cuts it at the
//   restart offset) only once the server has accepted the transfer (its 1xx
//   reply, the first data, or its final reply), so a refused RETR leaves the file
//   as it was.
// - Handlers of the data connection are in place before PORT goes out (some
//   servers connect on PORT, before answering it), and an upload's data goes out
//   once both the connection and the server's 1xx reply to STOR are there.
// - Abort sends IAC IP, IAC DM (urgent) and ABOR, without the trailing data mark
//   that vsftpd would read as the start of the next command.
// - A binary download that ends short of the size its 1xx reply announced is
//   reported as ftpeDataTransfer (the session goes on) and ends with Success false.
// - Store opens the local file for reading only, so a write-protected file uploads.
// - Store(true) resumes an upload: the caller sets RemoteFileSize to the size
//   the remote listing shows for the target; the restart offset is that size less
//   kRestartMargin, never below 0 and never beyond the local file (0 when the size
//   is unknown or larger than the local file), announced with REST and used as the
//   position in the local file from which the data is sent, so that the remote
//   file ends equal to the local one.

#include "ftp/ftp_types.h"
#include "ftp/listing_parser.h"
#include "ftp/passive_reply.h"
#include "ftp/untyped_file.h"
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
    static constexpr unsigned kStartUploadMessage = 1030;
    static constexpr int kIdleState = 100;
    static constexpr std::size_t kMaxReplyLineLength = 64 * 1024;
    static constexpr int kMaxReplyLines = 10000;
    static constexpr int kDefaultReplyTimeOut = 60;
    // Bytes before the end of a partial file that a restart sends again, since the
    // tail of an interrupted transfer may not have reached the disk intact.
    static constexpr std::int64_t kRestartMargin = 5184;
    static constexpr int kTransferUnit = 2048;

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
    void ListDirectory();
    void Retrieve(bool Resume);
    void Store(bool Resume);
    void Abort();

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
    // Seconds the server may stay silent while something is awaited; 0 waits for ever.
    int ReplyTimeOut = kDefaultReplyTimeOut;
    // For Store(true): the size of the remote target, as its listing shows it; -1 unknown.
    std::int64_t RemoteFileSize = -1;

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

    // Data connection and transfers, in declaration order.
    std::int64_t RestartOffset = 0;
    std::uint32_t TransferStart = 0;
    UntypedFile LocalFileHandle;
    bool FileOpen = false;
    bool DataDone = false;
    bool ReplyDone = false;
    alignas(64) char TransferBuffer[kTransferUnit + 1]{}; // the kernel copies aligned data faster
    std::string ListingRemainder;
    bool Aborting = false;
    std::unique_ptr<TOrcaSocket> ListenSocket;
    std::unique_ptr<TOrcaSocket> DataSocket;
    // Beside them: how this transfer's data connection is made, the parser's state
    // across the lines of one listing, and what a download still owes.
    bool PassiveTransfer = false;
    ListingState ListingParseState;
    ListingEntry ListingParsed;
    std::int64_t AnnouncedSize = -1;
    bool TrimTargetOnAcceptance = false;
    bool UploadConnected = false;
    bool UploadAccepted = false;

    std::string PortArgument();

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

    // Listings and transfers.
    void HandleListingReply(std::string_view line);
    void HandleDownloadReply(std::string_view line);
    void HandleUploadReply(std::string_view line);
    void SendDataAddress(int newState);
    bool DataAddressAccepted(std::string_view line);
    void ExpectDataConnection(void (TOrcaFtp::*established)());
    bool TakeDataConnection();
    void DataAccepted();
    void ListingReader();
    void ListingClosed();
    void DownloadReader();
    void FileClosed();
    void FinishFileData();
    void UploadSender();
    void UploadConnectionUp();
    void StartUploadWhenReady();
    void CloseDataSockets();
    void CloseLocalFile();
    void DataSideFinished();
    void FinalReplyArrived();
    void TransferRefused();
    void TrimDownloadTarget();
    std::int64_t ElapsedSinceTransferStart() const;
    bool SendControlBytes(const char* bytes, bool urgent);

    // The watchdog that ends a session whose server stopped answering: restarted by
    // activity on either connection, stopped while nothing is awaited.
    bool AwaitingServer() const;
    void TouchReplyWatchdog();
    void StopReplyWatchdog();
    platform::messages::WindowHandle WatchdogWindow = 0;
};
