#pragma once
// A server as the user types it at the prompt: "ftp.example.com", "ftp.example.com:2121",
// "[::1]:2121", "[::1]", or a bare IPv6 address ("::1"), which keeps the standard port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct HostAndPort {
    std::string Host;
    std::uint16_t Port = 21;
};

// Blanks around the text are dropped; an empty text gives an empty host. Empty when
// a port is given that is no number from 1 to 65535, when a bracket is not closed, or
// when a port comes without a host.
std::optional<HostAndPort> ParseHostAndPort(std::string_view text);

// "host:port" as the user would type it, an IPv6 address in brackets.
std::string HostAndPortText(const std::string& host, int port);
