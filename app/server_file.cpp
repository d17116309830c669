// Loading and saving the whole server file.

#include "app/private_files.h"
#include "app/server_store.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any list a person keeps; a larger file is not the server list.
constexpr off_t kMaxServerFileSize = 16 * 1024 * 1024;

} // namespace

ServerFileReadResult ReadServerFile(const std::string& path, const std::string& keyFile) {
    ServerFileReadResult result;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            result.Ok = false;
            result.Problem = "cannot open " + path + ": " + ErrorText(errno);
        }
        return result;
    }
    std::string content;
    struct stat status {};
    int error = 0;
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        result.Problem = path + " is not a file";
    } else if (status.st_size > kMaxServerFileSize) {
        result.Problem = path + " is too large for a server list";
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
            if (content.size() > static_cast<std::size_t>(kMaxServerFileSize)) {
                result.Problem = path + " is too large for a server list";
                break;
            }
        }
    }
    close(fd);
    if (error != 0) result.Problem = "cannot read " + path + ": " + ErrorText(error);
    if (!result.Problem.empty()) {
        result.Ok = false;
        return result;
    }
    const std::optional<PasswordKey> key = ReadPasswordKey(keyFile);
    result.Servers = ParseServerList(content, key ? &*key : nullptr);
    return result;
}

ServerFileWriteResult WriteServerFile(const std::string& path,
                                      const std::vector<TServerBookmark>& servers,
                                      const std::string& keyFile) {
    ServerFileWriteResult result;
    auto fail = [&](const std::string& problem) {
        result.Ok = false;
        result.Problem = problem;
        return result;
    };
    const bool sealsPassword = std::any_of(servers.begin(), servers.end(), [](const auto& b) {
        return b.SavePassword && !b.Password.empty();
    });
    std::string problem;
    std::optional<PasswordKey> key;
    if (sealsPassword) {
        key = ObtainPasswordKey(keyFile, problem);
        if (!key) return fail("passwords cannot be saved safely: " + problem);
    }
    std::string content;
    if (!FormatServerList(servers, content, key ? &*key : nullptr))
        return fail("passwords cannot be saved safely: the encryption library cannot be started");
    // A user who made the list read-only meant it to stay; the rename would not ask.
    if (access(path.c_str(), W_OK) != 0 && errno != ENOENT)
        return fail("cannot write " + path + ": " + ErrorText(errno));
    if (!MakePrivateDirectories(ParentDirectory(path), problem) ||
        !ReplaceFileAtomically(path, content, problem))
        return fail(problem);
    return result;
}
