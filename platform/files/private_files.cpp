// Private files over POSIX calls: QSaveFile would do the rename, but not promise the mode.

#include "platform/files/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

// Callers pass errno as the failed call left it, or a saved copy, because later calls such as
// close or unlink may overwrite it.
std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a/b/" gives "a/b", since a
// trailing slash counts as a separator.
std::string ParentDirectory(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Recurses upwards until it meets a directory that exists, then creates the missing ones on the
// way back down, parents first.
bool MakePrivateDirectories(const std::string& dir, std::string& problem) {
    struct stat status {};
    if (stat(dir.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        problem = dir + " is not a directory";
        return false;
    }
    // Only ENOENT can be cured by creating something; after an error such as EACCES, mkdir would
    // not help.
    if (errno != ENOENT) {
        problem = "cannot reach the directory " + dir + ": " + ErrorText(errno);
        return false;
    }
    const std::string parent = ParentDirectory(dir);
    // "/" and "." are their own parents, so this comparison ends the recursion there.
    if (parent != dir && !MakePrivateDirectories(parent, problem)) return false;
    // EEXIST counts as success: another process may have made the directory since the stat, or dir
    // ended in a slash and the recursion for "a/b" has already made "a/b/".
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot create the directory " + dir + ": " + ErrorText(errno);
        return false;
    }
    return true;
}

std::string WriteTemporaryFile(const std::string& path, std::string_view content,
                               std::string& problem) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The new file lies in the same directory as path, because rename cannot cross file systems:
    // "/x/app.conf" becomes "/x/.app.conf.new-XXXXXX". mkostemp overwrites the six X's in place,
    // hence the writable, zero-terminated buffer.
    std::string name = dir + "." + base + ".new-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    // mkostemp creates the file with mode 0600 whatever the umask.
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) {
        problem = "cannot create a new file in " + ParentDirectory(path) + ": " + ErrorText(errno);
        return {};
    }
    name.assign(buffer.data());
    int error = 0;
    std::size_t written = 0;
    // A write may take only part of the data, so the loop goes on from what was written; an
    // interrupted call is simply repeated.
    while (error == 0 && written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // The data must be on disk before a caller renames the file, or a crash could leave the final
    // name on incomplete content.
    if (error == 0 && fsync(fd) != 0) error = errno;
    // The descriptor is closed even after an error, and the first error is the one kept. close
    // itself can report a late write failure.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        unlink(name.c_str());
        problem = "cannot write the new copy of " + path + ": " + ErrorText(error);
        return {};
    }
    return name;
}

void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool ReplaceFileAtomically(const std::string& path, std::string_view content,
                           std::string& problem) {
    const std::string temporary = WriteTemporaryFile(path, content, problem);
    if (temporary.empty()) return false;
    // Readers see either the old file or the new one. The new file brings its own mode 0600, and a
    // symbolic link at path is itself replaced, not followed.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        problem = "cannot replace " + path + ": " + ErrorText(errno);
        unlink(temporary.c_str());
        return false;
    }
    // The rename has already taken effect, so a failed flush of the directory does not turn the
    // result into a failure.
    SyncDirectory(ParentDirectory(path));
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::int64_t maxSize,
                                         const std::string& whatItIs, std::string& problem,
                                         bool& missing) {
    missing = false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            missing = true;
            return std::string();
        }
        problem = "cannot open " + path + ": " + ErrorText(errno);
        return std::nullopt;
    }
    std::string content;
    std::string failure;
    struct stat status {};
    int error = 0;
    // Type and size are checked on the open descriptor, not on the path, so they describe the very
    // file that is read. A size equal to maxSize is still accepted.
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        failure = path + " is not a file";
    } else if (status.st_size > maxSize) {
        failure = path + " is too large for " + whatItIs;
    } else {
        char buffer[16384];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                content.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0)
                break;
            else if (errno != EINTR) {
                error = errno;
                break;
            }
            // The file may grow while it is read.
            if (content.size() > static_cast<std::size_t>(maxSize)) {
                failure = path + " is too large for " + whatItIs;
                break;
            }
        }
    }
    close(fd);
    // Errors are collected up to this point so that one close serves every outcome; content read
    // before a failure is dropped, never returned in part.
    if (error != 0) failure = "cannot read " + path + ": " + ErrorText(error);
    if (!failure.empty()) {
        problem = failure;
        return std::nullopt;
    }
    return content;
}
