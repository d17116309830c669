#pragma once
// How listing lines split into columns, and the checks every listing parser shares.
// Private to the listing parsers.

#include "ftp/listing_parser.h"

#include <array>
#include <cstddef>
#include <string_view>

// Field Index (from 0) of Line, where a run of spaces separates fields. A field counts
// only when a space follows it, so the last word of a line reads as empty, and a line
// that starts with a space has an empty field 0. Only the space (32) separates; a tab is
// an ordinary character. The result points into Line.
std::string_view ListingField(std::string_view Line, int Index);

// Line after its first Count words (leading spaces skipped), at most kMaxListingTail
// bytes, with its inner and trailing spaces kept. Empty when the line has fewer words.
// The result points into Line.
std::string_view ListingTail(std::string_view Line, int Count);

constexpr std::size_t kMaxListingTail = 999;

// Columns are short, so a plain loop beats a library search call per column.
inline std::size_t SkipListingWord(std::string_view line, std::size_t pos) {
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    return pos;
}

inline std::size_t SkipListingSpaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return pos;
}

// Fields 0 to N-1 of Line as ListingField gives them, read in one pass.
template <std::size_t N> std::array<std::string_view, N> ListingFields(std::string_view Line) {
    std::array<std::string_view, N> fields{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t end = SkipListingWord(Line, pos);
        if (end == Line.size()) break;
        fields[i] = Line.substr(pos, end - pos);
        pos = SkipListingSpaces(Line, end);
    }
    return fields;
}

// Not empty, and every character a digit from '0' to last.
inline bool AllDigits(std::string_view text, char last = '9') {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > last) return false;
    return true;
}

// The fields only the modern parsers fill, as a line that has none of them leaves them.
inline void ClearModernFields(ListingEntry& entry) {
    entry.IsLink = false;
    entry.LinkTarget.clear();
    entry.Modified.clear();
    entry.UnixMode.clear();
}
