#pragma once
// RemoteConnection over TOrcaFtp: FTP and FTPS. It never asks a person anything: the
// profile answers the login, the certificate and the question of going on in the clear.
//
// Not to be destroyed from inside one of its own events (OnDone, OnSessionEnded ...):
// the component is still inside its notification then.

#include "ftp/orca_ftp.h"
#include "queue/remote_connection.h"

#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

class FtpConnection : public RemoteConnection {
public:
    FtpConnection();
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
    // The component, with the restart offset of the running transfer in view.
    struct Ftp : TOrcaFtp {
        using TOrcaFtp::RestartOffset;
    };
    enum class Operation : std::uint8_t { None, Open, Command, List, Transfer, Close };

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

    Ftp ftp_;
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
