/*
 * Cuts single columns or the remaining text out of a listing line by walking over words and space
 * runs, without copying.
 */
#include "ftp/listing_fields.h"

std::string_view ListingField(std::string_view Line, int Index) {
    std::size_t pos = 0;
    for (int i = 0; i < Index; ++i) {
        pos = SkipListingWord(Line, pos);
        if (pos == Line.size()) return {};
        pos = SkipListingSpaces(Line, pos);
    }
    const std::size_t end = SkipListingWord(Line, pos);
    if (end == Line.size()) return {};
    return Line.substr(pos, end - pos);
}

std::string_view ListingTail(std::string_view Line, int Count) {
    std::size_t pos = SkipListingSpaces(Line, 0);
    // At the end both skips stay at Line.size(), so a short line gives an empty tail.
    for (int i = 0; i < Count; ++i)
        pos = SkipListingSpaces(Line, SkipListingWord(Line, pos));
    return Line.substr(pos, kMaxListingTail);
}
