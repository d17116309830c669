// FtpConnection: the component's events turned into one end per operation, and its
// errors into the kinds the queue acts on.

#include "queue/ftp_connection.h"

#include "ftp/control_lines.h"
#include "ftp/listing_parser.h"
#include "ftp/mlsd_listing.h"
#include "ftp/transfer_sizes.h"
#include "platform/files/text_fields.h"

#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

constexpr int kConnectTimeOutSeconds = 30;
// A reply line longer than this is no reply worth keeping for a message.
constexpr std::size_t kMaxKeptReply = 512;

// Matches plain substrings, and the words must be given in lower case like the text.
bool Says(const std::string& lowerText, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return lowerText.find(word) != std::string::npos; });
}

// vsftpd: "421 There are too many connections from your internet address."; pyftpdlib:
// "421 Too many connections from the same IP address."; pure-ftpd: "421 Too many
// connections (2) from this IP", "421 10 users (the maximum) are already logged in";
// ProFTPD: "530 Sorry, the maximum number of clients (2) from your host are already
// connected."
bool SaysTooMany(std::string_view reply) {
    return Says(AsciiLowerCase(reply), {"too many", "maximum", "limit", "per ip", "from this ip",
                                        "from your host", "already logged in"});
}

// A continuation line such as "230-Welcome" is refused for its hyphen; "230 Logged in" and a bare
// "230" are taken.
bool IsFinalReply(std::string_view line) {
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line.size() == 3 || line[3] == ' ');
}

// A refused connection counts as Network here, but during a login Failure catches it earlier and
// reports TooManyConnections.
ConnectionError KindOfEngineError(FtpError error) {
    switch (error) {
    case ftpeTimeOut:
        return ConnectionError::TimeOut;
    case ftpeNoRemoteFile:
        return ConnectionError::NotFound;
    case ftpeAccessDenied:
        return ConnectionError::AccessDenied;
    case ftpeLocalFileOpen:
    case ftpeLocalFileWrite:
    case ftpeLocalFileRead:
        return ConnectionError::LocalFile;
    case ftpeDataTransfer:
        return ConnectionError::Transfer;
    case ftpeConnectionAborted:
    case ftpeConnectionReset:
    case ftpeConnectionClosed:
    case ftpeServerDown:
        return ConnectionError::Closed;
    case ftpeCanceled:
        return ConnectionError::Aborted;
    case ftpeWinsockInit:
    case ftpeNetworkDown:
    case ftpeInvalidAddress:
    case ftpeOutOfSockets:
    case ftpeNetworkUnreachable:
    case ftpeAddressNotAvailable:
    case ftpeConnectionRefused:
    case ftpeAddressResolution:
    case ftpeHostUnreachable:
    case ftpeNoServer:
        return ConnectionError::Network;
    default:
        return ConnectionError::Other;
    }
}

// Kinds whose message needs details, such as LocalFile or Certificate, get their text in Failure;
// here they would fall to the general default.
const char* DescriptionOf(ConnectionError error) {
    switch (error) {
    case ConnectionError::TimeOut:
        return "The server did not answer in time";
    case ConnectionError::NotFound:
        return "Not found on the server";
    case ConnectionError::AccessDenied:
        return "The server refused it";
    case ConnectionError::Transfer:
        return "The transfer broke off or did not verify";
    case ConnectionError::Closed:
        return "The server closed the connection";
    case ConnectionError::Aborted:
        return "Stopped";
    case ConnectionError::Network:
        return "The server could not be reached";
    default:
        return "The server could not do it";
    }
}

// A refused command's kind by its reply: vsftpd answers a missing file "550 Failed to
// open file." and pyftpdlib "550 No such file or directory.", so a 550 that does not
// speak of permission is taken for a missing name.
ConnectionError KindOfReply(const std::string& reply) {
    const std::string lower = AsciiLowerCase(reply);
    // Tested before the code, so that "550 Permission denied" is a refusal and not a missing name.
    if (Says(lower, {"permission", "denied", "not allowed"})) return ConnectionError::AccessDenied;
    if (reply.rfind("550", 0) == 0 || Says(lower, {"no such", "not found", "not exist"}))
        return ConnectionError::NotFound;
    // Any other permanent refusal, such as "553 Could not create file", counts as denied; a 4xx
    // reply that matched nothing above ends as Other.
    if (reply.rfind("5", 0) == 0) return ConnectionError::AccessDenied;
    return ConnectionError::Other;
}

