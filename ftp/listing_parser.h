#pragma once
// The directory listing parser: one LIST line in, one entry (or none) out.
//
// Listings are hard because LIST has no format. RFC 959 calls its output "human
// readable" and leaves it at that, so every server family prints what its own "ls" or
// "DIR" prints: UNIX servers a mode string, links, owner, group, size and a date whose
// last column is a time for recent files and a year for old ones; NetWare-style servers
// the same with a bracketed rights column and one column fewer; VMS servers a versioned
// name, used/allocated blocks and a date, and when a name is too long a VMS server wraps
// it onto a line of its own and prints the columns on the next line; VM servers file
// name and file type as two columns. Servers pad columns to line up, so the only
// separator is a run of spaces, and names may hold spaces too, so a UNIX name is "the
// rest of the line" after a fixed number of columns. Nothing is converted: size and date
// stay the server's text, and names stay the server's bytes.
//
// The column rules are pinned by the table of real lines in
// tests/unit/listing_parser_test.cpp (one row per line, grouped by format, also run as
// whole listings and with injected garbage), the modern rules by its second table of
// vsftpd, pyftpdlib and IIS lines, and the MLSD and DOS parsers by mlsd_listing_test.cpp
// and dos_listing_test.cpp beside it; fuzz/ holds the libFuzzer target.

#include "ftp/ftp_types.h"

#include <string>
#include <string_view>

// One entry of a listing. Size is the size column as text (for VMS the used/allocated
// block pair); Date is the date and time columns joined by single spaces.
//
// IsLink and LinkTarget come from the modern rules only: a UNIX line of kind 'l' there
// splits "name -> target", and an MLSD "type=OS.unix=slink:target" or "OS.unix=symlink"
// is a link too. A link is never IsDir, since the listing cannot tell what it leads to;
// opening it tells. Modified and UnixMode are MLSD's "modify" fact as
// "YYYY-MM-DD HH:MM:SS" (UTC, as the fact is) and its "unix.mode" fact as octal digits;
// empty for every other kind of line.
struct ListingEntry {
    std::string Name;
    std::string Size;
    std::string Date;
    bool IsDir = false;
    bool IsLink = false;
    std::string LinkTarget;
    std::string Modified;
    std::string UnixMode;
};

// What one listing carries from a line to the next: the first half of a VMS entry whose
// name filled its line, joined in front of the next line. Whoever reads a listing owns
// one of these for it and starts it empty (a default-constructed state), so a half left
// at the end of one listing never reaches another. Passing the same state to every call,
// as one process-wide object, gives the older behaviour where it does.
struct ListingState {
    std::string PendingVmsLine;
};

// Turns one listing line (without its line end) into Entry by the column rules of
// ServerType. False for a line that is no entry (headers, totals, blank lines, any other
// shape, and every line of a type without rules); Entry may then be partly written.
// Entry's strings are assigned, not rebuilt, so reusing one Entry for a whole listing
// costs no allocation per line. Line must not point into Entry or State. The fields the
// classic rules do not fill (IsLink and after) are cleared.
bool ParseListingLine(TFTPServerType ServerType, std::string_view Line, ListingEntry& Entry,
                      ListingState& State);

// ParseListingLine with two rules for the UNIX family that today's servers need (the
// other families read as ParseListingLine reads them):
// - a name keeps its leading blanks. ls and the servers that copy it (vsftpd and
//   pyftpdlib checked) write the date as "Mar 04  2019" or "Dec 21 09:25", the year
//   right-aligned to the width of a time, and then exactly one blank before the name, so
//   the name is what follows that one blank. Only where the three columns read as month, day (one
//   or two digits) and time ("9:25", "09:25") or year (four digits) is that column known; else the
//   name is found as ParseListingLine finds it;
// - a line of kind 'l' is a link: Name is the part before the first " -> ", LinkTarget
//   the rest, IsLink true and IsDir false; each is cut at kMaxListingTail bytes as
//   ParseListingLine cuts a name.
// On MVS (z/OS), where the classic rules read nothing, a line is read by these UNIX rules
// (z/OS UNIX directories) and otherwise as a data set or member line (ftp/mvs_listing.h).
// A line that leaves an empty name is no entry.
bool ParseListingLineModern(TFTPServerType serverType, std::string_view line, ListingEntry& entry,
                            ListingState& state);

// One LIST line of any server today. windowsServer says SYST answered "Windows_NT": IIS
// writes MS-DOS lines by default and UNIX lines when so configured, under the same SYST
// answer, so such a line is read as DOS first and by ParseListingLineModern otherwise.
// For other servers ParseListingLineModern reads the line, and a line it takes no entry
// from is read as DOS. "." and ".." (which "LIST -a" shows) give no entry. MLSD lines
// have their own parser (ftp/mlsd_listing.h): only the engine knows it sent MLSD.
bool ParseModernListingLine(TFTPServerType serverType, bool windowsServer, std::string_view line,
                            ListingEntry& entry, ListingState& state);
