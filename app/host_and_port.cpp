/*
 * Splits typed server text into host and port, and joins the two again for display. A leading
 * bracket is handled first; otherwise exactly one colon marks a port, while two or more leave the
 * whole text as the host. The host's spelling isn't checked.
 */
#include "app/host_and_port.h"

#include <algorithm>

namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    // Five digits at most keep the value within 99999, so it can't overflow before the range
    // check.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<HostAndPort> ParseHostAndPort(std::string_view text) {
    text = Trimmed(text);
    HostAndPort result;
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:2121" the bracket closes at 4, which leaves "::1" as host and ":2121" as
        // rest.
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        const std::size_t colon = text.find(':');
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        hasPort = true;
    }
    if (hasPort) {
        std::optional<std::uint16_t> number = ParsePort(port);
        // A colon with nothing after it fails here too, since ParsePort refuses empty text.
        if (!number || host.empty()) return std::nullopt;
        result.Port = *number;
    }
    result.Host = std::string(host);
    return result;
}

std::string HostAndPortText(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