// The restart offset of the running transfer, which the component keeps to itself.
struct RestartOffsetOf : TOrcaFtp {
    // Naming the member through the derived struct gives access to it, and the resulting pointer
    // to member can then be applied to any TOrcaFtp, even one that is no RestartOffsetOf.
    static std::int64_t Of(const TOrcaFtp& ftp) { return ftp.*(&RestartOffsetOf::RestartOffset); }
};

} // namespace

// ftp_ is a reference to the component in use, here the one owned by this object, so own_ must be
// constructed before it.
FtpConnection::FtpConnection() : own_(std::make_unique<TOrcaFtp>()), ftp_(*own_) {
    ftp_.ServerType = ftpstAutoDetect;
    ftp_.TimeOutConnect = kConnectTimeOutSeconds;
    ftp_.SizeBeforeRetrieve = true;
    // A worker moves file after file: TYPE I once, not before each of them.
    ftp_.TypeOncePerSession = true;
    Wire();
}

// Works on a session that somebody else opened. The owner's handlers and settings are put aside
// before Wire replaces them and come back in the destructor; login state and directory are taken
// over from the component, as no Open will set them.
FtpConnection::FtpConnection(TOrcaFtp& lent)
    : ftp_(lent), owners_(std::make_unique<OwnersPart>(TakeFrom(lent))) {
    ftp_.SizeBeforeRetrieve = true;
    // Nothing of the owner's answers its events meanwhile, OnFtpReady included.
    ftp_.OnFtpReady = {};
    Wire();
    loggedIn_ = ftp_.Connected;
    directory_ = ftp_.InitialDirectory;
}

// Handlers are moved out, while the plain settings are copied and so stay in force on the
// component. The list must match GiveBack: a member handled in only one of the two would not come
// back to the owner as it was.
FtpConnection::OwnersPart FtpConnection::TakeFrom(TOrcaFtp& ftp) {
    OwnersPart part;
    part.OnFtpInfo = std::move(ftp.OnFtpInfo);
    part.OnFtpNeedInfo = std::move(ftp.OnFtpNeedInfo);
    part.OnFtpReady = std::move(ftp.OnFtpReady);
    part.OnFtpError = std::move(ftp.OnFtpError);
    part.OnLoggedIn = std::move(ftp.OnLoggedIn);
    part.OnDirectoryChanged = std::move(ftp.OnDirectoryChanged);
    part.OnDirectoryCreated = std::move(ftp.OnDirectoryCreated);
    part.OnDirectoryDeleted = std::move(ftp.OnDirectoryDeleted);
    part.OnFileDeleted = std::move(ftp.OnFileDeleted);
    part.OnFileReceived = std::move(ftp.OnFileReceived);
    part.OnFileStored = std::move(ftp.OnFileStored);
    part.OnListingDone = std::move(ftp.OnListingDone);
    part.OnFileRenamed = std::move(ftp.OnFileRenamed);
    part.OnFtpQuit = std::move(ftp.OnFtpQuit);
    part.OnFtpCertificate = std::move(ftp.OnFtpCertificate);
    part.OnFtpUnencrypted = std::move(ftp.OnFtpUnencrypted);
    part.SizeBeforeRetrieve = ftp.SizeBeforeRetrieve;
    part.InitialDirectory = ftp.InitialDirectory;
    part.LocalFile = ftp.LocalFile;
    part.RemoteFile = ftp.RemoteFile;
    part.RemoteFileSize = ftp.RemoteFileSize;
    return part;
}

