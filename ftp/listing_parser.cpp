#include "ftp/listing_parser.h"

#include "ftp/dos_listing.h"
#include "ftp/listing_fields.h"
#include "ftp/mvs_listing.h"

#include <initializer_list>
#include <string>

namespace {

// Servers pad their columns to line up; the date comes back with single spaces.
void JoinFields(std::string& out, std::initializer_list<std::string_view> parts) {
    out.clear();
    for (const std::string_view& part : parts) {
        if (&part != parts.begin()) out += ' ';
        out.append(part);
    }
}

// "4", "21"; "9:25", "09:25"; "2019".
bool IsDay(std::string_view text) {
    return text.size() <= 2 && AllDigits(text);
}
bool IsTimeOrYear(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return text.size() == 4 && AllDigits(text);
    return (colon == 1 || colon == 2) && text.size() == colon + 3 &&
           AllDigits(text.substr(0, colon)) && AllDigits(text.substr(colon + 1));
}

// "drwxr-xr-x 2 owner staff 512 Dec 1 1996 archive"; a NetWare-style server writes
// "d [RWCE] owner 512 Jan 16 18:53 login", one column fewer in front of the size.
// Modern takes the leading-blank and link rules of ParseListingLineModern.
bool ParseUnixLine(std::string_view line, ListingEntry& entry, bool modern) {
    if (line.empty()) return false;
    switch (line[0]) {
    case 'd':
    case 'l': // a link may lead to a directory; opening it tells
        entry.IsDir = true;
        break;
    case '-':
    case 'f':
        entry.IsDir = false;
        break;
    default:
        return false;
    }
    const auto fields = ListingFields<8>(line);
    if (fields[1].empty()) return false;
    const std::size_t first = fields[1].front() == '[' ? 3 : 4;
    entry.Size.assign(fields[first]);
    JoinFields(entry.Date, {fields[first + 1], fields[first + 2], fields[first + 3]});
    const std::string_view tail = ListingTail(line, static_cast<int>(first) + 4);
    if (!modern) {
        entry.Name.assign(tail);
        return true;
    }

    // A field counts only with a blank after it, so the name starts one past that blank.
    const std::string_view last = fields[first + 3];
    std::string_view name =
        !fields[first + 1].empty() && IsDay(fields[first + 2]) && IsTimeOrYear(last)
            ? line.substr(static_cast<std::size_t>(last.data() - line.data()) + last.size() + 1)
            : line.substr(static_cast<std::size_t>(tail.data() - line.data()));
    entry.IsLink = line[0] == 'l';
    if (entry.IsLink) {
        entry.IsDir = false;
        constexpr std::string_view kArrow = " -> ";
        const std::size_t arrow = name.find(kArrow);
        if (arrow != std::string_view::npos) {
            entry.LinkTarget.assign(name.substr(arrow + kArrow.size(), kMaxListingTail));
            name = name.substr(0, arrow);
        }
    }
    entry.Name.assign(name.substr(0, kMaxListingTail));
    return true;
}

// "README.TXT;3  4/6  12-MAR-1997 14:02:11  [STAFF,OWNER]  (RWED,RWED,RE,)".
bool ParseVmsLine(std::string_view line, ListingEntry& entry, ListingState& state) {
    std::string joined;
    bool joinedNonEmpty = false;
    if (!state.PendingVmsLine.empty()) {
        joinedNonEmpty = !line.empty();
        joined = std::move(state.PendingVmsLine);
        state.PendingVmsLine.clear();
        joined.append(line);
        line = joined;
    }
    if (line.find(';') == std::string_view::npos) return false; // title, blank or total line

    const auto fields = ListingFields<4>(line);
    if (fields[0].empty()) {
        // A name that fills its line has its columns on the next line. A half joined to a
        // further non-empty line is not kept again, so a run of lines without blanks
        // cannot pile up into one ever longer carried line.
        if (!joinedNonEmpty) state.PendingVmsLine.assign(line);
        return false;
    }
    // The version number goes; a first column without one gives no name at all.
    const std::size_t version = fields[0].find(';');
    std::string_view name =
        version == std::string_view::npos ? std::string_view() : fields[0].substr(0, version);
    const std::size_t dirMark = name.find(".DIR");
    entry.IsDir = dirMark != std::string_view::npos;
    if (entry.IsDir) name = name.substr(0, dirMark);
    entry.Name.assign(name);
    entry.Size.assign(fields[1]);
    JoinFields(entry.Date, {fields[2], fields[3]});
    return true;
}

// "PROFILE  EXEC  V  68  26  1 1997-03-02 12:33:20 USR191": name and type are two columns.
bool ParseVmLine(std::string_view line, ListingEntry& entry) {
    const auto fields = ListingFields<8>(line);
    entry.Name.assign(fields[0]);
    entry.Name += '.';
    entry.Name.append(fields[1]);
    entry.Size.assign(fields[3]);
    JoinFields(entry.Date, {fields[6], fields[7]});
    entry.IsDir = false;
    return true;
}

// "A1 DATAFILE 1200 F 80 2 10:15 05/06/97 X", with summary lines among the entries.
bool ParseVmVpsLine(std::string_view line, ListingEntry& entry) {
    for (std::string_view summary : {"=", "totals:", " rf trks", "track limit"})
        if (line.find(summary) != std::string_view::npos) return false;
    const auto fields = ListingFields<8>(line);
    entry.Name.assign(1, '.');
    entry.Name.append(fields[1]);
    entry.Size.assign(fields[2]);
    JoinFields(entry.Date, {fields[7], fields[6]});
    entry.IsDir = false;
    return true;
}

} // namespace

bool ParseListingLine(TFTPServerType ServerType, std::string_view Line, ListingEntry& Entry,
                      ListingState& State) {
    ClearModernFields(Entry);
    switch (ServerType) {
    case ftpstDefault:
    case ftpstUNIX:
    case ftpstULTRIX:
    case ftpstU5000:
    case ftpstSINTFTPD:
        return ParseUnixLine(Line, Entry, false);
    case ftpstVmsMultinet:
    case ftpstVmsUcx:
        return ParseVmsLine(Line, Entry, State);
    case ftpstVM:
        return ParseVmLine(Line, Entry);
    case ftpstVMVPS:
        return ParseVmVpsLine(Line, Entry);
    default: // no column rules are known for the other families
        return false;
    }
}

bool ParseListingLineModern(TFTPServerType serverType, std::string_view line, ListingEntry& entry,
                            ListingState& state) {
    bool accepted = false;
    switch (serverType) {
    case ftpstDefault:
    case ftpstUNIX:
    case ftpstULTRIX:
    case ftpstU5000:
    case ftpstSINTFTPD:
        ClearModernFields(entry);
        accepted = ParseUnixLine(line, entry, true);
        break;
    case ftpstMVS: // UNIX lines in z/OS UNIX directories, data sets and members elsewhere
        ClearModernFields(entry);
        accepted = ParseUnixLine(line, entry, true) || ParseMvsLine(line, entry);
        break;
    default:
        accepted = ParseListingLine(serverType, line, entry, state);
    }
    return accepted && !entry.Name.empty();
}

bool ParseModernListingLine(TFTPServerType serverType, bool windowsServer, std::string_view line,
                            ListingEntry& entry, ListingState& state) {
    const bool parsed = (windowsServer && ParseDosLine(line, entry)) ||
                        ParseListingLineModern(serverType, line, entry, state) ||
                        (!windowsServer && ParseDosLine(line, entry));
    // "LIST -a" shows the directory itself and its parent, as MLSD's cdir and pdir.
    return parsed && entry.Name != "." && entry.Name != "..";
}
