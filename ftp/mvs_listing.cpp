#include "ftp/mvs_listing.h"

#include "ftp/listing_fields.h"

#include <array>
#include <cstddef>

namespace {

// The words of a line, blanks between them; at most N, and how many there were.
template <std::size_t N>
std::size_t Words(std::string_view line, std::array<std::string_view, N>& words) {
    std::size_t count = 0, pos = SkipListingSpaces(line, 0);
    while (pos < line.size()) {
        const std::size_t end = SkipListingWord(line, pos);
        if (count == N) return N + 1;
        words[count++] = line.substr(pos, end - pos);
        pos = SkipListingSpaces(line, end);
    }
    return count;
}

// "2024/05/21".
bool IsDate(std::string_view text) {
    return text.size() == 10 && text[4] == '/' && text[7] == '/' && AllDigits(text.substr(0, 4)) &&
           AllDigits(text.substr(5, 2)) && AllDigits(text.substr(8, 2));
}

// A data set name or a member name: upper-case letters, digits, national characters
// ($ # @), hyphens and the dots between qualifiers; quoted when fully qualified.
bool IsDataSetName(std::string_view name) {
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
        name = name.substr(1, name.size() - 2);
    if (name.empty() || name.size() > 44 || name.front() == '.' || name.back() == '.') return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '#' ||
              c == '@' || c == '-' || c == '.'))
            return false;
    return true;
}

bool IsMemberName(std::string_view name) {
    return name.size() <= 8 && name.find('.') == std::string_view::npos && IsDataSetName(name);
}

void SetEntry(ListingEntry& entry, std::string_view name, std::string_view date, bool isDir) {
    entry.Name.assign(name);
    entry.Size.clear();
    entry.Date.assign(date);
    entry.IsDir = isDir;
}

// "VOLSER UNIT YYYY/MM/DD EXT USED RECFM LRECL BLKSZ DSORG DSNAME", where a data set on
// tape or not yet referred leaves columns out: the name is the last word, the
// organisation the one before it.
bool ParseDataSetLine(std::string_view line, ListingEntry& entry) {
    std::array<std::string_view, 10> words{};
    const std::size_t count = Words(line, words);
    if (count < 2 || count > words.size()) return false;
    const std::string_view name = words[count - 1];
    if (!IsDataSetName(name)) return false;
    if (words[0] == "Migrated" || words[0] == "ARCIVE") {
        SetEntry(entry, name, {}, false);
        return true;
    }
    if (count >= 3 && words[0] == "Pseudo" && words[1] == "Directory") {
        SetEntry(entry, name, {}, true);
        return true;
    }
    if (count < 4 || !IsDate(words[2])) return false;
    const std::string_view organisation = words[count - 2];
    SetEntry(entry, name, words[2], organisation == "PO" || organisation == "PO-E");
    return true;
}

// " NAME VV.MM CREATED CHANGED HH:MM SIZE INIT MOD ID", or the name alone for a member
// without statistics; a load library's lines carry hex columns after the name.
bool ParseMemberLine(std::string_view line, ListingEntry& entry) {
    if (line.empty() || line[0] != ' ') return false;
    std::array<std::string_view, 12> words{};
    const std::size_t count = Words(line, words);
    if (count == 0 || count > words.size() || !IsMemberName(words[0])) return false;
    if (count == 1) {
        SetEntry(entry, words[0], {}, false);
        return true;
    }
    if (count >= 5 && IsDate(words[2]) && IsDate(words[3])) {
        std::string date(words[3]);
        date += ' ';
        date += words[4];
        entry.Name.assign(words[0]);
        entry.Size.clear();
        entry.Date = std::move(date);
        entry.IsDir = false;
        return true;
    }
    // Load modules: " NAME SIZE TTR ..." with hexadecimal size and TTR.
    if (count >= 3 && words[1].size() == 6 && words[2].size() == 6) {
        SetEntry(entry, words[0], {}, false);
        return true;
    }
    return false;
}

} // namespace

bool ParseMvsLine(std::string_view line, ListingEntry& entry) {
    // The headers: "Volume Unit Referred ..." and " Name VV.MM Created ..." (or "Size TTR").
    if (line.rfind("Volume ", 0) == 0) return false;
    if (line.find(" VV.MM ") != std::string_view::npos ||
        line.find(" TTR ") != std::string_view::npos)
        return false;
    return ParseMemberLine(line, entry) || ParseDataSetLine(line, entry);
}
