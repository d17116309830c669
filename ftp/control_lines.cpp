/*
 * Splits received text into lines and detects characters that would break a command line.
 */
#include "ftp/control_lines.h"

bool TakeControlLine(std::string_view text, std::size_t& pos, std::string_view& line) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return false;
    std::size_t length = end - pos;
    if (length > 0 && text[end - 1] == '\r') --length;
    line = text.substr(pos, length);
    pos = end + 1;
    return true;
}

bool HoldsLineBreakOrZero(std::string_view text) {
    // The explicit length 3 is needed, as the literal would otherwise end at its zero.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}
