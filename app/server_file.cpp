// Loading and saving the whole server file.

#include "app/server_store.h"
#include "platform/files/private_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace {

// Far beyond any list a person keeps; a larger file is not the server list.
constexpr std::int64_t kMaxServerFileSize = 16 * 1024 * 1024;

} // namespace

// Returns with Ok false and the reason in Problem when the file cannot be read, but with Ok true
// and no servers when it does not exist, so callers can tell the two apart.
ServerFileReadResult ReadServerFile(const std::string& path, const std::string& keyFile) {
    ServerFileReadResult result;
    bool missing = false;
    const std::optional<std::string> content =
        ReadWholeFile(path, kMaxServerFileSize, "a server list", result.Problem, missing);
    if (!content) {
        result.Ok = false;
        return result;
    }
    // Tested before the key is read, since a missing list has no password to open.
    if (missing) return result;
    // No key is no failure here: ParseServerList then gets a null pointer and leaves protected
    // passwords sealed in their bookmarks.
    const std::optional<PasswordKey> key = ReadPasswordKey(keyFile);
    result.Servers = ParseServerList(*content, key ? &*key : nullptr, &result.OlderPasswordsOpened);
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
    // The key file is needed only when a plain password has to be sealed; bookmarks that hold just
    // a SealedPassword are written back without a key.
    const bool sealsPassword = std::any_of(servers.begin(), servers.end(), [](const auto& b) {
        return b.SavePassword && !b.Password.empty();
    });
    std::string problem;
    std::optional<PasswordKey> key;
    if (sealsPassword) {
        key = ObtainPasswordKey(keyFile, problem);
        if (!key) return fail("passwords cannot be saved safely: " + problem);
    }
    // The whole content is built in memory before anything at path changes, so a line that cannot
    // be formatted leaves the old list as it was.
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
