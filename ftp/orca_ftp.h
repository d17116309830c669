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
// How it waits: never by pumping the event loop. Command lines are queued and go out
// as the control socket takes them; an upload sends one unit per notification (the
// socket's room to write, a posted continuation, or a poll every
// kUploadProgressInterval while the socket is full), so any number of components move
// side by side on the one thread. A handler of a question the component asks
// (OnFtpNeedInfo, OnFtpCertificate, OnFtpUnencrypted) answers before it returns and may
// show a modal prompt: while it runs, none of this component's own notifications (its
// sockets, timers, posted messages) runs inside it; they wait until it returns, its
// reply watchdog stopped, while every other component goes on.
//
// A completion carries its own result: the operation and Success are taken when it
// ends, before OnFtpReady, so an operation started from OnFtpReady or from a
// completion event changes neither the finished one's event nor what Success() says
// inside them. Connect and a fatal error reset the operation; a call refused as busy or
// while disconnected (ftpiBusy, ftpiDisconnected) changes nothing of a running or later
// operation.
//
// What ends an operation, for a caller that chains them (a transfer queue):
// - OnFtpReady, then the operation's completion event: every operation that began,
//   whether it went well or not (Success tells), also when the server closed the
//   control connection meanwhile (then OnFtpQuit follows).
// - OnFtpError followed by OnFtpQuit alone: a fatal error (a time-out, a sockets
//   error, a reply that ends the session). No OnFtpReady and no completion event
//   follow it; OnFtpQuit is the end of whatever was running. The component is closed
//   and no longer Busy when OnFtpError comes; a handler that calls Connect then starts
//   the next session at once, and the old one's OnFtpQuit does not follow.
//
// Deliberate differences from a bare reading of the protocol procedure:
// - Connect marks the component Busy for the whole login, so nothing else can be
//   started on a half-open session.
// - Replies belong to the command that asked for them: every command line sent
//   owes one final reply, and replies are matched to them in order. A raw command's
//   reply (SendCommand) is reported and consumed as its own, wherever it arrives; a
//   reply that no command asked for is ignored.
// - Abort holds the component Busy until the server has answered everything that
//   was outstanding, and only then completes the operation (OnFtpReady, its
//   completion event, Success false). Servers differ in how many replies an abort
//   brings (426 then 225 or 226, one of them, or none for ABOR), so PWD goes out
//   after ABOR: its 257 is the end of the wait, every reply before it consumed. An
//   aborted upload's data connection is reset, so that what the kernel still queues
//   for it never holds the server's answer back. A server that does not answer
//   within min(ReplyTimeOut, kAbortTimeOut) seconds of the abort ends the session.
// - A command whose argument holds CR, LF or a zero byte is never sent: it fails as
//   if the server had refused it (a 5xx reply), with the usual events. A 0xFF byte
//   is sent as it stands, not doubled as a Telnet IAC: vsftpd and pure-ftpd keep a
//   doubled one as two bytes, so doubling would break such names on them.
// - A session ended by a fatal error stays Closed until the next Connect: one
//   failure gives one OnFtpError, which comes once the component is closed, and one
//   OnFtpQuit. Connect on a session still open closes it first, silently.
// - A reply is owed within ReplyTimeOut seconds of its command, of the final reply
//   before it, or of the last data that its transfer moved; preliminary (1xx) replies
//   and further lines of a multi-line reply do not extend that. A server that misses
//   it, or a transfer whose final reply came and whose data connection neither ends
//   nor sends for as long, ends the session with ftpeTimeOut. A reply or listing line
//   over kMaxReplyLineLength bytes, a multi-line reply over kMaxReplyLines lines, or
//   more than kMaxUnsolicitedBytes of replies that no command asked for end it with
//   ftpeUnexpectedReply.
// - The password never leaves the component in an event's text: sent lines are
//   reported with "PASS ********" and "ACCT ********".
// - With Passive set, every listing and transfer sends PASV where it would send
//   PORT and connects to the port of the reply at the control connection's peer
//   address; the address in the reply is never used, and port 0 is refused. In
//   active mode only a data connection from the control connection's peer is
//   taken, and only one: the listener closes once it is there; any other is closed
//   unread and the listener goes on waiting.
// - Listing lines end at LF, a CR before it belonging to the terminator, and a last
//   line without one is kept.
// - ASCII mode (TYPE A) converts line ends: CR LF becomes LF in a downloaded file,
//   LF becomes CR LF on an upload's wire.
// - Downloads never harm the file already at LocalFile (see ftp/download_file.h):
//   the bytes go to LocalFile + ".filepart", which replaces LocalFile only after a
//   verified success: the data connection ended cleanly, the final reply was 2xx,
//   a binary download reached the size its 1xx reply announced (the number of its
//   last "(N bytes)"), and a resumed binary download has the length that SIZE
//   gives. Any failure leaves LocalFile as it was and the received bytes in the
//   part file. Retrieve(true) continues the part file when there is one, else
//   LocalFile itself in place (restored byte for byte should the resume fail). A
//   symbolic link at LocalFile is replaced, never written through.
// - A refused REST, and a transfer whose server answers with a lone 4xx or 5xx final
//   reply (a 426 when the data connection broke), fail that transfer; the session
//   goes on. So does pure-ftpd's "150 N seconds (measured here), ...", with which it
//   ends a download whose data connection broke.
// - A binary download that ends short of the size its 1xx reply announced, or whose
//   data connection was reset, is reported as ftpeDataTransfer (the session goes
//   on) and ends with Success false.
// - Handlers of the data connection are in place before PORT goes out (some
//   servers connect on PORT, before answering it), and an upload's data goes out
//   once both the connection and the server's 1xx reply to STOR are there.
// - Abort sends IAC IP, IAC DM (urgent), ABOR and PWD, without the trailing data mark
//   that vsftpd would read as the start of the next command. vsftpd notices ABOR
//   during a transfer by the urgent byte; pure-ftpd ignores an ABOR led by the Telnet
//   bytes, which PWD makes harmless, and the data connection closed on our side ends
//   its transfer all the same. Abort on a component that is not connected does
//   nothing.
// - A download whose local file cannot take the bytes (a full disk) stops at once:
//   the file is closed and the transfer aborted before ftpeLocalFileWrite is reported,
//   so a handler that waits in a message box meets no further write; the operation
//   then completes as an abort does, Success false, the part file keeping what fitted.
// - Store opens the local file for reading only, so a write-protected file uploads.
// - Store(true) resumes an upload: the caller sets RemoteFileSize to the size
//   the remote listing shows for the target; the restart offset is that size less
//   kRestartMargin, never below 0 and never beyond the local file (0 when the size
//   is unknown or larger than the local file), announced with REST and used as the
//   position in the local file from which the data is sent, so that the remote
//   file ends equal to the local one. In binary mode SIZE then checks that it does;
//   another size fails the transfer with ftpeDataTransfer.
// - Over TLS (Encryption not Plain): AUTH TLS after the greeting (or TLS from the
//   first byte), then OnFtpCertificate, then PBSZ 0 and PROT P, and only then USER;
//   a refused AUTH goes on in the clear only with ExplicitIfAvailable and only when
//   OnFtpUnencrypted says yes (ftpiNotSecured then says so); anything that fails after
//   the server agreed is ftpeSecureConnection.
//   Data connections are TLS clients in both modes, resume the control connection's
//   session and must show its certificate; their handshake begins once the transfer
//   command has gone out (stock pyftpdlib drops a data connection that starts TLS
//   before it). A listing over TLS is complete only with the server's close_notify
//   (else it fails, its lines dropped); a download only with it or, without it, the
//   size its 1xx reply announced; an
//   upload ends with our close_notify and waits for the server's answer or its final
//   reply before closing. ABOR goes without the Telnet bytes, which TLS cannot carry.
// - With ModernListings the login asks FEAT after SYST (after TLS and USER, so the
//   answer is the logged-in user's) and says OPTS UTF8 ON where UTF8 is listed; any
//   answer to either is taken, a refused FEAT meaning no features. A listing then
//   sends MLSD in place of LIST where MLST is listed; a 5xx to it is remembered for
//   the session and the listing goes on at once with a fresh PORT or PASV and LIST,
//   so that the caller still sees one listing.
// - IPv6 (RFC 2428): a host name is looked up for addresses of both families, in
//   the resolver's order, and each is tried in turn with its own TimeOutConnect
//   (ftpiTrying names each one where there are several); a literal ("::1", "[::1]")
//   is connected to at once. Over IPv6 data connections use EPSV where IPv4 uses
//   PASV, and EPRT where it uses PORT; the port of a 229 reply is taken at the control
//   connection's peer address, and the peer check of active mode holds for both
//   families. Over IPv4 a 5xx to PASV is followed by EPSV, once: taken, it serves the
//   rest of the session. Login's "Pasv" is "EPSV" over IPv6.
// - A passive data connection is made before the transfer command goes out, so that
//   a connection that cannot be made leaves nothing owed. When it is refused, fails or
//   outlasts TimeOutConnect, when passive mode is refused (EPSV answered 5xx), when
//   PORT or EPRT is refused, or when the transfer command is answered 425 before an
//   active connection came, the transfer is tried once in the other mode
//   (ftpiDataFallback says so); the mode that then works is SessionPassive until the
//   next Connect. Passive itself is never changed.

