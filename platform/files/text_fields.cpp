/*
 * Escapes bytes as "%XX", reverses that, and lowers ASCII letters, all byte by byte and without
 * regard to the locale. PercentUnescape restores exactly what PercentEscape was given, because '%'
 * itself is escaped whatever the predicate says.
 */
#include "platform/files/text_fields.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string PercentEscape(std::string_view text, bool (*escaped)(unsigned char byte)) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; as an unsigned byte, the shift below gives a digit index from
        // 0 to 15. A line feed (0x0A) gives 0 and 10, so "%0A".
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '%' && !escaped(byte)) {
            result += c;
            continue;
        }
        result += '%';
        result += kDigits[byte >> 4];
        result += kDigits[byte & 0x0F];
    }
    return result;
}

std::optional<std::string> PercentUnescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" fails the bound, while "%41" gives 4 * 16 + 1
        // = 65, an 'A'.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return result;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}
