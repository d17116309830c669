/*
 * Sets up a HostPortFile without a function for a third field, so that an entry's mere presence is
 * the answer.
 */
#include "app/unencrypted_servers.h"

std::string UnencryptedServersFile(const std::string& configDir) {
    return ConfigFile(configDir, "unencrypted-servers");
}

UnencryptedServers::UnencryptedServers(std::string path)
    : file_(std::move(path),
            "# FTP - Tern: servers allowed to log in unencrypted, one \"host port\" a line.\n",
            "the list of servers allowed to log in unencrypted") {}
