#pragma once
// Text in the program's own line-based files: a name may hold any byte, and none may
// break its line or pass for the file's own syntax.

#include <optional>
#include <string>
#include <string_view>

// "%XX" (upper-case hex) for '%' and for every byte that escaped picks; the rest as is.
std::string PercentEscape(std::string_view text, bool (*escaped)(unsigned char byte));
// The bytes back; nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> PercentUnescape(std::string_view text);

// A-Z as a-z, every other byte as is (host names compare so, as DNS names do).
std::string AsciiLowerCase(std::string_view text);
