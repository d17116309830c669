#pragma once
// Where a download's bytes go, so that a failed download never costs the user the
// file that was there before.
//
// A download writes into a part file beside the target (target + kPartSuffix) and
// moves it over the target only when the transfer has been verified (Commit); the
// rename replaces a symbolic link at the target's path, never what it points to.
// On failure (Abandon) the target is untouched and the part file keeps what arrived,
// so that a later Resume continues it.
//
// Resume continues the part file when there is one; otherwise it continues the
// target itself in place (a partial file left by another program), opened without
// following a symbolic link. In place, the tail that a restart sends again is kept
// in memory, and a failed resume puts it back: the target ends byte for byte as it
// was.

#include "ftp/untyped_file.h"

#include <cstdint>
#include <string>

class DownloadFile {
public:
    static constexpr const char* kPartSuffix = ".filepart";

    DownloadFile() = default;
    ~DownloadFile() { Abandon(); }
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Opens the file the bytes go to. A fresh download refuses a target that exists
    // but may not be written (as opening it for writing would have). With resume the
    // restart offset is the size of what is there less restartMargin, never below 0.
    // A failure leaves the system's reason in errno, as do BeginWriting, Write and Commit.
    bool Open(const std::string& target, bool resume, std::int64_t restartMargin);
    // One piece of a file fetched in pieces over several connections: its bytes go into
    // path (created when missing, never a symbolic link) from offset on, and nothing else
    // of that file changes, no cut and no rename. Commit and Abandon only close it; the
    // caller joins the pieces and checks the whole.
    bool OpenSegment(const std::string& path, std::int64_t offset);
    bool IsOpen() const { return file_.IsOpen(); }
    std::int64_t RestartOffset() const { return restartOffset_; }

    // The server has taken the transfer: a part file is cut at the restart offset
    // (a stale part file emptied, a damaged tail dropped). In place nothing is cut
    // until Commit, so that Abandon can restore the file.
    bool BeginWriting();
    bool Write(const char* data, std::size_t length);
    // For a writer that moves the bytes itself (splice): the descriptor whose
    // position is where the next bytes go, -1 when the file cannot be written; the
    // writer then tells what it wrote.
    int WriteDescriptor();
    void Written(std::size_t length) { written_ += static_cast<std::int64_t>(length); }
    // Restart offset plus what was written: the length the file will have.
    std::int64_t FinalLength() const { return restartOffset_ + written_; }

    // The transfer is verified: the received bytes become the target. False when
    // they could not be put in place (the part file then stays).
    bool Commit();
    // The transfer failed. keepReceived false: what arrived is known to be wrong
    // (the server ignored the restart), so the part file goes back to the restart
    // offset as well.
    void Abandon(bool keepReceived = true);

private:
    bool OpenPart(bool resume);
    bool OpenInPlace();

    UntypedFile file_;
    std::string target_;
    std::string part_;
    bool inPlace_ = false;
    bool segment_ = false;
    bool begun_ = false;
    std::int64_t restartMargin_ = 0;
    std::int64_t restartOffset_ = 0;
    std::int64_t written_ = 0;
    // In place: the target's length and the bytes past the restart offset, as they
    // were before the resume started.
    std::int64_t originalSize_ = 0;
    std::string originalTail_;
};