// Overwrites the handlers set by Wire, which point to this object, so none of those events can
// reach it after its destruction.
void FtpConnection::GiveBack(TOrcaFtp& ftp, OwnersPart& part) {
    ftp.OnFtpInfo = std::move(part.OnFtpInfo);
    ftp.OnFtpNeedInfo = std::move(part.OnFtpNeedInfo);
    ftp.OnFtpReady = std::move(part.OnFtpReady);
    ftp.OnFtpError = std::move(part.OnFtpError);
    ftp.OnLoggedIn = std::move(part.OnLoggedIn);
    ftp.OnDirectoryChanged = std::move(part.OnDirectoryChanged);
    ftp.OnDirectoryCreated = std::move(part.OnDirectoryCreated);
    ftp.OnDirectoryDeleted = std::move(part.OnDirectoryDeleted);
    ftp.OnFileDeleted = std::move(part.OnFileDeleted);
    ftp.OnFileReceived = std::move(part.OnFileReceived);
    ftp.OnFileStored = std::move(part.OnFileStored);
    ftp.OnListingDone = std::move(part.OnListingDone);
    ftp.OnFileRenamed = std::move(part.OnFileRenamed);
    ftp.OnFtpQuit = std::move(part.OnFtpQuit);
    ftp.OnFtpCertificate = std::move(part.OnFtpCertificate);
    ftp.OnFtpUnencrypted = std::move(part.OnFtpUnencrypted);
    ftp.SizeBeforeRetrieve = part.SizeBeforeRetrieve;
    ftp.InitialDirectory = std::move(part.InitialDirectory);
    ftp.LocalFile = std::move(part.LocalFile);
    ftp.RemoteFile = std::move(part.RemoteFile);
    ftp.RemoteFileSize = part.RemoteFileSize;
}

// Connects the component's events to this object. The handlers capture this, so they must be
// replaced or the session abandoned before the object goes, as the destructor does.
void FtpConnection::Wire() {
    ftp_.OnFtpInfo = [this](TOrcaSocket*, FtpInfo info, const std::string& addinfo) {
        switch (info) {
        case ftpiReceived:
            TakeReplies(addinfo);
            break;
        case ftpiSent:
            // A text of nothing but line breaks gives npos + 1, which is 0, and the empty rest is
            // not logged.
            Log(addinfo.substr(0, addinfo.find_last_not_of("\r\n") + 1));
            break;
        case ftpiSize:
            // A segment keeps its own length as the total, since the server reports the size of
            // the whole file.
            if (!segment_) total_ = ParseSize(addinfo);
            break;
        case ftpiProgress:
            // BytesTransferred starts at zero for each transfer, so the restart offset is added:
            // 200 bytes after a resume at 1000 are reported as 1200. Listings use the data
            // connection as well and are left out.
            if (operation_ == Operation::Transfer && !ftp_.ListingInProgress && OnProgress)
                OnProgress(restartOffset_ + ftp_.BytesTransferred, total_);
            break;
        case ftpiConnected:
            Log("Connected to " + addinfo);
            break;
        case ftpiSecured:
        case ftpiNotSecured:
        case ftpiTrying:
        case ftpiDataFallback:
            Log(addinfo);
            break;
        default:
            break;
        }
    };
    ftp_.OnFtpError = [this](TOrcaSocket*, FtpError error, const std::string& addinfo) {
        // The first error is kept as the cause; those that follow within the same operation are
        // ignored.
        if (error_ == ftpeNone) {
            error_ = error;
            errorText_ = addinfo == "Error" ? std::string() : addinfo;
        }
    };
    // Nobody to ask: a login without its user, password or account is given up.
    ftp_.OnFtpNeedInfo = [this](TOrcaSocket*, TFtpInfoNeeded need, std::string&) {
        if (need == ftpnHostname) return;
        // Lets Failure name the missing login data instead of the error that the cancelled login
        // leaves behind.
        loginCancelled_ = true;
        ftp_.CancelLogin();
    };
    ftp_.OnFtpCertificate = [this](TOrcaSocket*, const PeerCertificate& certificate) {
        // An empty stored fingerprint means that none was accepted, so it must not be compared. A
        // refusal here records its reason for Failure, which runs only after the login has ended.
        if (certificate.Verified ||
            (!profile_.AcceptedCertificateSha256.empty() &&
             certificate.Sha256Fingerprint == profile_.AcceptedCertificateSha256))
            return true;
        certificateRefused_ = true;
        certificateProblem_ = "SHA-256 " + certificate.Sha256Fingerprint +
                              (certificate.Problem.empty() ? "" : ", " + certificate.Problem);
        return false;
    };
    ftp_.OnFtpUnencrypted = [this](TOrcaSocket*, const std::string& refusal) {
        if (profile_.UnencryptedAccepted) return true;
        unencryptedRefused_ = true;
        // Kept as the last reply, so that the message of the failed login quotes the server's
        // words.
        lastReply_ = refusal;
        return false;
    };
    // One handler serves all completions, because only one operation runs at a time and operation_
    // tells which one it was.
    for (TNotifyEvent* completion :
         {&ftp_.OnLoggedIn, &ftp_.OnDirectoryChanged, &ftp_.OnDirectoryCreated,
          &ftp_.OnDirectoryDeleted, &ftp_.OnFileDeleted, &ftp_.OnFileReceived, &ftp_.OnFileStored,
          &ftp_.OnListingDone, &ftp_.OnFileRenamed})
        *completion = [this](TOrcaSocket*) { Completed(); };
    ftp_.OnFtpQuit = [this](TOrcaSocket*) { SessionEnded(); };
}

