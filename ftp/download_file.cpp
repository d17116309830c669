/*
 * Carries one download from opening its local file to keeping or undoing the result. Open picks a
 * part file or the target itself, OpenSegment a slice of a given file, and each leaves the file
 * positioned at restartOffset_. Write and WriteDescriptor go through BeginWriting, which does the
 * one-time cut before the first byte lands. Commit or Abandon then ends the transfer, steered by
 * inPlace_, segment_ and begun_; closing the file makes a later Abandon do nothing.
 */
#include "ftp/download_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a dangling link still counts as existing; a failed lstat of any kind reads as
// absent.
bool Exists(const std::string& path, struct stat& info) {
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

bool DownloadFile::Open(const std::string& target, bool resume, std::int64_t restartMargin) {
    // Must come before the fields are reset: undoing an earlier unfinished download needs its old
    // offsets and saved tail.
    Abandon();
    target_ = target;
    part_ = target + kPartSuffix;
    inPlace_ = false;
    segment_ = false;
    begun_ = false;
    restartMargin_ = restartMargin;
    restartOffset_ = 0;
    written_ = 0;
    originalTail_.clear();
    if (target.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat info {};
    if (!resume) {
        // Only a file or a link is replaced: never a directory, a pipe or a device.
        // A write-protected file stays protected, as opening it for writing would
        // have refused.
        if (Exists(target_, info) && !S_ISLNK(info.st_mode)) {
            // errno says why, as the failed open would have.
            if (!S_ISREG(info.st_mode)) {
                errno = S_ISDIR(info.st_mode) ? EISDIR : EPERM;
                return false;
            }
            if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return false;
        }
        return OpenPart(false);
    }
    if (Exists(part_, info)) return OpenPart(true);
    return OpenInPlace();
}

bool DownloadFile::OpenSegment(const std::string& path, std::int64_t offset) {
    Abandon();
    target_ = part_ = path;
    inPlace_ = false;
    segment_ = true;
    // BeginWriting would otherwise truncate at the offset and drop whatever the file holds beyond
    // it.
    begun_ = true; // nothing is cut
    restartMargin_ = 0;
    restartOffset_ = std::max<std::int64_t>(offset, 0);
    written_ = 0;
    originalTail_.clear();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (!file_.OpenOrCreate(path, false)) return false;
    if (file_.Seek(restartOffset_)) return true;
    // Closing may overwrite errno, so the reason for the failed seek is kept across it.
    const int error = errno;
    file_.Close();
    errno = error;
    return false;
}

bool DownloadFile::OpenPart(bool resume) {
    if (resume ? !file_.OpenExisting(part_, true, false) : !file_.OpenOrCreate(part_, false))
        return false;
    // A part file of 10000 bytes with a margin of 4096 restarts at 5904; one of 1000 bytes
    // restarts at 0.
    if (resume) restartOffset_ = std::max<std::int64_t>(file_.Size() - restartMargin_, 0);
    if (file_.Seek(restartOffset_)) return true;
    const int error = errno;
    file_.Close();
    errno = error;
    return false;
}

bool DownloadFile::OpenInPlace() {
    if (!file_.OpenExisting(target_, true, false)) return false;
    inPlace_ = true;
    originalSize_ = file_.Size();
    restartOffset_ = std::max<std::int64_t>(originalSize_ - restartMargin_, 0);
    originalTail_.resize(static_cast<std::size_t>(originalSize_ - restartOffset_));
    // Reading the tail moves the position to the end, so a second seek returns to where the new
    // bytes go.
    if (!file_.Seek(restartOffset_) ||
        !file_.ReadExactly(originalTail_.data(), originalTail_.size()) ||
        !file_.Seek(restartOffset_)) {
        file_.Close();
        inPlace_ = false;
        return false;
    }
    return true;
}

bool DownloadFile::BeginWriting() {
    if (begun_ || !file_.IsOpen()) return file_.IsOpen();
    begun_ = true;
    return inPlace_ || file_.Truncate(restartOffset_);
}

bool DownloadFile::Write(const char* data, std::size_t length) {
    if (!BeginWriting() || !file_.WriteAll(data, length)) return false;
    written_ += static_cast<std::int64_t>(length);
    return true;
}

int DownloadFile::WriteDescriptor() {
    return BeginWriting() ? file_.Descriptor() : -1;
}

bool DownloadFile::Commit() {
    // Needed even when nothing was written: an empty download must still cut a stale part file
    // before it becomes the target.
    if (!BeginWriting()) return false;
    if (segment_) {
        file_.Close();
        return true;
    }
    if (inPlace_) {
        // What the server sent may end before the old tail did.
        bool cut = file_.Truncate(FinalLength());
        file_.Close();
        inPlace_ = false;
        return cut;
    }
    struct stat info {};
    if (Exists(target_, info) && S_ISREG(info.st_mode)) {
        // The new content takes the old file's permissions, and is on the disk
        // before the old content goes.
        if (!file_.SetMode(info.st_mode & 07777) || !file_.Sync()) return false;
    }
    // On failure the file stays open, so a following Abandon still decides what the part file
    // keeps.
    if (::rename(part_.c_str(), target_.c_str()) != 0) return false;
    file_.Close();
    return true;
}

void DownloadFile::Abandon(bool keepReceived) {
    if (!file_.IsOpen()) return;
    if (inPlace_) {
        // Without begun_ nothing was overwritten. Otherwise the old tail goes back first, then
        // growth is cut: with 10000 bytes originally and a restart at 5904, 4096 bytes are
        // rewritten and anything past 10000 is dropped.
        if (begun_ && file_.Seek(restartOffset_) &&
            file_.WriteAll(originalTail_.data(), originalTail_.size()))
            file_.Truncate(originalSize_);
        inPlace_ = false;
    } else if (!keepReceived && !segment_) {
        file_.Truncate(restartOffset_);
    }
    file_.Close();
}
