// z/OS listings as IBM's server writes them, read through the dispatcher the engine and
// the window use: data set levels, members of partitioned data sets, load libraries, and
// the UNIX lines of z/OS UNIX directories under the same SYST answer.

#include "ftp/listing_parser.h"
#include "tests/unit/listing_row.h"

#include <string>
#include <vector>

namespace {

using tern::test::EntryRow;

// Each row holds a test name, the listing line, whether the parser must take it, and then the
// name, size and date texts and the directory flag it must give. Rejected rows leave those four
// blank because the test does not compare them. The table is a function-local static, built on the
// first call and alive until the program ends, so the returned reference stays valid.
const std::vector<EntryRow>& Rows() {
    // The expected texts show which column wins. In the member row the changed stamp 2024/05/22
    // 12:00 is the date, and the created one, 2024/05/21, is dropped. Data set rows leave the size
    // blank even where the line shows 200 used, while the UNIX line gives 1234. Two spaces precede
    // notes.txt there, and one of them stays in the expected name. PO and PO-E rows carry the
    // directory flag; PS and VS rows do not.
    static const std::vector<EntryRow> rows = {
        {"data_set_header", "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname",
         false, "", "", "", false},
        {"sequential", "WYOSPT 3390   2024/05/21  1  200  FB      80  8000  PS  REPORT.DATA", true,
         "REPORT.DATA", "", "2024/05/21", false},
        {"partitioned_is_entered",
         "WYOSP2 3390   2024/05/20  2   15  FB      80 27920  PO  SOURCE.COBOL", true,
         "SOURCE.COBOL", "", "2024/05/20", true},
        {"library_is_entered", "WYOSP2 3390   2024/05/20  1   15  U        0 32760  PO-E  LOAD.LIB",
         true, "LOAD.LIB", "", "2024/05/20", true},
        {"fully_qualified",
         "WYOSPT 3390   2024/05/21  1  200  VB     255 27998  PS  'SYS1.PROCLIB'", true,
         "'SYS1.PROCLIB'", "", "2024/05/21", false},
        {"vsam_cluster", "VSAM01 3390   2024/01/02  1   45  ?         ?     ?  VS  APP.KSDS", true,
         "APP.KSDS", "", "2024/01/02", false},
        {"migrated", "Migrated                                                OLD.BACKUP", true,
         "OLD.BACKUP", "", "", false},
        {"pseudo_directory", "Pseudo Directory                                        JOHN.SUB",
         true, "JOHN.SUB", "", "", true},
        {"member_header", " Name     VV.MM   Created       Changed      Size  Init   Mod   Id",
         false, "", "", "", false},
        {"member", " MEMBER1  01.01 2024/05/21 2024/05/22 12:00    10    10     0 JOHNDOE", true,
         "MEMBER1", "", "2024/05/22 12:00", false},
        {"member_with_national_characters",
         " $PAY#@   01.00 2023/11/30 2023/11/30 08:15     4     4     0 PAYROLL", true, "$PAY#@",
         "", "2023/11/30 08:15", false},
        {"member_without_statistics", " NOSTATS", true, "NOSTATS", "", "", false},
        {"load_module_header",
         " Name      Size   TTR   Alias-of AC --------- Attributes --------- Amode Rmode", false,
         "", "", "", false},
        {"load_module",
         " EAGKCPT   000058 0000F8          00 FO             RN RU            31    ANY", true,
         "EAGKCPT", "", "", false},
        {"unix_directory", "-rw-r--r--   1 JOHNDOE  SYS1        1234 May 21 12:00  notes.txt", true,
         " notes.txt", "1234", "May 21 12:00", false},
        {"lower_case_is_no_data_set", "WYOSPT 3390   2024/05/21  1  200  FB  80  8000  PS  report",
         false, "", "", "", false},
        {"member_name_too_long", " MEMBERNAME9", false, "", "", "", false},
        {"total_line", "total 12", false, "", "", "", false},
        {"empty_line", "", false, "", "", "", false},
    };
    return rows;
}

class MvsLine : public ::testing::TestWithParam<EntryRow> {};

TEST_P(MvsLine, GivesTheEntry) {
    const EntryRow& row = GetParam();
    ListingEntry entry = tern::test::UsedEntry();
    // The state is new for each row, so a member or data set line must be recognised without its
    // header having come first.
    ListingState state;
    // A wrong verdict ends the row here, so fields are compared only when the parser took a line
    // it should take.
    ASSERT_EQ(ParseModernListingLine(ftpstMVS, false, row.Line, entry, state), row.Accepted);
    if (row.Accepted) tern::test::ExpectEntry(row, entry);
}

// gtest needs the name generator to give unique names made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, MvsLine, ::testing::ValuesIn(Rows()),
                         tern::test::RowName<EntryRow>);

} // namespace
