#include "queue/connection_profile.h"

#include "platform/files/text_fields.h"

std::string ConnectionProfile::ServerKey() const {
    std::string host = AsciiLowerCase(Host);
    // "user@::1:21" would not tell where the address ends.
    if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
    return User + "@" + host + ":" + std::to_string(Port);
}
