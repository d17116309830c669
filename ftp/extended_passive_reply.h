#pragma once
// RFC 2428's data commands: the port of a reply to EPSV and the argument of EPRT.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "229 Entering Extended Passive Mode (|||6446|)": the delimiter is any printable
// character but a digit, the same four times, and the address and protocol between
// the first three are empty. Empty when anything else is there or the port is out of
// 1..65535.
std::optional<std::uint16_t> ParseExtendedPassiveReply(std::string_view replyLine);

// "|2|::1|6446|" for IPv6, "|1|192.0.2.1|6446|" for IPv4.
std::string ExtendedPortArgument(bool ipv6, const std::string& address, std::uint16_t port);