FtpConnection::~FtpConnection() {
    // A lent session stays connected and goes on under its owner's handlers.
    if (owners_) {
        GiveBack(ftp_, *owners_);
        return;
    }
    // No event of a session that nobody hears any more.
    ftp_.AbandonSession();
}

// Starts a login whose outcome arrives through OnDone. Success is told only after the server has
// also answered PWD, so CurrentDirectory can be used from then on.
void FtpConnection::Open(const ConnectionProfile& profile) {
    if (!Begin(Operation::Open)) return;
    profile_ = profile;
    loggedIn_ = false;
    loginCancelled_ = certificateRefused_ = unencryptedRefused_ = false;
    ftp_.SetFtpServer(profile.Host);
    ftp_.FtpPort = profile.Port;
    ftp_.UserName = profile.User;
    ftp_.UserPassword = profile.Password;
    ftp_.UserAccount = profile.Account;
    ftp_.Encryption = profile.Encryption;
    ftp_.Passive = profile.DataModeThatWorked.value_or(profile.Passive);
    ftp_.TransferUnit = profile.TransferUnit;
    ftp_.ReplyTimeOut = profile.ReplyTimeOut;
    ftp_.ModernListings = profile.ModernListings;
    ftp_.ListHiddenFiles = profile.ListHiddenFiles;
    ftp_.TransferMode = profile.TransferMode;
    // The same object can be opened again, so the detected server type, the directories and a
    // half-received reply line of the session before must not carry over.
    ftp_.ServerType = ftpstAutoDetect;
    ftp_.InitialDirectory.clear();
    directory_.clear();
    replyRest_.clear();
    if (!ftp_.Connect()) {
        // A connect that fails at once is reported through Later, after Open has returned. As
        // operation_ is already None, Failure goes by the component's error and not by the login
        // flags.
        operation_ = Operation::None;
        ConnectionError error;
        std::string text;
        Failure(error, text);
        Later(false, error, text);
    }
}

bool FtpConnection::IsOpen() const {
    return loggedIn_ && ftp_.Connected;
}

bool FtpConnection::IsBusy() const {
    return operation_ != Operation::None;
}

std::string FtpConnection::CurrentDirectory() const {
    return directory_;
}

void FtpConnection::ChangeDirectory(const std::string& dir) {
    if (!Begin(Operation::Command)) return;
    // Set after Begin, which clears it; Completed then asks for the new directory's name before it
    // reports success.
    askDirectory_ = true;
    ftp_.ChangeDirectory(dir);
}

void FtpConnection::List() {
    if (Begin(Operation::List)) ftp_.ListDirectory();
}

void FtpConnection::MakeDirectory(const std::string& dir) {
    if (Begin(Operation::Command)) ftp_.MakeDirectory(dir);
}

void FtpConnection::RemoveDirectory(const std::string& dir) {
    if (Begin(Operation::Command)) ftp_.RemoveDirectory(dir);
}

void FtpConnection::DeleteFile(const std::string& path) {
    if (Begin(Operation::Command)) ftp_.DeleteFile(path);
}

void FtpConnection::Rename(const std::string& from, const std::string& to) {
    if (Begin(Operation::Command)) ftp_.Rename(from, to);
}

void FtpConnection::Download(const std::string& remote, const std::string& local, bool resume,
                             std::int64_t size) {
    if (!Begin(Operation::Transfer)) return;
    ftp_.RemoteFile = remote;
    ftp_.LocalFile = local;
    ftp_.RemoteFileSize = size;
    ftp_.Retrieve(resume);
    // Read after Retrieve was called, so that it belongs to this transfer and not to an earlier
    // one.
    restartOffset_ = resume ? RestartOffsetOf::Of(ftp_) : 0;
}

