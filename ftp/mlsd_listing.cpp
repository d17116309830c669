/*
 * Parses one MLSD line into a listing entry. A single pass collects the known facts as views into
 * the line, skipping unknown ones, and the text after the blank becomes the name. The entry is
 * written only once the line is accepted, so a rejected line leaves it unchanged.
 */
#include "ftp/mlsd_listing.h"

#include "ftp/listing_fields.h"

#include <algorithm>
#include <cstddef>

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text equals word (written in lower case), ignoring the case of text.
bool EqualsNoCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (LowerAscii(text[i]) != word[i]) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && EqualsNoCase(text.substr(0, word.size()), word);
}

// "YYYYMMDDHHMMSS" with an optional ".sss" into "YYYY-MM-DD HH:MM:SS"; the fraction goes.
void SetModified(std::string& out, std::string_view value) {
    out.clear();
    const std::string_view whole = value.substr(0, 14);
    if (whole.size() != 14 || !AllDigits(whole)) return;
    // A bare trailing dot is rejected too, because AllDigits is false for empty text.
    if (value.size() > 14 && (value[14] != '.' || !AllDigits(value.substr(15)))) return;
    out.append(whole.substr(0, 4)).append(1, '-').append(whole.substr(4, 2)).append(1, '-');
    out.append(whole.substr(6, 2)).append(1, ' ').append(whole.substr(8, 2)).append(1, ':');
    out.append(whole.substr(10, 2)).append(1, ':').append(whole.substr(12, 2));
}

} // namespace

bool ParseMlsdLine(std::string_view line, ListingEntry& entry) {
    std::string_view type, size, sizd, modify, mode;
    std::size_t pos = 0;
    // Facts end where a ';' is followed by the blank, or at a blank in front of all.
    while (pos >= line.size() || line[pos] != ' ') {
        const std::size_t end = line.find(';', pos);
        if (end == std::string_view::npos) return false;
        const std::string_view fact = line.substr(pos, end - pos);
        const std::size_t equals = fact.find('=');
        // A fact needs a name but may have an empty value; only the first '=' splits, so
        // "type=OS.unix=slink:/tmp" keeps "OS.unix=slink:/tmp" whole.
        if (equals == 0 || equals == std::string_view::npos) return false;
        const std::string_view name = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        if (EqualsNoCase(name, "type"))
            type = value;
        else if (EqualsNoCase(name, "size"))
            size = value;
        else if (EqualsNoCase(name, "sizd"))
            sizd = value;
        else if (EqualsNoCase(name, "modify"))
            modify = value;
        else if (EqualsNoCase(name, "unix.mode"))
            mode = value;
        // If this reaches the end of the line, the next round finds no ';' and returns false, so
        // leaving the loop proves that line[pos] is a blank.
        pos = end + 1;
    }
    // Drops exactly one blank, so a name that itself starts with blanks keeps them.
    const std::string_view pathname = line.substr(pos + 1);
    if (pathname.empty()) return false;
    if (EqualsNoCase(type, "cdir") || EqualsNoCase(type, "pdir")) return false;

    entry.IsDir = EqualsNoCase(type, "dir");
    entry.IsLink = false;
    entry.LinkTarget.clear();
    constexpr std::string_view kSlink = "os.unix=slink";
    if (StartsWithNoCase(type, kSlink) &&
        (type.size() == kSlink.size() || type[kSlink.size()] == ':')) {
        entry.IsLink = true;
        // Skips the 13 characters of kSlink and the colon; the min keeps a bare "OS.unix=slink" in
        // range and gives an empty target.
        entry.LinkTarget.assign(type.substr(std::min(type.size(), kSlink.size() + 1)));
    } else if (EqualsNoCase(type, "os.unix=symlink")) {
        entry.IsLink = true;
    }

    const std::string_view shownSize = size.empty() ? sizd : size;
    // A size that is not purely digits is shown as empty.
    entry.Size.assign(AllDigits(shownSize) ? shownSize : std::string_view());
    SetModified(entry.Modified, modify);
    entry.Date = entry.Modified;
    // pyftpdlib writes the mode as Python prints octal numbers: "0o644" for proftpd's "0644".
    const bool pythonOctal = mode.size() > 2 && mode[0] == '0' && LowerAscii(mode[1]) == 'o';
    if (pythonOctal) mode.remove_prefix(2);
    entry.UnixMode.clear();
    // "0o644" has become "644" and gets its zero back as "0644"; a mode with an 8, a 9 or other
    // characters stays empty.
    if (AllDigits(mode, '7')) entry.UnixMode.append(pythonOctal ? "0" : "").append(mode);
    entry.Name.assign(pathname);
    return true;
}