#include "ftp/ascii_line_ends.h"
#include "ftp/download_file.h"
#include "ftp/ftp_types.h"
#include "ftp/listing_parser.h"
#include "ftp/passive_reply.h"
#include "ftp/reply_state.h"
#include "ftp/untyped_file.h"
#include "transport/orcasock.h"
#include "transport/tls_channel.h"

#include <cstdint>
#include <deque>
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
    // Decrypted data left after kMaxReadsPerEvent reads is read after the events
    // that wait meanwhile (a click on Stop among them).
    static constexpr unsigned kContinueReadMessage = 1032;
    // The next unit of an upload, after the events that wait meanwhile.
    static constexpr unsigned kContinueUploadMessage = 1034;
    static constexpr int kMaxReadsPerEvent = 8;
    static constexpr int kAbortTimeOut = 15;
    static constexpr std::size_t kMaxReplyLineLength = 64 * 1024;
    static constexpr int kMaxReplyLines = 10000;
    static constexpr std::size_t kMaxUnsolicitedBytes = 1024 * 1024;
    static constexpr int kDefaultReplyTimeOut = 60;
    // Bytes before the end of a partial file that a restart sends again, since the
    // tail of an interrupted transfer may not have reached the disk intact.
    static constexpr std::int64_t kRestartMargin = 5184;
    // Bytes asked of the data connection per read and handed to it per send.
    static constexpr int kDefaultTransferUnit = 2048;
    static constexpr int kMinTransferUnit = 512;
    static constexpr int kMaxTransferUnit = 4 * 1024 * 1024;
    // An upload reports progress at least this often, also inside a large unit that
    // a slow link takes a while to take.
    static constexpr std::uint32_t kUploadProgressInterval = 100;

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
    // One piece of RemoteFile for a download in pieces over several connections: the
    // Length bytes from Offset on, binary, written at Offset into LocalFile (created when
    // missing; nothing else of it changes: no part file, no cut, no rename). REST Offset
    // and RETR; once Length bytes have come the rest is not wanted and the transfer is
    // stopped as Abort stops it, the outcome kept. OnFileReceived, Success true when
    // exactly Length bytes came. The caller joins the pieces and checks the whole.
    void RetrieveSegment(std::int64_t Offset, std::int64_t Length);
    void Store(bool Resume);
    void Abort();
    // Ends the session at once, whatever it is doing (a look-up, a connect, a wait
    // for the greeting or a login reply, a transfer): every socket is closed, a
    // download's target stays as it was, and no event follows, not even OnFtpQuit;
    // the caller cleans up for itself. Connect may be called again right away.
    void AbandonSession();
    // From an OnFtpNeedInfo handler asked for the user, password or account: the user
    // gave up, so the login ends with QUIT instead of sending the answer.
    void CancelLogin();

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
    bool Success() const { return CompletingDepth > 0 ? CompletedSuccess : SuccessValue; }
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
    // For Retrieve with SizeBeforeRetrieve: the remote file's size as its listing shows it.
    std::int64_t RemoteFileSize = -1;
    // Retrieve tells the file's size (ftpiSize) before any data, so that progress has a
    // whole to measure against even where the 1xx reply announces none (pyftpdlib):
    // RemoteFileSize where the caller knows it, else the answer to SIZE, asked after
    // TYPE I (an ASCII download has no byte count to ask for; a refused SIZE changes
    // nothing). False asks nothing, as the component always has.
    bool SizeBeforeRetrieve = false;
    // The system's error number (errno) of the last local file operation that failed:
    // what an ftpeLocalFileOpen, ftpeLocalFileWrite or ftpeLocalFileRead was about.
    int LocalFileError = 0;
    // Bytes per read of a listing or download and per block of an upload, taken at
    // the start of each and held to [kMinTransferUnit, kMaxTransferUnit]. The default
    // gives one progress report per 2048 bytes; a large unit (the window's) costs far
    // fewer system calls per file. A binary download may move its bytes from the
    // socket to the file inside the kernel (splice), up to one unit per read, with
    // the same progress reports and the same checks.
    int TransferUnit = kDefaultTransferUnit;
    // FTP over TLS (RFC 4217); Plain speaks exactly as without TLS. With TLS every
    // listing and transfer is encrypted too (PROT P), its data connections resuming
    // the control connection's session.
    FtpEncryption Encryption = FtpEncryption::Plain;
    // Asked once per session, after the handshake and before anything of the login is
    // sent: true accepts the server's certificate. Without a handler only a
    // certificate that verifies (system trust store and host name) is accepted.
    std::function<bool(TOrcaSocket* Sender, const PeerCertificate& certificate)> OnFtpCertificate;
    // Asked when a server refuses AUTH TLS under ExplicitIfAvailable, before anything of
    // the login goes out (refusal: the server's reply): true goes on in the clear
    // (ftpiNotSecured says so). False, or no handler, ends the login with
    // ftpeSecureConnection: nobody's password goes out unencrypted unasked.
    std::function<bool(TOrcaSocket* Sender, const std::string& refusal)> OnFtpUnencrypted;
    // The control connection is encrypted; TlsSummary() then gives version and cipher.
    bool Encrypted() const { return ControlSecured; }
    std::string TlsSummary() const;
    // Today's login and listings: FEAT, OPTS UTF8 ON and MLSD where the server offers
    // them, and LIST lines read by ParseModernListingLine. False speaks exactly as the
    // component always has (FEAT is never sent), which every scripted test pins.
    bool ModernListings = false;
    // A TYPE the server took in this session is not sent again for a listing or transfer
    // that wants the same: one round trip less a file for a queue of many small files. A
    // raw command (SendCommand) or a new session forgets it. False sends TYPE before
    // every listing and transfer, as the component always has.
    bool TypeOncePerSession = false;
    // Dot files too: "LIST -a" where the listing is not MLSD (which shows them anyway);
    // a server that refuses the option gets plain LIST for the rest of the session.
    bool ListHiddenFiles = false;

    // Public state.
    bool Connected = false;
    bool Busy = false;
    std::int64_t BytesTransferred = 0;
    std::int64_t TransferTime = 0;
    bool ListingInProgress = false;
    TStringList ListingLines;
    TStringList ListingFiles;
    TStringList ListingDirs;
    // The last listing was MLSD, not LIST: its lines are read by ParseMlsdLine.
    bool ListingIsMlsd = false;
    // The SYST reply named "Windows_NT" (IIS), for ParseModernListingLine.
    bool WindowsServer = false;
    // The lines of the 211 reply to FEAT, trimmed, each first word upper-cased
    // ("MLST type*;size*;"); empty without ModernListings or when FEAT was refused.
    TStringList Features;
    // The server listed the feature: the first word of a line of Features, in any case.
    bool HasFeature(std::string_view name) const;
    // The data address of the server's last reply to PASV, as it wrote it.
    std::optional<PassiveEndpoint> PassiveReplyEndpoint;
    // The port of the server's last reply to EPSV.
    std::optional<std::uint16_t> ExtendedPassivePort;
    // The data connection mode that a fall-back found to work in this session (true:
    // passive); it overrides Passive until the next Connect. Empty without a fall-back.
    std::optional<bool> SessionPassive;
    // The server refused PASV and took EPSV: this session asks EPSV from the start.
    bool EpsvInPlaceOfPasv = false;
    // The control connection is over IPv6.
    bool OverIpv6() const { return Family == platform::sockets::AF_INET6_FAMILY; }

    void LookupDone() override;

