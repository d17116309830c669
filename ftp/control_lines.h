#pragma once
// Framing of the control connection: received text becomes whole reply lines, and
// what a command line may not hold.

#include <cstddef>
#include <string>
#include <string_view>

// Takes the next complete line from text, starting at pos, and moves pos past its
// terminator. A line ends at LF; a CR just before that LF belongs to the
// terminator, so CR LF and bare LF endings both work, even mixed in one reply.
// False when no complete line is left.
bool TakeControlLine(std::string_view text, std::size_t& pos, std::string_view& line);

// A line break would start another command; a zero byte would end the line early on
// servers written in C. A command holding one is never sent.
bool HoldsLineBreakOrZero(std::string_view text);

// The command line as it may be shown: the argument of PASS and ACCT (in any case) is
// "********", so no password leaves the component in an event's text.
std::string ShownCommandLine(std::string_view line);

// "257 "/pub/linux" is the current directory": the text between the first two quotes, at
// most kMaxDirectoryText bytes; empty without them.
inline constexpr std::size_t kMaxDirectoryText = 999;
std::string QuotedDirectory(std::string_view line);