void FtpConnection::DownloadSegment(const std::string& remote, const std::string& local,
                                    std::int64_t offset, std::int64_t length) {
    if (!Begin(Operation::Transfer)) return;
    // Both values must follow Begin, which resets them to false and -1.
    segment_ = true;
    total_ = length;
    ftp_.RemoteFile = remote;
    ftp_.LocalFile = local;
    ftp_.RetrieveSegment(offset, length);
    restartOffset_ = 0; // a piece counts its own bytes
}

void FtpConnection::Upload(const std::string& local, const std::string& remote, bool resume,
                           std::int64_t remoteSize) {
    if (!Begin(Operation::Transfer)) return;
    ftp_.LocalFile = local;
    ftp_.RemoteFile = remote;
    ftp_.RemoteFileSize = resume ? remoteSize : -1;
    ftp_.Store(resume);
    restartOffset_ = resume ? RestartOffsetOf::Of(ftp_) : 0;
}

// Stops the running operation. A login is dropped and reported from here; for the others the
// component's own completion or quit event brings the end. With nothing running, or while closing,
// it does nothing.
void FtpConnection::Abort() {
    if (operation_ == Operation::None || operation_ == Operation::Close) return;
    // From here on Completed treats even a successful end as a failure, and Failure reports it as
    // Aborted before it looks at any other cause.
    aborting_ = true;
    if (operation_ == Operation::Open) {
        // A login has nothing to stop politely: the session goes.
        ftp_.AbandonSession();
        operation_ = Operation::None;
        Later(false, ConnectionError::Aborted, DescriptionOf(ConnectionError::Aborted));
        return;
    }
    ftp_.Abort();
}

// Ends the session with QUIT when the connection is up and idle, and otherwise cuts it off. Both
// ways lead to OnSessionEnded without an error; an operation cut off by this gets no OnDone of its
// own.
void FtpConnection::Close() {
    if (owners_) return; // the owner's session
    const bool polite = ftp_.Connected && !ftp_.Busy;
    operation_ = Operation::Close;
    loggedIn_ = false;
    if (polite) {
        ftp_.Quit();
        return;
    }
    ftp_.AbandonSession();
    // Told from the event loop, so the caller is out of Close by then. With context_ as the
    // receiver, a pending call is dropped when context_ is destroyed.
    QTimer::singleShot(0, &context_, [this] {
        if (operation_ != Operation::Close) return; // opened again meanwhile
        operation_ = Operation::None;
        if (OnSessionEnded) OnSessionEnded(ConnectionError::None, {});
    });
}

// Like Close, but at once and without calling OnSessionEnded itself.
void FtpConnection::Drop() {
    if (owners_) return;
    ftp_.AbandonSession();
    operation_ = Operation::None;
    loggedIn_ = false;
}

// Admits one operation at a time and clears what the previous one left behind, so callers set
// their own flags only after it returned true. A refused request gets its own failing OnDone
// through Later and leaves the running operation untouched.
bool FtpConnection::Begin(Operation operation) {
    if (operation_ != Operation::None) {
        Later(false, ConnectionError::Other, "Another operation is still running");
        return false;
    }
    if (operation != Operation::Open && !IsOpen()) {
        Later(false, ConnectionError::Closed, "Not connected");
        return false;
    }
    operation_ = operation;
    aborting_ = false;
    askDirectory_ = awaitingDirectory_ = false;
    error_ = ftpeNone;
    errorText_.clear();
    lastReply_.clear();
    refusedAsTooMany_ = false;
    total_ = -1;
    restartOffset_ = 0;
    segment_ = false;
    return true;
}

// Receives every completion event. A success of a login or a directory change first goes through
// PWD; anything else is finished here, with Failure working out the reason if it went wrong.
void FtpConnection::Completed() {
    if (operation_ == Operation::None || operation_ == Operation::Close) return;
    const bool ok = ftp_.Success() && !aborting_;
    if (ok) {
        if (operation_ == Operation::Open) loggedIn_ = true;
        if (operation_ == Operation::List) {
            directory_ = ftp_.InitialDirectory; // the listing's PWD answer
            // The owner names its own directory by it meanwhile (what it queues goes there).
            if (owners_) ftp_.InitialDirectory = owners_->InitialDirectory;
            ReadListing();
        }
        // The session's directory as the server names it, before the end is told: the
        // login's and CWD's own replies do not say it.
        if (askDirectory_ || operation_ == Operation::Open) {
            askDirectory_ = false;
            // operation_ stays set, so the connection counts as busy until TakeReplies sees the
            // final reply. Any final reply ends the wait as a success; without a 257 the directory
            // keeps its value, which is empty after a login.
            awaitingDirectory_ = true;
            ftp_.SendCommand("PWD");
            return;
        }
        Finish(true, ConnectionError::None, {});
        return;
    }
    ConnectionError error;
    std::string text;
    Failure(error, text);
    Finish(false, error, text);
}

