// The MS-DOS listing parser against lines of IIS and other Windows servers, one row per
// line.

#include "ftp/dos_listing.h"
#include "tests/unit/listing_row.h"

#include <string>
#include <vector>

namespace {

using tern::test::EntryRow;

// Hands single listing lines to ParseDosLine and compares its verdict, and for accepted lines the
// filled entry, with a table. A row holds a label, the raw line, whether it must be accepted, then
// the expected name, size text, date text and directory flag. Rejected rows leave the last four
// blank or false, since nothing compares them. Rows() feeds the instantiation at the end, which
// makes one DosLine test of each row, so a new case needs no more than a new row.
const std::vector<EntryRow>& Rows() {
    static const std::vector<EntryRow> rows = {
        // IIS: "<DIR>" on the left of a 14-wide column, sizes on its right, one blank.
        {"iis_directory", "03-18-17  02:06AM       <DIR>          aspnet_client", true,
         "aspnet_client", "", "03-18-17 02:06AM", true},
        {"iis_file", "07-24-23  11:15AM               241062 40564.exe", true, "40564.exe",
         "241062", "07-24-23 11:15AM", false},
        {"iis_name_with_blanks", "02-25-19  10:56PM       <DIR>          Program Files (x86)", true,
         "Program Files (x86)", "", "02-25-19 10:56PM", true},
        {"iis_dot_file", "02-03-19  12:18AM                 1024 .rnd", true, ".rnd", "1024",
         "02-03-19 12:18AM", false},
        {"iis_directory_leading_blank", "12-31-25  10:15PM       <DIR>           lead dir", true,
         " lead dir", "", "12-31-25 10:15PM", true},
        {"iis_file_leading_blank", "12-31-25  10:15PM                    7  lead.txt ", true,
         " lead.txt ", "7", "12-31-25 10:15PM", false},
        // FtpDirBrowseShowLongDate: four-digit years, everything after moves right by two.
        {"iis_long_date_directory", "12-31-2025  10:15PM       <DIR>          name", true, "name",
         "", "12-31-2025 10:15PM", true},
        {"iis_long_date_file", "12-31-2025  10:15PM                12345 name", true, "name",
         "12345", "12-31-2025 10:15PM", false},
        {"hours_of_24", "10-05-2024  14:03       <DIR>          build", true, "build", "",
         "10-05-2024 14:03", true},
        {"hours_of_24_file", "10-05-2024  14:03                    9 x.txt", true, "x.txt", "9",
         "10-05-2024 14:03", false},
        // Padding of other servers (wodFTPD): leading blanks cannot be told after "<DIR>".
        {"single_blanks_directory", "06-29-01 05:38PM <DIR> test4", true, "test4", "",
         "06-29-01 05:38PM", true},
        {"single_blanks_file", "04-05-02 02:18PM 462848 test1.dll", true, "test1.dll", "462848",
         "04-05-02 02:18PM", false},

        // No entry.
        {"directory_without_name", "12-31-25  10:15PM       <DIR>", false, "", "", "", false},
        {"directory_padding_only", "12-31-25  10:15PM       <DIR>          ", false, "", "", "",
         false},
        {"file_without_name", "12-31-25  10:15PM                12345 ", false, "", "", "", false},
        {"dir_mark_glued", "12-31-25  10:15PM       <DIR>x", false, "", "", "", false},
        {"size_glued", "12-31-25  10:15PM 12345x", false, "", "", "", false},
        {"size_with_commas", "12-31-25  10:15PM        1,234 x", false, "", "", "", false},
        {"time_with_other_half", "12-31-25  10:15XM       <DIR>          x", false, "", "", "",
         false},
        {"time_glued_to_date", "12-31-25 10:15PM<DIR> x", false, "", "", "", false},
        {"month_of_one_digit", "1-31-25  10:15PM       <DIR>          x", false, "", "", "", false},
        {"year_of_three_digits", "12-31-202  10:15PM       <DIR>          x", false, "", "", "",
         false},
        {"slashes", "12/31/25  10:15PM       <DIR>          x", false, "", "", "", false},
        {"unix_line", "drwxr-xr-x   2 owner    staff         512 Dec  1  1996 archive", false, "",
         "", "", false},
        {"total_line", "total 12", false, "", "", "", false},
        {"empty_line", "", false, "", "", "", false},
    };
    return rows;
}

class DosLine : public ::testing::TestWithParam<EntryRow> {};

// The entry comes from UsedEntry() and not from a plain declaration, so a field the parser forgets
// to set is compared with whatever was put there before. Blanks are where the rows are strict: one
// blank ends a size, so "7  lead.txt " gives the name " lead.txt ", and ten blanks follow an IIS
// "<DIR>", so an eleventh belongs to the name.
TEST_P(DosLine, GivesTheEntry) {
    const EntryRow& row = GetParam();
    ListingEntry entry = tern::test::UsedEntry();
    // A wrong verdict ends the test here, before the fields of an entry that may never have been
    // filled are compared. For a refused line the verdict is the whole check; what the entry then
    // holds is left open.
    ASSERT_EQ(ParseDosLine(row.Line, entry), row.Accepted);
    if (row.Accepted) tern::test::ExpectEntry(row, entry);
}

// gtest needs the names made by RowName to be unique within the suite and to consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, DosLine, ::testing::ValuesIn(Rows()),
                         tern::test::RowName<EntryRow>);

} // namespace
