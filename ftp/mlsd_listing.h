#pragma once
// MLSD lines (RFC 3659, 7.2): "fact=value;" pairs, one blank, and the pathname:
//
//   modify=20190304050607;perm=radfwMT;size=3;type=file;unix.mode=0o644;  old lead
//
// The pathname is the rest of the line after that one blank, exactly: its own leading
// and trailing blanks, semicolons and '=' are part of it.

#include "ftp/listing_parser.h"

#include <string_view>

// Fills Entry from one MLSD line. Fact names and the type's value are read without regard
// to case. type: "dir" sets IsDir; "OS.unix=slink:target" (FileZilla's and proftpd's
// UseSlink form) and "OS.unix=symlink" (proftpd's) set IsLink, LinkTarget the target
// where the line gives it; "file", a missing type and every other type are plain
// entries. size, or sizd where size is missing, gives Size; modify gives Modified and
// Date; unix.mode gives UnixMode. A fact whose value has the wrong shape is left out.
// False for "cdir" and "pdir" (the listed directory and its parent), for a line without
// the blank that ends the facts, with a fact that is no "name=value", or with an empty
// pathname; Entry may then be partly written.
bool ParseMlsdLine(std::string_view line, ListingEntry& entry);
