#pragma once
// The servers the user allowed to log in unencrypted after they refused TLS, by host and
// port: a file of "host port" lines (host_port_file.h), so the question is asked once.

#include "app/host_port_file.h"
#include "app/server_file_location.h"

#include <string>

// configDir/unencrypted-servers; empty when configDir is.
std::string UnencryptedServersFile(const std::string& configDir = UserConfigDirectory());

class UnencryptedServers {
public:
    explicit UnencryptedServers(std::string path);

    // Reads the file; see HostPortFile::Load.
    bool Load(std::string& problem) { return file_.Load(problem); }

    bool Allowed(const std::string& host, int port) const {
        return file_.Find(host, port).has_value();
    }

    // Remembers host:port and saves at once; see HostPortFile::Set.
    bool Allow(const std::string& host, int port, std::string& problem) {
        return file_.Set(host, port, {}, problem);
    }

private:
    HostPortFile file_;
};
