#pragma once
// MS-DOS style listing lines, as IIS writes them by default (and other Windows servers
// copy):
//
//   03-18-17  02:06AM       <DIR>          aspnet_client
//   07-24-23  11:15AM               241062 40564.exe
//
// Date (month-day-year, the year of two digits or, with IIS's long-date option, four),
// time (with AM/PM, or of 24 hours), then a column 14 wide that holds "<DIR>" on its left
// or the size on its right, one blank, and the name to the end of the line.

#include "ftp/listing_parser.h"

#include <string_view>

// Fills Entry from one DOS line: Date as "03-18-17 02:06AM", Size the digits (empty for a
// directory), IsDir for "<DIR>". A name keeps its leading and trailing blanks: after a
// size it starts after exactly one blank; after "<DIR>" it starts after the ten blanks
// that fill the column and separate it, where the line has them (IIS always does), and
// after all blanks where a server pads otherwise, as leading blanks then cannot be told
// from padding. False for any other shape or an empty name; Entry may then be partly
// written.
bool ParseDosLine(std::string_view line, ListingEntry& entry);