protected:
    // Who a command's final reply goes to.
    // AbortSentinel: the PWD after ABOR (see HandleAbortReply).
    enum class ReplyOwner { Engine, Raw, Abort, AbortSentinel };

    // Control connection and session engine. SendLine queues the line (it goes out as
    // the socket takes it) and is false when it may not be sent: it holds a line break
    // or a zero byte. startsDataTls: the line is a transfer command, after which the
    // data connection's TLS handshake may begin.
    bool SendLine(const std::string& command, ReplyOwner owner = ReplyOwner::Engine,
                  bool startsDataTls = false);
    void SendCommandState(const std::string& command, ReplyStates newState);
    void SendTransferCommand(const std::string& command, ReplyStates newState);
    // TYPE, or with TypeOncePerSession and the same type already taken, its step skipped.
    void SendTypeState(const std::string& command, ReplyStates newState);
    // The one place that changes ReplyState (traced in debug builds, category
    // "tern.ftp.state").
    void SetReplyState(ReplyStates next);
    bool ErrorCheck();
    void FatalError(FtpError code, const std::string& addinfo = "Error");
    void ReportError(FtpError code, const std::string& addinfo = "Error");
    // Ends the running operation: its code and Success are taken now and travel with
    // the posted notification.
    void PostDone();
    // The completion of a call refused before it began (Store while disconnected), so
    // a queue moves on: Success false, and nothing of another operation changes.
    void PostRefusedCompletion(std::uint8_t opCode);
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
    ReplyStates ReplyState = ReplyStates::Greeting;
    bool Closed = false;
    std::string ControlRemainder;
    bool SuccessValue = false;
    int MultiLineCount = 0;
    // One entry per command line sent whose final reply has not come yet, oldest first.
    std::deque<ReplyOwner> OwedReplies;
    // OnFtpNeedInfo is asking the user: the server is not being waited for.
    bool AskingUser = false;
    // QUIT went out: the server's close is the end it asked for.
    bool QuitSent = false;
    bool LoginCancelled = false;
    // The aborted command may answer 257 itself (MKD, the listing's PWD).
    bool AbortedMayAnswer257 = false;
    // The TYPE command the server last took in this session, and the one on its way.
    std::string SessionType, PendingType;
    // The server refused MLSD this session: listings use LIST.
    bool MlsdRefused = false;
    // The server refused "LIST -a" this session; and whether this listing sent it.
    bool ListOptionRefused = false;
    bool ListingWithOption = false;
    // Told with every posted notification, so that one posted by an earlier session
    // (abandoned, ended or replaced by Connect) never reaches the next.
    unsigned SessionNumber = 0;
    // Bytes of replies read while no reply was owed, since the last command.
    std::size_t UnsolicitedBytes = 0;
    // Counts the operations begun (the login among them), so that a completion knows
    // whose Busy it ends.
    std::uint32_t OperationNumber = 0;
    // While a completion's events run: the outcome they report.
    int CompletingDepth = 0;
    bool CompletedSuccess = false;
    // Control bytes not yet taken by the socket, oldest first (see SendLine).
    struct ControlPiece {
        std::string Bytes;
        bool Urgent = false;
        bool StartsDataTls = false;
        bool Owed = false; // an entry of OwedReplies stands for it
    };
    std::deque<ControlPiece> ControlOutbox;
    std::size_t ControlPieceSent = 0;

    // Data connection and transfers, in declaration order.
    std::int64_t RestartOffset = 0;
    std::uint32_t TransferStart = 0;
    UntypedFile LocalFileHandle;
    bool FileOpen = false;
    bool DataDone = false;
    bool ReplyDone = false;
    // One unit and a byte, 64-byte aligned: the kernel copies aligned data faster.
    std::vector<char> TransferStorage;
    char* TransferBuffer = nullptr;
    int ActiveTransferUnit = kDefaultTransferUnit;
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
    bool UploadConnected = false;
    bool UploadAccepted = false;
    // A restart (REST was sent), and a failure already reported for this transfer.
    bool ResumedTransfer = false;
    std::int64_t UploadSize = -1;
    bool TransferFailed = false;
    // The length of the piece a RetrieveSegment fetches; -1 for a whole download.
    std::int64_t SegmentLength = -1;
    DownloadFile DownloadTarget;
    AsciiDownloadLineEnds DownloadLineEnds;
    AsciiUploadLineEnds UploadLineEnds;
    std::string ConvertedData;

    std::string PortArgument();
    void PrepareTransferBuffer();

    // An upload on its way out, one unit at a time (ftp/orca_ftp_upload.cpp): the file
    // bytes not yet read, the block on the wire (after ASCII conversion) and how much
    // of it the socket took, and the close_notify of a TLS upload still going out.
    struct UploadSending {
        bool Running = false;
        bool Readable = true;
        std::int64_t Remaining = 0;
        std::int64_t BlockStart = 0;
        int BlockLength = 0;
        const char* Wire = nullptr;
        int WireLength = 0;
        int WireSent = 0;
        bool ClosingTls = false;
        bool ShutdownSent = false;
        std::uint32_t LastProgress = 0;
    };
    UploadSending Upload;

    // The extended data commands and the fall-back between the modes
    // (ftp/orca_ftp_fallback.cpp). The state of the address step: where its reply
    // goes, EPSV already asked after a refused PASV, the other mode already tried,
    // and a passive connection that the next command waits for.
    enum class DataStep { Refused, Wait, Go };
    ReplyStates DataAddressState = ReplyStates::Idle;
    bool EpsvAsked = false;
    bool DataFallbackUsed = false;
    bool SentEpsv = false;
    bool AwaitingPassiveConnect = false;
    bool PassiveConnectDone = false;
    std::string PassiveAddressReply;

    // TLS on the control connection and the data connections.
    std::unique_ptr<TlsChannel> ControlTls;
    std::unique_ptr<TlsChannel> DataTls;
    bool ControlHandshaking = false;
    bool ControlSecured = false;
    bool DataProtected = false; // PROT P was accepted
    bool DataHandshaking = false;
    bool DataStreamEnded = false;
    bool UploadTlsClosing = false;
    void (TOrcaFtp::*DataEstablished)() = nullptr;
    // The transfer command has gone out; until then a passive TLS data connection
    // waits with its handshake (PendingDataTls).
    bool TransferCommandSent = false;
    void (TOrcaFtp::*PendingDataTls)() = nullptr;
    // Why the data of this transfer cannot be trusted whole (the connection ended
    // before TLS or without close_notify); told once the final reply has come.
    std::string DataBroken;

