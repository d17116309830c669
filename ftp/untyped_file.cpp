#include "ftp/untyped_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path with a zero byte would name some other, shorter path.
bool UsablePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

bool IsRegularFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool UntypedFile::OpenExisting(const std::string& path, bool writable, bool followLinks) {
    Close();
    if (!UsablePath(path)) return false;
    // Non-blocking only for the open itself: a pipe at the path would otherwise wait
    // for a writer for ever. Only regular files are kept.
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK |
                                   (followLinks ? 0 : O_NOFOLLOW));
    if (fd_ >= 0 && !IsRegularFile(fd_)) Close();
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return IsOpen();
}

bool UntypedFile::OpenOrCreate(const std::string& path, bool followLinks) {
    Close();
    if (!UsablePath(path)) return false;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW), 0666);
    if (fd_ >= 0 && !IsRegularFile(fd_)) Close();
    return IsOpen();
}

void UntypedFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t UntypedFile::Size() const {
    struct stat info {};
    return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool UntypedFile::Seek(std::int64_t offset) {
    return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool UntypedFile::Truncate(std::int64_t offset) {
    // Nothing to cut: ext4 writes a file truncated to zero out in full at close,
    // which would cost a fresh download a second pass over the disk.
    if (Size() == offset) return Seek(offset);
    return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(offset)) == 0 && Seek(offset);
}

bool UntypedFile::ReadExactly(char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < length) {
        ssize_t n = ::read(fd_, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == length;
}

bool UntypedFile::WriteAll(const char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < length) {
        ssize_t n = ::write(fd_, buffer + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == length;
}

bool UntypedFile::SetMode(unsigned mode) {
    return fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) == 0;
}

bool UntypedFile::Sync() {
    return fd_ >= 0 && ::fsync(fd_) == 0;
}
