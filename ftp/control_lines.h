#pragma once
// Framing of the control connection: received text becomes whole reply lines.

#include <cstddef>
#include <string>
#include <string_view>

// Takes the next complete line from text, starting at pos, and moves pos past its
// terminator. A line ends at LF; a CR just before that LF belongs to the
// terminator, so CR LF and bare LF endings both work, even mixed in one reply.
// False when no complete line is left.
bool TakeControlLine(std::string_view text, std::size_t& pos, std::string_view& line);