private:
    void NotificationArrived(platform::messages::Message& message);
    void OperationFinished(platform::messages::LParam completion);
    // Holds this component's notifications while a handler of its question runs.
    class QuestionScope;
    void HoldNotifications();
    void ReleaseNotifications();
    void ResetSession();
    void ControlWritable();
    void FlushControlOutbox();
    void ControlPieceGoneOut(const ControlPiece& piece);
    void DropUnsentCommands();
    void ControlConnected();
    void ControlRead();
    void ControlClosed();
    void ControlTimedOut();
    void DispatchReply(std::string_view line);
    void RouteReply(std::string_view line);
    void HandleReply(std::string_view line);
    void HandleAbortReply(std::string_view line);
    void AbortAnswered();
    void HandleLoginReply(std::string_view line);
    void HandleCommandReply(std::string_view line);
    void LoginRefused();
    void LoginComplete();
    void ContinueLoginAfterSyst();
    void AddFeatureLine(std::string_view line);
    bool AskForLogin(TFtpInfoNeeded need, std::string& value);
    void SendQuit();
    bool ConnectToNumericAddress();
    bool StartLookup(const std::string& name);

    // Listings and transfers.
    void HandleListingReply(std::string_view line);
    void SendListingCommand();
    void HandleDownloadReply(std::string_view line);
    void HandleUploadReply(std::string_view line);
    void SendDataAddress(ReplyStates newState);
    void SendDataAddressFor(bool passive);
    DataStep DataAddressReply(std::string_view line);
    DataStep PassiveAddressAccepted(std::string_view line);
    bool ConnectPassive(std::uint16_t port);
    void PassiveConnectArrived(void (TOrcaFtp::*established)());
    bool FallBack(const std::string& why);
    bool FallBackWhenNoConnectionCame(std::string_view line);
    void DataModeWorked();
    void ConnectToAddresses();
    void HandleLoginPassiveReply(std::string_view line);
    void ExpectDataConnection(void (TOrcaFtp::*established)());
    bool TakeDataConnection();
    void DataAccepted();
    void DataReady();
    void ListingReader();
    bool ReadListingUnit();
    void ListingClosed();
    void DownloadReader();
    bool ReadDownloadUnit();
    int ReceiveIntoTarget(bool& intoFile, int capacity);
    bool BeginDownload();
    void StartDownload(bool Resume);
    void SegmentReceived();
    // Abort's work; failed false keeps Success (a piece that is in).
    void StopTransfer(bool failed);
    void FileClosed();
    void FinishFileData();
    void UploadSender();
    void PumpUpload();
    bool NextUploadBlock();
    void ReportUploadProgress(std::int64_t bytes);
    void UploadSent();
    void ContinueUploadTlsClose();
    void StopUploadPump();
    void DataWritable();
    void UploadConnectionUp();
    void UploadReady();
    void StartUploadWhenReady();
    void CloseDataSockets();
    void CloseLocalFile();
    void DataSideFinished();
    void FinalReplyArrived();
    void TransferRefused();
    bool RestAccepted(std::string_view line);
    bool EndOfACutDownload(std::string_view line);
    void TransferFailedMidway();
    void TrimDownloadTarget();
    void WriteReceived(const char* data, std::size_t length);
    // A local file operation failed with the system's error: recorded, then reported.
    void LocalFileFailed(FtpError code, int error);
    // The download's file refused its bytes: closed, the transfer stopped, then reported.
    void LocalWriteFailed(int error);
    void DownloadJoined();
    void ListingJoined();
    bool DataClosedBeforeTls();
    void CommitDownload();
    void UploadJoined();
    void AddListingLine(const std::string& line);
    std::int64_t ElapsedSinceTransferStart() const;
    void QueueControlBytes(const char* bytes, bool urgent);

    // TLS (ftp/orca_ftp_tls.cpp).
    int ControlSend(const char* bytes, int length);
    int ControlReceive(char* buffer, int capacity);
    void BeginControlTls();
    void ControlTlsStep();
    bool CertificateAccepted();
    bool PlaintextAccepted(std::string_view refusal);
    void HandleSecurityReply(std::string_view line);
    void ContinueLoginAfterGreeting();
    bool BeginDataTls(void (TOrcaFtp::*established)());
    void DataTlsStep();
    int DataReceive(char* buffer, int capacity);
    int DataSend(const char* bytes, int length);
    void StartPendingDataTls();
    bool DataTlsPending() const;
    bool DataEndedShort() const;
    void EndDataStream();
    bool DataTlsClosedByServer() const;
    void UploadTlsReader();
    void ReadDataEvent(bool (TOrcaFtp::*readUnit)(), void (TOrcaFtp::*closed)());
    void DropTls();
    std::string TlsServerName() const;

    // The watchdog that ends a session whose server stopped answering: restarted by
    // activity on either connection, stopped while nothing is awaited.
    bool AwaitingServer() const;
    void TouchReplyWatchdog();
    void StopReplyWatchdog();
    // Its timers: the reply watchdog, and the poll of an upload whose socket is full.
    platform::messages::WindowHandle WatchdogWindow = 0;
    static constexpr unsigned kWatchdogTimerId = 1;
    static constexpr unsigned kUploadPollTimerId = 2;
};
