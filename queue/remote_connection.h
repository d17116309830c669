#pragma once
// One connection to a server, as the transfer queue (and, later, the browser) uses it,
// whatever protocol is behind it. One operation at a time: each starts at once and ends
// with exactly one OnDone; a session that ends while one runs gives its OnDone (failed)
// and then OnSessionEnded. No protocol's reply codes reach this face; errors are a kind
// and a text for the user.

#include "queue/connection_profile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class ConnectionError : std::uint8_t {
    None,
    // The server would take this login another time: too many connections (FTP 421 at
    // the greeting, 530 "too many"), or it refused the connection. The queue lowers its
    // limit for the server and tries the item again later.
    TooManyConnections,
    LoginRefused, // wrong user or password: trying again will not help
    Certificate,  // not verified and not the one the user accepted
    Unencrypted,  // the server refused TLS and nobody agreed to go on in the clear
    NotFound,     // the remote file or directory is not there
    AccessDenied, // the server refused the operation
    LocalFile,    // the local file could not be opened, read or written
    Transfer,     // the data broke off or did not verify
    TimeOut,
    Closed,  // the server closed the session
    Aborted, // Abort was called
    Network, // look-up, connect or socket failure other than refused
    Other,
};

// One entry of a listing, read by the server family's rules.
struct RemoteEntry {
    std::string Name; // the server's bytes
    std::int64_t Size = -1;
    std::string Date; // as listed ("YYYY-MM-DD HH:MM:SS" UTC where the listing gives it)
    bool IsDir = false;
    bool IsLink = false; // a link whose kind the listing does not tell
};

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;

    // ok false: error and text say why (text readable, never a password).
    std::function<void(bool ok, ConnectionError error, const std::string& text)> OnDone;
    // Bytes of the running transfer so far, and its whole size where known (-1).
    std::function<void(std::int64_t bytes, std::int64_t total)> OnProgress;
    // One line for the log: commands sent (a password masked), replies, notes.
    std::function<void(const std::string& line)> OnLog;
    // The session is over without an operation's end (a fatal error, the server's close
    // while idle, Close done): error None after Close.
    std::function<void(ConnectionError error, const std::string& text)> OnSessionEnded;

    // Connects and logs in; OnDone when logged in or refused.
    virtual void Open(const ConnectionProfile& profile) = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsBusy() const = 0;
    // The directory the session is in, as the server names it (after Open and
    // ChangeDirectory): what a link loop is told by.
    virtual std::string CurrentDirectory() const = 0;

    virtual void ChangeDirectory(const std::string& dir) = 0;
    // The entries of the current directory, "." and ".." left out; Entries() after OnDone.
    virtual void List() = 0;
    virtual const std::vector<RemoteEntry>& Entries() const = 0;
    virtual void MakeDirectory(const std::string& dir) = 0;
    virtual void RemoveDirectory(const std::string& dir) = 0;
    virtual void DeleteFile(const std::string& path) = 0;
    virtual void Rename(const std::string& from, const std::string& to) = 0;

    // remote into local through local + ".filepart", which replaces local only once the
    // download verified; resume continues that part file where there is one. size: the
    // file's size as its listing gave it (-1 unknown), so that nobody asks the server.
    virtual void Download(const std::string& remote, const std::string& local, bool resume,
                          std::int64_t size) = 0;
    // The length bytes from offset on, written at offset into local (created when missing).
    virtual void DownloadSegment(const std::string& remote, const std::string& local,
                                 std::int64_t offset, std::int64_t length) = 0;
    // resume: remoteSize is the target's size on the server; sending starts near it.
    virtual void Upload(const std::string& local, const std::string& remote, bool resume,
                        std::int64_t remoteSize) = 0;
    // Ends the running operation (its OnDone: Aborted); nothing when idle.
    virtual void Abort() = 0;
    // Logs out politely (OnSessionEnded with None once closed).
    virtual void Close() = 0;
    // Drops the session at once, no event.
    virtual void Drop() = 0;
};
