/*
 * Helpers for FTP control text: splitting received data into lines, spotting characters that would
 * break a command, masking credentials for display and extracting a quoted directory.
 */
#include "ftp/control_lines.h"

#include <algorithm>

// On false pos and line are unchanged, so an incomplete line can wait for more data. "220 hi\r\n"
// gives "220 hi" and moves pos to 8. The line is a view and lives only as long as text's buffer.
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
    // The explicit length 3 is needed, as the zero would otherwise end the literal.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string ShownCommandLine(std::string_view line) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::string_view secret : {std::string_view("PASS"), std::string_view("ACCT")}) {
        if (line.size() <= secret.size() || line[secret.size()] != ' ') continue;
        bool same = true;
        for (std::size_t i = 0; i < secret.size() && same; ++i)
            same = upper(line[i]) == secret[i];
        if (!same) continue;
        const std::size_t end = line.find_first_of("\r\n");
        const std::string_view ending = end == std::string_view::npos ? "" : line.substr(end);
        return std::string(line.substr(0, secret.size() + 1)) + "********" + std::string(ending);
    }
    return std::string(line);
}

std::string QuotedDirectory(std::string_view line) {
    std::size_t open = line.find('"');
    if (open == std::string_view::npos) return {};
    std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(line.substr(open + 1, std::min(close - open - 1, kMaxDirectoryText)));
}
