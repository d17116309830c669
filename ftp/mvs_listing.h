#pragma once
// z/OS (MVS) listings, as IBM's FTP server writes them for a data set level and for the
// members of a partitioned data set:
//
//   Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname
//   WYOSPT 3390   2024/05/21  1  200  FB      80  8000  PS  REPORT.DATA
//   WYOSP2 3390   2024/05/20  2   15  FB      80 27920  PO  SOURCE.COBOL
//   Migrated                                                OLD.BACKUP
//    Name     VV.MM   Created       Changed      Size  Init   Mod   Id
//    MEMBER1  01.01 2024/05/21 2024/05/21 12:00    10    10     0 JOHNDOE
//
// A partitioned data set (PO) is entered like a directory; every other data set and
// every member is a file. The server gives tracks and records, not bytes, so no size is
// taken: an unknown size is better than a wrong one.

#include "ftp/listing_parser.h"

#include <string_view>

// Fills Entry from one data set or member line (Name, Date, IsDir; Size left empty).
// False for the header lines and any other shape.
bool ParseMvsLine(std::string_view line, ListingEntry& entry);
