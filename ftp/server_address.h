#pragma once
// A server name as the user wrote it may be an IPv6 address in brackets ("[::1]").

#include <string_view>

// The address inside the brackets of "[...]"; any other text as it stands.
inline std::string_view WithoutBrackets(std::string_view server) {
    if (server.size() > 2 && server.front() == '[' && server.back() == ']')
        return server.substr(1, server.size() - 2);
    return server;
}