// The connection is gone, whether by Close, by the server or by an error. A running operation is
// ended through OnDone first, and OnSessionEnded follows unless that handler has already started
// something new.
void FtpConnection::SessionEnded() {
    const Operation running = std::exchange(operation_, Operation::None);
    loggedIn_ = false;
    if (running == Operation::Close) {
        if (OnSessionEnded) OnSessionEnded(ConnectionError::None, {});
        return;
    }
    ConnectionError error = ConnectionError::Closed;
    std::string text = DescriptionOf(error);
    // With nothing running and no error recorded, the plain "closed" defaults above stand.
    if (running != Operation::None || error_ != ftpeNone) {
        operation_ = running; // for Failure's reading of the login
        Failure(error, text);
        operation_ = Operation::None;
    }
    error_ = ftpeNone;
    if (running != Operation::None) {
        Log(text);
        if (OnDone) OnDone(false, error, text);
        // Its handler began the next session on this connection: this one's end is told.
        if (operation_ != Operation::None || IsOpen()) return;
    }
    if (OnSessionEnded) OnSessionEnded(error, text);
}

void FtpConnection::Finish(bool ok, ConnectionError error, const std::string& text) {
    // Reset before OnDone, so that its handler can start the next operation right away instead of
    // being refused as busy.
    operation_ = Operation::None;
    aborting_ = false;
    // An error of this operation says nothing of the session's end later.
    error_ = ftpeNone;
    if (!ok) Log(text);
    if (OnDone) OnDone(ok, error, text);
}

// Finds the most telling reason for a failure. The order matters: a stop by the user comes first,
// then the causes known only during a login, then the component's error, and the server's reply
// alone if there is no error. It reads operation_, so that must still hold the failed operation if
// the login causes are to count.
void FtpConnection::Failure(ConnectionError& error, std::string& text) const {
    const std::string reply = lastReply_.empty() ? std::string() : ": " + lastReply_;
    if (aborting_) {
        error = ConnectionError::Aborted;
        text = DescriptionOf(error);
        return;
    }
    if (operation_ == Operation::Open) {
        // Checked before LoginRefused, since a 530 that names a limit would otherwise look like a
        // wrong password.
        if (RefusedAsTooMany()) {
            error = ConnectionError::TooManyConnections;
            text = lastReply_.empty() ? "The server refused the connection"
                                      : "The server takes no further login" + reply;
            return;
        }
        // The component's own error would show only that the login failed, so the reasons noted by
        // the handlers in Wire are tried before it.
        if (certificateRefused_) {
            error = ConnectionError::Certificate;
            text = "The server's certificate (" + certificateProblem_ +
                   ") is not the one accepted for this server";
            return;
        }
        if (unencryptedRefused_) {
            error = ConnectionError::Unencrypted;
            text = "The server refused TLS" + reply + "; going on unencrypted was not agreed";
            return;
        }
        if (loginCancelled_) {
            error = ConnectionError::LoginRefused;
            text = "No user name, password or account for the login";
            return;
        }
        if (error_ == ftpeAccessDenied) {
            error = ConnectionError::LoginRefused;
            text = "The server refused the login" + reply;
            return;
        }
    }
    // Only the reply is left to judge by: "550 No such file or directory." gives NotFound and "Not
    // found on the server: 550 No such file or directory."; with no reply at all the connection
    // counts as closed.
    if (error_ == ftpeNone) {
        error = lastReply_.empty() ? ConnectionError::Closed : KindOfReply(lastReply_);
        text = std::string(DescriptionOf(error)) + reply;
        return;
    }
    error = KindOfEngineError(error_);
    if (error == ConnectionError::LocalFile) {
        text = "The local file " + ftp_.LocalFile + " could not be " +
               (error_ == ftpeLocalFileRead   ? "read"
                : error_ == ftpeLocalFileOpen ? "opened"
                                              : "written") +
               (ftp_.LocalFileError != 0 ? std::string(": ") + std::strerror(ftp_.LocalFileError)
                                         : std::string());
        return;
    }
    text = DescriptionOf(error);
    if (!errorText_.empty()) text += ": " + errorText_;
    // After a time-out the last reply answered something earlier and would mislead, so it is left
    // out.
    if (error_ != ftpeTimeOut && !lastReply_.empty()) text += reply;
}

