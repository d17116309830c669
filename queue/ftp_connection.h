#pragma once
// RemoteConnection over TOrcaFtp: FTP and FTPS. It never asks a person anything: the
// profile answers the login, the certificate and the question of going on in the clear.
//
// Not to be destroyed from inside one of its own events (OnDone, OnSessionEnded ...):
// the component is still inside its notification then.
//
// It may also run on a component it does not own, logged in already (the window's
// browsing connection, lent to the queue between the user's commands). A component has
// one handler per event, so its events move here for that time: the owner's handlers
// would otherwise take the queue's completions for the user's commands. Destroying this
// gives them back exactly as they were, with the fields the queue's work changes; the
// session stays as it is (never closed, logged out or dropped from here). Destroy it
// only while no operation runs on it.

#include "ftp/orca_ftp.h"
#include "queue/remote_connection.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FtpConnection : public RemoteConnection {
public:
    FtpConnection();
    explicit FtpConnection(TOrcaFtp& lent);
    ~FtpConnection() override;

    void Open(const ConnectionProfile& profile) override;
    bool IsOpen() const override;
    bool IsBusy() const override;
    // The server's answer to PWD after Open, ChangeDirectory and List.
    std::string CurrentDirectory() const override;

    void ChangeDirectory(const std::string& dir) override;
    void List() override;
    const std::vector<RemoteEntry>& Entries() const override { return entries_; }
    void MakeDirectory(const std::string& dir) override;
    void RemoveDirectory(const std::string& dir) override;
    void DeleteFile(const std::string& path) override;
    void Rename(const std::string& from, const std::string& to) override;

    void Download(const std::string& remote, const std::string& local, bool resume,
                  std::int64_t size) override;
    void DownloadSegment(const std::string& remote, const std::string& local, std::int64_t offset,
                         std::int64_t length) override;
    void Upload(const std::string& local, const std::string& remote, bool resume,
                std::int64_t remoteSize) override;
    void Abort() override;
    void Close() override;
    void Drop() override;

private:
    enum class Operation : std::uint8_t { None, Open, Command, List, Transfer, Close };
    // What a lent component's owner had: its events and the fields the queue's work sets.
    struct OwnersPart {
        TFtpInfoEvent OnFtpInfo;
        TFtpInfoNeededEvent OnFtpNeedInfo;
        TNotifyEvent OnFtpReady;
        TFtpErrorEvent OnFtpError;
        TNotifyEvent OnLoggedIn, OnDirectoryChanged, OnDirectoryCreated, OnDirectoryDeleted,
            OnFileDeleted, OnFileReceived, OnFileStored, OnListingDone, OnFileRenamed, OnFtpQuit;
        decltype(TOrcaFtp::OnFtpCertificate) OnFtpCertificate;
        decltype(TOrcaFtp::OnFtpUnencrypted) OnFtpUnencrypted;
        bool SizeBeforeRetrieve = false;
        std::string InitialDirectory, LocalFile, RemoteFile;
        std::int64_t RemoteFileSize = -1;
    };
    static OwnersPart TakeFrom(TOrcaFtp& ftp);
    static void GiveBack(TOrcaFtp& ftp, OwnersPart& part);

    void Wire();

    bool Begin(Operation operation);
    void Completed();
    void SessionEnded();
    void Finish(bool ok, ConnectionError error, const std::string& text);
    void Failure(ConnectionError& error, std::string& text) const;
    bool RefusedAsTooMany() const;
    void TakeReplies(const std::string& chunk);
    void ReadListing();
    void Log(const std::string& line) const;
    // Gives an end that the component will not give (a call it refused) after the
    // caller's call has returned, as every other end comes.
    void Later(bool ok, ConnectionError error, const std::string& text);

    std::unique_ptr<TOrcaFtp> own_;
    TOrcaFtp& ftp_;
    std::unique_ptr<OwnersPart> owners_; // set while lent
    ConnectionProfile profile_;
    Operation operation_ = Operation::None;
    bool loggedIn_ = false;
    bool aborting_ = false;
    bool loginCancelled_ = false;
    bool certificateRefused_ = false;
    bool unencryptedRefused_ = false;
    std::string certificateProblem_;
    // The engine's error in the running operation, and the final replies of the server
    // since it began (a partial line waits in replyRest_).
    FtpError error_ = ftpeNone;
    std::string errorText_;
    std::string replyRest_;
    std::string lastReply_;
    bool refusedAsTooMany_ = false;
    std::int64_t total_ = -1;
    std::int64_t restartOffset_ = 0;
    bool segment_ = false;
    // A PWD follows the login and a CWD; the operation ends with its answer.
    bool askDirectory_ = false;
    bool awaitingDirectory_ = false;
    std::string directory_;
    std::vector<RemoteEntry> entries_;
    QObject context_; // for Later: gone with the connection, so nothing runs after it
};
