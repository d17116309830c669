/*
 * Reads byte counts out of server reply lines: an announcement gives its digits as text, unchecked
 * for range, while a SIZE reply goes through ParseSize to become a number.
 */
#include "ftp/transfer_sizes.h"

#include <charconv>
#include <strings.h>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::string> AnnouncedSizeText(std::string_view line) {
    constexpr std::string_view kBytes = " bytes)";
    // Searches backwards; at index 0 it must stop, as open - 1 would wrap to npos and find the
    // same parenthesis for ever.
    for (std::size_t open = line.rfind('('); open != std::string_view::npos;
         open = open == 0 ? std::string_view::npos : line.rfind('(', open - 1)) {
        std::size_t end = open + 1;
        while (end < line.size() && IsDigit(line[end]))
            ++end;
        if (end == open + 1 || line.size() - end < kBytes.size()) continue;
        if (strncasecmp(line.data() + end, kBytes.data(), kBytes.size()) == 0)
            return std::string(line.substr(open + 1, end - open - 1));
    }
    return std::nullopt;
}

std::int64_t ParseSize(std::string_view text) {
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign, hence the digit check; "12x" fails because end stops at the
    // x.
    return !text.empty() && IsDigit(text[0]) && error == std::errc() &&
                   end == text.data() + text.size()
               ? value
               : -1;
}

std::optional<std::int64_t> SizeReplyValue(std::string_view line) {
    if (line.substr(0, 4) != "213 ") return std::nullopt;
    std::string_view text = line.substr(4);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // A second blank after the code stays in text and makes this -1.
    std::int64_t size = ParseSize(text);
    return size >= 0 ? std::optional<std::int64_t>(size) : std::nullopt;
}
