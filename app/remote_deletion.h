#pragma once
// A Delete on the server, one command at a time: the chosen files (links among them), then
// the chosen directories. A chosen directory the server does not remove is deleted as a file
// (pyftpdlib's MLSD shows a link to a directory as a directory: a link goes as a link), and
// where that is refused too, listed; where it holds entries and the user agrees, it is
// emptied depth first (its files and links, then each of its directories the same way) and
// removed after them. Links are deleted, never followed, and a directory is only emptied
// where the server says it is: nothing outside the chosen directory can go. Paths are the
// server's bytes.

#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class RemoteDeletion {
public:
    enum class Command { None, DeleteFile, RemoveDirectory, EnterAndList };
    struct Step {
        Command What = Command::None;
        std::string Path;
        // One of the entries the user chose, not one found inside a directory.
        bool Chosen = false;
        // A chosen directory the server did not remove, deleted as the link it may be.
        bool AsLink = false;
    };
    struct Entry {
        std::string Name;
        bool Directory = false;
    };
    struct Failure {
        std::string Path, Reason;
    };
    // Below the chosen directory; a server that lists a directory inside itself ends here.
    static constexpr std::size_t kMaxDepth = 32;

    // chosen: names in directory (the absolute path of the directory they are listed in);
    // with asNamed the chosen ones go to the server as their bare names, else as full paths.
    void Start(const std::string& directory, std::vector<Entry> chosen, bool asNamed);
    bool Active() const { return active_; }
    // What to send now; None when the delete is over (done or stopped), which ends it.
    Step Next();
    // The command of the last step was refused; reason: the server's answer.
    void Failed(const std::string& reason);
    // The listing after the last EnterAndList, of directory (where the server says it is,
    // which a server that resolves links tells apart). True when it shows that a chosen
    // directory holds entries: the user is asked, and Consent gives the answer before the
    // next step.
    bool Listed(const std::string& directory, const std::vector<Entry>& entries);
    void Consent(bool deleteContents);
    // What Listed found in the chosen directory it asks about, and why the server kept it.
    const std::string& AskedPath() const { return asked_.Path; }
    const std::string& AskedReason() const { return asked_.Reason; }
    const std::vector<Entry>& AskedEntries() const { return askedEntries_; }
    // After the step being answered: no further command, whatever is left.
    void Stop() { stopped_ = true; }
    bool Stopped() const { return stopped_; }
    // Some step entered a directory: the server is no longer where the delete began.
    bool Moved() const { return moved_; }
    const std::string& StartDirectory() const { return directory_; }
    // Entries the server kept, each with its reason, in the order they were met.
    const std::vector<Failure>& Failures() const { return failures_; }
    // The session ended: nothing of this delete may act on the next one.
    void Forget() { *this = RemoteDeletion(); }

private:
    struct Chosen {
        std::string Sent, Path;
        bool Directory = false;
    };
    // A directory being emptied: listed once entered, and whether anything inside it stayed,
    // which keeps it (and every directory above it) from a removal bound to fail.
    struct Frame {
        std::string Path;
        std::size_t Depth = 0;
        bool Listed = false;
        bool Kept = false;
    };
    // The entries listed in the frame on top: its files to delete, its directories to walk.
    void Take(const std::vector<Entry>& entries);
    void KeepParent();

    bool active_ = false;
    bool stopped_ = false;
    bool moved_ = false;
    std::string directory_;
    std::deque<Chosen> chosen_;
    std::vector<Frame> frames_;
    std::deque<std::string> files_;
    // The frame whose entries files_ holds.
    std::size_t filesOwner_ = 0;
    Step last_;
    std::string lastChosen_;
    // The chosen directory whose refusal is being looked into: deleted as a file next, then
    // listed.
    bool unlinkNext_ = false;
    bool unlinkSent_ = false;
    bool probing_ = false;
    Failure asked_;
    std::vector<Entry> askedEntries_;
    std::vector<Failure> failures_;
};
