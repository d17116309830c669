/*
 * Parses one listing line from left to right with a single position that date, time and the size
 * or directory column move forward in turn. The skip helpers may have moved that position even
 * when they fail, so a failure ends the parse instead of trying another form.
 */
#include "ftp/dos_listing.h"

#include "ftp/listing_fields.h"

#include <cstddef>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Count digits from pos; pos moves past them.
std::size_t SkipDigits(std::string_view line, std::size_t& pos) {
    const std::size_t start = pos;
    while (pos < line.size() && IsDigit(line[pos]))
        ++pos;
    return pos - start;
}

bool SkipChar(std::string_view line, std::size_t& pos, char c) {
    if (pos >= line.size() || line[pos] != c) return false;
    ++pos;
    return true;
}

// "12-31-25" or "12-31-2025".
bool SkipDate(std::string_view line, std::size_t& pos) {
    if (SkipDigits(line, pos) != 2 || !SkipChar(line, pos, '-')) return false;
    if (SkipDigits(line, pos) != 2 || !SkipChar(line, pos, '-')) return false;
    const std::size_t year = SkipDigits(line, pos);
    return year == 2 || year == 4;
}

// "10:15PM", "9:05am" or "14:03".
bool SkipTime(std::string_view line, std::size_t& pos) {
    const std::size_t hour = SkipDigits(line, pos);
    if (hour < 1 || hour > 2 || !SkipChar(line, pos, ':')) return false;
    if (SkipDigits(line, pos) != 2) return false;
    // The second letter is tested first. With "10:15XM" nothing more is skipped, and ParseDosLine
    // then refuses the line because no blank follows the time.
    if (pos + 1 < line.size() && (line[pos + 1] == 'M' || line[pos + 1] == 'm')) {
        const char half = line[pos];
        if (half == 'A' || half == 'a' || half == 'P' || half == 'p') pos += 2;
    }
    return true;
}

// The blanks that follow "<DIR>" in IIS's 14-wide column, the separating one included.
constexpr std::size_t kDirPadding = 10;

} // namespace

bool ParseDosLine(std::string_view line, ListingEntry& entry) {
    std::size_t pos = 0;
    if (!SkipDate(line, pos)) return false;
    const std::size_t dateEnd = pos;
    const std::size_t timeStart = SkipListingSpaces(line, pos);
    if (timeStart == dateEnd) return false;
    pos = timeStart;
    if (!SkipTime(line, pos)) return false;
    const std::size_t timeEnd = pos;
    pos = SkipListingSpaces(line, pos);
    // An unmoved position means that no blank separated the time from the next column.
    if (pos == timeEnd) return false;

    constexpr std::string_view kDir = "<DIR>";
    std::size_t nameStart;
    if (line.substr(pos, kDir.size()) == kDir) {
        entry.IsDir = true;
        entry.Size.clear();
        const std::size_t padStart = pos + kDir.size();
        const std::size_t padEnd = SkipListingSpaces(line, padStart);
        if (padEnd == padStart) return false; // "<DIR>x" is no column
        // After twelve blanks the name starts at the eleventh and keeps two leading blanks; after
        // three blanks it starts right behind them.
        nameStart = padEnd - padStart >= kDirPadding ? padStart + kDirPadding : padEnd;
    } else {
        const std::size_t sizeStart = pos;
        if (SkipDigits(line, pos) == 0 || !SkipChar(line, pos, ' ')) return false;
        entry.IsDir = false;
        // pos already stands behind the separating blank, so 1 is taken off to leave the digits
        // alone.
        entry.Size.assign(line.substr(sizeStart, pos - 1 - sizeStart));
        nameStart = pos;
    }
    if (nameStart >= line.size()) return false;

    entry.Name.assign(line.substr(nameStart));
    entry.Date.assign(line.substr(0, dateEnd));
    entry.Date += ' ';
    entry.Date.append(line.substr(timeStart, timeEnd - timeStart));
    ClearModernFields(entry);
    return true;
}
