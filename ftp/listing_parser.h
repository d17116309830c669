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
// whole listings and with injected garbage); fuzz/ holds the libFuzzer target.

#include "ftp/ftp_types.h"

#include <string>
#include <string_view>

// One entry of a listing. Size is the size column as text (for VMS the used/allocated
// block pair); Date is the date and time columns joined by single spaces.
struct ListingEntry {
    std::string Name;
    std::string Size;
    std::string Date;
    bool IsDir = false;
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
// costs no allocation per line. Line must not point into Entry or State.
bool ParseListingLine(TFTPServerType ServerType, std::string_view Line, ListingEntry& Entry,
                      ListingState& State);
