#include "app/server_file_location.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

} // namespace

std::string UserConfigDirectory() {
    // The XDG rules ignore a relative XDG_CONFIG_HOME.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') return Join(configHome, "ftptern");
    std::string home;
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/')
        home = value;
    else if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir)
        home = account->pw_dir;
    if (home.empty()) return {};
    return Join(Join(home, ".config"), "ftptern");
}

std::string ConfigFile(const std::string& configDir, const std::string& name) {
    return configDir.empty() ? std::string() : Join(configDir, name);
}

std::string ServerFileLocation(const std::string& applicationDir, const std::string& configDir) {
    const std::string besideProgram = Join(applicationDir, kServerFileName);
    struct stat status {};
    const bool portable = !applicationDir.empty() && lstat(besideProgram.c_str(), &status) == 0;
    if (portable || configDir.empty()) return besideProgram;
    return Join(configDir, kServerFileName);
}