bool FtpConnection::RefusedAsTooMany() const {
    // A refused TCP connection counts as well as a reply, because a server may turn further
    // clients away before it sends any greeting.
    return refusedAsTooMany_ || error_ == ftpeConnectionRefused;
}

// Cuts the received text into lines and acts on the final ones. Chunks can end anywhere, so an
// unfinished line waits in replyRest_: "257 \"/pu" followed by "b\"\r\n" gives one line, on the
// second call.
void FtpConnection::TakeReplies(const std::string& chunk) {
    replyRest_ += chunk;
    std::size_t pos = 0;
    for (std::string_view line; TakeControlLine(replyRest_, pos, line);) {
        Log(std::string(line));
        if (!IsFinalReply(line)) continue;
        lastReply_ = std::string(line.substr(0, kMaxKeptReply));
        if (awaitingDirectory_) {
            awaitingDirectory_ = false;
            if (line.rfind("257", 0) == 0) directory_ = QuotedDirectory(line);
            // After the component has taken the reply as its own.
            const Operation waiting = operation_;
            QTimer::singleShot(0, &context_, [this, waiting] {
                // If the session ended in between, operation_ has changed and the success must not
                // be reported any more.
                if (operation_ == waiting) Finish(true, ConnectionError::None, {});
            });
        }
        // A 421 greeting refuses this login whatever it says (vsftpd and pyftpdlib say
        // why); a 530 only when it names a limit, as a wrong password is 530 too.
        if (operation_ == Operation::Open && !loggedIn_ &&
            (line.rfind("421", 0) == 0 || (line.rfind("530", 0) == 0 && SaysTooMany(line))))
            refusedAsTooMany_ = true;
    }
    // Erased only after the loop, because line is a view into this buffer. What remains is an
    // unfinished line, and the limit below keeps one that never ends from growing without bound.
    replyRest_.erase(0, pos);
    if (replyRest_.size() > TOrcaFtp::kMaxReplyLineLength) replyRest_.clear();
}

// Turns the raw lines of the finished listing into entries_, replacing those of the listing
// before. Lines that do not parse are skipped, as are "." and "..", which would lead anyone
// walking the tree in circles.
void FtpConnection::ReadListing() {
    entries_.clear();
    entries_.reserve(ftp_.ListingLines.size());
    // One state serves the whole listing, so that what the parser learns from a line is there for
    // the next ones.
    ListingState state;
    ListingEntry entry;
    for (const std::string& line : ftp_.ListingLines) {
        const bool parsed =
            ftp_.ListingIsMlsd
                ? ParseMlsdLine(line, entry)
                : ParseModernListingLine(ftp_.ServerType, ftp_.WindowsServer, line, entry, state);
        if (!parsed || entry.Name == "." || entry.Name == "..") continue;
        RemoteEntry remote;
        remote.Name = entry.Name;
        remote.IsDir = entry.IsDir;
        remote.IsLink = entry.IsLink;
        // Directories and links keep the default size of RemoteEntry, since the number in a
        // listing is not that of their contents.
        if (!entry.IsDir && !entry.IsLink) remote.Size = ParseSize(entry.Size);
        remote.Date = entry.Modified.empty() ? entry.Date : entry.Modified;
        entries_.push_back(std::move(remote));
    }
}

void FtpConnection::Log(const std::string& line) const {
    if (OnLog && !line.empty()) OnLog(line);
}

// Reports an outcome from the event loop, so that OnDone does not run inside the call that caused
// it. The text is captured by value, as the caller's string is gone by then; operation_ is neither
// checked nor changed.
void FtpConnection::Later(bool ok, ConnectionError error, const std::string& text) {
    QTimer::singleShot(0, &context_, [this, ok, error, text] {
        if (!ok) Log(text);
        if (OnDone) OnDone(ok, error, text);
    });
}
