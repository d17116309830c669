/*
 * Extracts the port from a 229 reply by checking each position strictly, and formats the argument
 * for the opposite direction, where the client names its own address and port.
 */
#include "ftp/extended_passive_reply.h"

std::optional<std::uint16_t> ParseExtendedPassiveReply(std::string_view replyLine) {
    if (replyLine.size() < 4 || replyLine.substr(0, 3) != "229") return std::nullopt;
    const std::size_t open = replyLine.find('(', 3);
    // The shortest valid form, "(|||1|)", has seven characters, which also keeps the
    // fixed-position reads below in range.
    if (open == std::string_view::npos || replyLine.size() - open < 7) return std::nullopt;
    std::size_t pos = open + 1;
    const char delimiter = replyLine[pos];
    if (delimiter < 33 || delimiter > 126 || (delimiter >= '0' && delimiter <= '9'))
        return std::nullopt;
    if (replyLine[pos + 1] != delimiter || replyLine[pos + 2] != delimiter) return std::nullopt;
    pos += 3;
    unsigned port = 0;
    std::size_t digits = 0;
    while (pos < replyLine.size() && replyLine[pos] >= '0' && replyLine[pos] <= '9') {
        // Five digits cap the value at 99999, so the sum cannot overflow before the range check
        // rejects, say, 70000.
        if (++digits > 5) return std::nullopt;
        port = port * 10 + static_cast<unsigned>(replyLine[pos] - '0');
        ++pos;
    }
    if (digits == 0 || port == 0 || port > 65535) return std::nullopt;
    if (pos + 1 >= replyLine.size() || replyLine[pos] != delimiter || replyLine[pos + 1] != ')')
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::string ExtendedPortArgument(bool ipv6, const std::string& address, std::uint16_t port) {
    return std::string(ipv6 ? "|2|" : "|1|") + address + "|" + std::to_string(port) + "|";
}
