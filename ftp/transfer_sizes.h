#pragma once
// Sizes the server tells: the announcement in a 1xx reply to RETR and the reply to SIZE.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// "150 Opening BINARY mode data connection for photos (2019 trip).zip (5368709120 bytes)."
// gives "5368709120": the digits of the last "(N bytes)" (any letter case), so that
// a parenthesis in the file name is not taken for the size. Empty when there is none.
std::optional<std::string> AnnouncedSizeText(std::string_view line);

// A decimal size of digits only; -1 for anything else.
std::int64_t ParseSize(std::string_view text);

// The size in a 213 reply to SIZE ("213 52428800"); empty for any other reply.
std::optional<std::int64_t> SizeReplyValue(std::string_view line);
