/*
 * Builds paths from the environment first and the account database second, as plain text and
 * without checking that the directories exist.
 */
#include "platform/files/user_directories.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

std::string UserHomeDirectory() {
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') return value;
    // getpwuid returns storage that later calls may overwrite; returning a std::string copies the
    // path out at once.
    if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir)
        return account->pw_dir;
    return {};
}

std::string XdgBaseDirectory(const char* variable, const char* belowHome) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return value;
    const std::string home = UserHomeDirectory();
    return home.empty() ? std::string() : JoinPath(home, belowHome);
}
