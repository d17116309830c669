#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The six numbers of a reply to PASV: "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)."
struct PassiveEndpoint {
    std::uint8_t Address[4];
    std::uint16_t Port;
};

// Empty when the numbers are missing or out of range, or the port is 0.
std::optional<PassiveEndpoint> ParsePassiveReply(std::string_view replyLine);
