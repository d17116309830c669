/*
 * Builds the paths of the configuration directory and the files in it, and picks the server list's
 * place by testing for one beside the program.
 */
#include "app/server_file_location.h"

#include "platform/files/user_directories.h"

#include <sys/stat.h>

std::string UserConfigDirectory() {
    const std::string base = XdgBaseDirectory("XDG_CONFIG_HOME", ".config");
    return base.empty() ? std::string() : JoinPath(base, "ftptern");
}

std::string ConfigFile(const std::string& configDir, const std::string& name) {
    return configDir.empty() ? std::string() : JoinPath(configDir, name);
}

std::string ServerFileLocation(const std::string& applicationDir, const std::string& configDir) {
    const std::string besideProgram = JoinPath(applicationDir, kServerFileName);
    struct stat status {};
    // lstat does not follow links, so even a dangling symbolic link of that name counts as a list
    // beside the program.
    const bool portable = !applicationDir.empty() && lstat(besideProgram.c_str(), &status) == 0;
    if (portable || configDir.empty()) return besideProgram;
    return JoinPath(configDir, kServerFileName);
}
