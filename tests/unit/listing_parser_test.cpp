// The listing parser against real lines of each server family, one row per line, read by
// the classic rules and by the modern ones.

#include "ftp/listing_parser.h"
#include "ftp/mlsd_listing.h"
#include "tests/unit/listing_row.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Runs tables of listing lines through the classic and the modern line parser and compares every
// field of each accepted entry. A classic row is read twice: alone, with its Carry put into a new
// state, and again in table order with one state per format, where Carry must equal what the lines
// before it left waiting. A modern row starts from an entry full of old values, so a field the
// parser does not reset shows up. The last test damages the lines of both tables at random and
// feeds them to both parsers and to the MLSD parser, checking only rules that hold for whatever
// was accepted.
struct ListingRow {
    std::string Id; // names the test; rows of one format run in this order as one listing
    TFTPServerType Type;
    std::string Line;
    bool Accepted;
    std::string Name;
    std::string Size;
    std::string Date;
    bool IsDir;
    std::string Carry = {}; // the VMS half waiting when the line arrives
};

// Has to stay longer than 999 characters, or the row that expects the name cut there would pass
// without any cut: of these 1200 the classic rules keep 999 and drop 201.
const std::string kLongName(1200, 'n');

// Built on the first call and then shared by reference. The order of the rows is part of the test:
// a VMS row's Carry is what the VMS rows above it leave behind, so a row put between the two
// halves of a wrapped name changes what the next one must expect. The first row must stay an
// accepted UNIX line, because another test reads it by index. Expected dates have their columns
// joined by one blank, so "Dec  1  1996" becomes "Dec 1 1996". Expected UNIX names lose their
// leading blanks but keep inner and trailing ones.
const std::vector<ListingRow>& Rows() {
    static const std::vector<ListingRow> rows = {
        // UNIX family: mode, links, owner, group, size, three date columns, the rest is the name.
        {"unix_name_of_two_words", ftpstUNIX,
         "-rw-r--r--   1 owner    staff       10240 Mar 14 09:30 report final.txt", true,
         "report final.txt", "10240", "Mar 14 09:30", false},
        {"unix_directory_with_year", ftpstUNIX,
         "drwxr-xr-x   2 owner    staff         512 Dec  1  1996 archive", true, "archive", "512",
         "Dec 1 1996", true},
        {"default_symlink_keeps_target", ftpstDefault,
         "lrwxrwxrwx   1 owner    staff           7 Jan  5 10:00 bin -> usr/bin", true,
         "bin -> usr/bin", "7", "Jan 5 10:00", true},
        {"unix_bracketed_rights", ftpstUNIX, "d [RWCE] owner   512 Jan 16 18:53 login", true,
         "login", "512", "Jan 16 18:53", true},
        {"unix_bracketed_file", ftpstSINTFTPD,
         "- [R----F--] owner  2048 Feb  3  1997 two  words.txt", true, "two  words.txt", "2048",
         "Feb 3 1997", false},
        {"unix_total_line", ftpstUNIX, "total 1234", false, "", "", "", false},
        {"unix_inner_and_trailing_spaces", ftpstUNIX,
         "-rw-r--r-- 1 owner staff 3 Mar 14 09:30  two  spaces  ", true, "two  spaces  ", "3",
         "Mar 14 09:30", false},
        {"unix_name_cut_at_999", ftpstUNIX, "-rw-r--r-- 1 owner staff 5 Jan 1 2000 " + kLongName,
         true, kLongName.substr(0, 999), "5", "Jan 1 2000", false},
        {"unix_leading_space", ftpstUNIX, " -rw-r--r-- 1 owner staff 3 Mar 14 09:30 lead.txt",
         false, "", "", "", false},
        {"unix_blank_line", ftpstUNIX, "", false, "", "", "", false},
        {"unix_one_word", ftpstUNIX, "drwxr-xr-x", false, "", "", "", false},
        {"unix_mode_and_space", ftpstUNIX, "drwxr-xr-x ", false, "", "", "", false},
        {"unix_capital_kind", ftpstUNIX, "Drwxr-xr-x 2 owner staff 512 Dec 1 1996 upper", false, "",
         "", "", false},
        {"unix_other_kind", ftpstUNIX, "crw-rw-rw- 1 root root 1, 3 Dec 1 1996 null", false, "", "",
         "", false},
        // The last column has no space after it, so it reads as empty, here the time.
        {"unix_eight_fields_no_name", ftpstUNIX, "-rw-r--r-- 1 owner staff 10 Mar 14 09:30", true,
         "", "10", "Mar 14 ", false},
        {"unix_too_few_fields", ftpstUNIX, "-rw x y", true, "", "", "  ", false},
        {"unix_tab_is_no_separator", ftpstUNIX, "-rw-r--r--\t1 owner staff 10 Mar 14 09:30 tabbed",
         true, "", "Mar", "14 09:30 ", false},
        {"ultrix_f_kind", ftpstULTRIX, "frw-r--r-- 1 owner staff 77 Apr 30 23:59 f.txt", true,
         "f.txt", "77", "Apr 30 23:59", false},
        {"u5000_bytes_kept", ftpstU5000,
         std::string("-rw-r--r-- 1 owner staff 9 May 2 12:00 caf\xc3\xa9\0\xff name"sv), true,
         std::string("caf\xc3\xa9\0\xff name"sv), "9", "May 2 12:00", false},

        // VMS: name;version, used/allocated blocks, date, time, owner, protection.
        {"vms_ucx_file", ftpstVmsUcx,
         "README.TXT;3          4/6       12-MAR-1997 14:02:11  [STAFF,OWNER]  (RWED,RWED,RE,)",
         true, "README.TXT", "4/6", "12-MAR-1997 14:02:11", false},
        {"vms_multinet_directory", ftpstVmsMultinet,
         "TOOLS.DIR;1   1/3   2-JAN-1997 08:00:00  [STAFF,OWNER]  (RWE,RWE,RE,E)", true, "TOOLS",
         "1/3", "2-JAN-1997 08:00:00", true},
        {"vms_title", ftpstVmsUcx, "Directory DISK$USER:[STAFF.OWNER]", false, "", "", "", false},
        {"vms_blank_line", ftpstVmsUcx, "", false, "", "", "", false},
        {"vms_wrapped_first_half", ftpstVmsUcx, "LONG_DESCRIPTIVE_NAME_OF_A_FILE.DAT;12", false, "",
         "", "", false},
        {"vms_blank_between_halves", ftpstVmsUcx, "", false, "", "", "", false,
         "LONG_DESCRIPTIVE_NAME_OF_A_FILE.DAT;12"},
        {"vms_wrapped_second_half", ftpstVmsUcx,
         "                250/252    3-FEB-1997 09:15:40  [STAFF,OWNER]  (RWED,RWED,RE,)", true,
         "LONG_DESCRIPTIVE_NAME_OF_A_FILE.DAT", "250/252", "3-FEB-1997 09:15:40", false,
         "LONG_DESCRIPTIVE_NAME_OF_A_FILE.DAT;12"},
        // The columns of a wrapped name whose first half never came.
        {"vms_second_half_alone", ftpstVmsUcx,
         "                250/252    3-FEB-1997 09:15:40  [STAFF,OWNER]  (RWED,RWED,RE,)", false,
         "", "", "", false},
        // Two lone names in a row: a half is carried over one line only, never piled up.
        {"vms_lone_name", ftpstVmsUcx, "FIRST_LONG_NAME.DAT;1", false, "", "", "", false},
        {"vms_lone_name_again", ftpstVmsUcx, "SECOND_LONG_NAME.DAT;1", false, "", "", "", false,
         "FIRST_LONG_NAME.DAT;1"},
        {"vms_dir_inside_name", ftpstVmsUcx, "ARCHIVE.DIRTY;2  8/9  5-APR-1997 10:00:00  [A,B]",
         true, "ARCHIVE", "8/9", "5-APR-1997 10:00:00", true},
        {"vms_lower_case_dir", ftpstVmsUcx, "tools.dir;1  1/3  2-JAN-1997 08:00:00  [A,B]", true,
         "tools.dir", "1/3", "2-JAN-1997 08:00:00", false},
        {"vms_version_mark_later", ftpstVmsMultinet,
         "NOVERSION  1/2  1-JAN-1997 00:00:00  [A,B]  (RWED;RE)", true, "", "1/2",
         "1-JAN-1997 00:00:00", false},
        {"vms_time_is_last", ftpstVmsUcx, "LAST.TXT;1 2/3 6-JUN-1997 11:11:11", true, "LAST.TXT",
         "2/3", "6-JUN-1997 ", false},
        {"vms_total_line", ftpstVmsUcx, "Total of 3 files, 255/261 blocks.", false, "", "", "",
         false},

        // VM: file name and file type, format, record length, records, blocks, date, time.
        {"vm_profile_exec", ftpstVM,
         "PROFILE  EXEC     V         68         26          1 1997-03-02 12:33:20 USR191", true,
         "PROFILE.EXEC", "68", "1997-03-02 12:33:20", false},
        {"vm_time_is_last", ftpstVM,
         "PROFILE  EXEC     V         68         26          1 1997-03-02 12:33:20", true,
         "PROFILE.EXEC", "68", "1997-03-02 ", false},
        {"vm_blank_line", ftpstVM, "", true, ".", "", " ", false},

        // VM/VPS: a summary line holds "=", "totals:", "rf trks" or "track limit".
        {"vmvps_datafile", ftpstVMVPS, "A1 DATAFILE 1200 F 80 2 10:15 05/06/97 X", true,
         ".DATAFILE", "1200", "05/06/97 10:15", false},
        {"vmvps_totals", ftpstVMVPS, "   totals: 12 files 3400 records", false, "", "", "", false},
        {"vmvps_equals_in_name", ftpstVMVPS, "A1 A=B 1200 F 80 2 10:15 05/06/97 X", false, "", "",
         "", false},
        {"vmvps_rf_trks", ftpstVMVPS, "LIMIT 12 rf trks 40", false, "", "", "", false},
        {"vmvps_track_limit", ftpstVMVPS, "disk track limit reached", false, "", "", "", false},
        {"vmvps_capital_totals", ftpstVMVPS, "Totals: 12 files 3400 records 9 of 20 x", true, ".12",
         "files", "20 of", false},

        // Families without column rules give no entries.
        {"autodetect_gives_none", ftpstAutoDetect, "-rw-r--r-- 1 o s 1 Mar 14 09:30 a", false, "",
         "", "", false},
        {"mvs_gives_none", ftpstMVS, "-rw-r--r-- 1 o s 1 Mar 14 09:30 a", false, "", "", "", false},
        {"macftpd_gives_none", ftpstMacFtpd, "-rw-r--r-- 1 o s 1 Mar 14 09:30 a", false, "", "", "",
         false},
        {"clix_gives_none", ftpstClix, "-rw-r--r-- 1 o s 1 Mar 14 09:30 a", false, "", "", "",
         false},
        {"qvt_gives_none", ftpstQVT, "-rw-r--r-- 1 o s 1 Mar 14 09:30 a", false, "", "", "", false},
        {"ncsa_gives_none", ftpstNCSA, "README.TXT;3 4/6 12-MAR-1997 14:02:11 [A,B]", false, "", "",
         "", false},
        {"chameleon_gives_none", ftpstChameleon, "A1 DATAFILE 1200 F 80 2 10:15 05/06/97 X", false,
         "", "", "", false},
        {"unknown_type_gives_none", static_cast<TFTPServerType>(16),
         "-rw-r--r-- 1 o s 1 Mar 14 09:30 a", false, "", "", "", false},
    };
    return rows;
}

// The rows that share one set of column rules form one listing.
int FormatOf(TFTPServerType type) {
    // A type that gets column rules of its own needs its own number here. Left in the default
    // group, its rows would be read as one listing with those of types that give no entries.
    switch (type) {
    case ftpstDefault:
    case ftpstUNIX:
    case ftpstULTRIX:
    case ftpstU5000:
    case ftpstSINTFTPD:
        return 0;
    // The rows with a Carry are all in this group. Both VMS types share it, so a half left by a
    // line of one type would still be waiting at a following line of the other.
    case ftpstVmsMultinet:
    case ftpstVmsUcx:
        return 1;
    case ftpstVM:
        return 2;
    case ftpstVMVPS:
        return 3;
    // Catches the types without column rules and also the value 16, which the table casts to the
    // enum, so every row belongs to some group and none is left out of the listing test.
    default:
        return 4;
    }
}
// One more than the highest number FormatOf returns. If a group is added there and this stays the
// same, the loop over formats ends too early and the new rows are skipped without a failure.
constexpr int kFormats = 5;

// Reads one line with the caller's state, which the parser may change for the next line. The
// function returns void because ASSERT_EQ needs that, and a failed ASSERT_EQ leaves only this
// function: a caller that loops over rows goes on with the next one.
void ExpectRow(const ListingRow& row, ListingState& state) {
    ListingEntry entry;
    const bool accepted = ParseListingLine(row.Type, row.Line, entry, state);
    ASSERT_EQ(accepted, row.Accepted);
    // The other fields of a rejected row are not compared, so what the parser leaves in the entry
    // after refusing a line is not pinned down here.
    if (!accepted) return;
    EXPECT_EQ(entry.Name, row.Name);
    EXPECT_EQ(entry.Size, row.Size);
    EXPECT_EQ(entry.Date, row.Date);
    EXPECT_EQ(entry.IsDir, row.IsDir);
}

class ListingLine : public ::testing::TestWithParam<ListingRow> {};

TEST_P(ListingLine, GivesTheEntry) {
    // Starting from the row's own Carry lets a second half pass when its test is run alone or
    // picked by a filter. "250/252    3-FEB-1997 ..." gets its name only from the half put in
    // here.
    ListingState state{GetParam().Carry};
    ExpectRow(GetParam(), state);
}

// The Id becomes the last part of the test's name. GoogleTest takes only letters, digits and
// underscores there and stops the program on a duplicate, so an Id must be unique within its
// table.
INSTANTIATE_TEST_SUITE_P(Formats, ListingLine, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<ListingRow>& info) {
                             return info.param.Id;
                         });

// Checks what the single-row test takes for granted: that each Carry in the table really is what
// the preceding lines of the same format leave in the state.
TEST(ListingParser, EachFormatReadsAsOneListing) {
    for (int format = 0; format < kFormats; ++format) {
        // Made anew for each format, so a VMS half still waiting at the end of one group cannot
        // reach the first row of the next.
        ListingState state;
        for (const ListingRow& row : Rows()) {
            if (FormatOf(row.Type) != format) continue;
            // ExpectRow fails at the same few source lines for every row, so the trace is what
            // tells which row was being read.
            SCOPED_TRACE(row.Id);
            // Compared before the line is read, so it judges the row above. After
            // "LONG_DESCRIPTIVE_NAME_OF_A_FILE.DAT;12" the blank line must find that text waiting,
            // and so must the column line after it, since a blank line does not use up the half.
            // The row after those columns has an empty Carry: the join has consumed it. After two
            // lone names nothing waits either. What the last row of a format leaves is not
            // compared.
            EXPECT_EQ(state.PendingVmsLine, row.Carry);
            ExpectRow(row, state);
        }
    }
}

// A line with the server facts the modern rules depend on. There is no Carry, since each row is
// read with a new state. The link fields come last and have defaults, so rows that are not links
// can leave them out. IsLink may be true with an empty LinkTarget, as for a link line without an
// arrow.
struct ModernRow {
    std::string Id;
    TFTPServerType Type;
    bool WindowsServer;
    std::string Line;
    bool Accepted;
    std::string Name;
    std::string Size;
    std::string Date;
    bool IsDir;
    bool IsLink = false;
    std::string LinkTarget = {};
};

// Where the modern rules differ from the classic ones, the rows fix these points. One blank after
// the time or year ends the date and further blanks belong to the name: "09:30  two  spaces  "
// gives " two  spaces  ". A link is split at its first arrow, so "arrow -> a -> b" is the name
// "arrow" with the target "a -> b", and it counts as a link and not as a directory. A line that
// yields no name is refused instead of giving an empty one. A DOS directory has an empty size.
const std::vector<ModernRow>& ModernRows() {
    static const std::vector<ModernRow> rows = {
        // vsftpd 3.0, as it listed files made with these names: one blank after the time
        // or the year (right-aligned to its width), then the name with its own blanks.
        {"vsftpd_leading_blank", ftpstUNIX, false,
         "-rw-r--r--    1 1001     0               1 Dec 21 09:25  lead", true, " lead", "1",
         "Dec 21 09:25", false},
        {"vsftpd_two_leading_blanks", ftpstUNIX, false,
         "-rw-r--r--    1 1001     0               2 Dec 21 09:25   two lead", true, "  two lead",
         "2", "Dec 21 09:25", false},
        {"vsftpd_only_blanks", ftpstUNIX, false,
         "-rw-r--r--    1 1001     0               0 Dec 21 09:25    ", true, "   ", "0",
         "Dec 21 09:25", false},
        {"vsftpd_year_then_leading_blank", ftpstUNIX, false,
         "-rw-r--r--    1 1001     0               3 Mar 04  2019  old lead", true, " old lead",
         "3", "Mar 04 2019", false},
        {"vsftpd_directory_leading_blank", ftpstUNIX, false,
         "drwxr-xr-x    2 1001     0            4096 Dec 21 09:25  dir lead", true, " dir lead",
         "4096", "Dec 21 09:25", true},
        {"vsftpd_trailing_blank", ftpstUNIX, false,
         "-rw-r--r--    1 1001     0               1 Dec 21 09:25 trail ", true, "trail ", "1",
         "Dec 21 09:25", false},
        {"vsftpd_link_leading_blank", ftpstUNIX, false,
         "lrwxrwxrwx    1 1001     0               7 Dec 21 09:25  link lead -> oldfile", true,
         " link lead", "7", "Dec 21 09:25", false, true, "oldfile"},
        {"vsftpd_link_arrow_in_target", ftpstUNIX, false,
         "lrwxrwxrwx    1 1001     0               6 Dec 21 09:25 arrow -> a -> b", true, "arrow",
         "6", "Dec 21 09:25", false, true, "a -> b"},
        {"vsftpd_link_to_directory", ftpstUNIX, false,
         "lrwxrwxrwx    1 1001     0               9 Dec 21 09:25 dirlink ->  dir lead", true,
         "dirlink", "9", "Dec 21 09:25", false, true, " dir lead"},
        // pyftpdlib 1.5: one column narrower, the same date and name rule.
        {"pyftpdlib_year_then_leading_blank", ftpstUNIX, false,
         "-rw-r--r--   1 root     root            3 Mar 04  2019  old lead", true, " old lead", "3",
         "Mar 04 2019", false},
        {"pyftpdlib_only_blanks", ftpstUNIX, false,
         "-rw-r--r--   1 root     root            0 Dec 21 09:25    ", true, "   ", "0",
         "Dec 21 09:25", false},
        {"pyftpdlib_dangling_link", ftpstUNIX, false,
         "lrwxrwxrwx   1 root     root            8 Dec 21 09:25 dangling -> /nowhere", true,
         "dangling", "8", "Dec 21 09:25", false, true, "/nowhere"},
        // Rows of the classic table whose results the modern rules change.
        {"classic_inner_and_trailing_spaces", ftpstUNIX, false,
         "-rw-r--r-- 1 owner staff 3 Mar 14 09:30  two  spaces  ", true, " two  spaces  ", "3",
         "Mar 14 09:30", false},
        {"classic_symlink", ftpstDefault, false,
         "lrwxrwxrwx   1 owner    staff           7 Jan  5 10:00 bin -> usr/bin", true, "bin", "7",
         "Jan 5 10:00", false, true, "usr/bin"},
        {"classic_eight_fields_no_name", ftpstUNIX, false,
         "-rw-r--r-- 1 owner staff 10 Mar 14 09:30", false, "", "", "", false},
        {"classic_vms_version_mark_later", ftpstVmsMultinet, false,
         "NOVERSION  1/2  1-JAN-1997 00:00:00  [A,B]  (RWED;RE)", false, "", "", "", false},
        // The other rules are the classic ones.
        {"bracketed_leading_blank", ftpstUNIX, false, "d [RWCE] owner   512 Jan 16 18:53  login",
         true, " login", "512", "Jan 16 18:53", true},
        {"day_of_one_digit", ftpstUNIX, false,
         "drwxr-xr-x   2 owner    staff         512 Dec  1  1996 archive", true, "archive", "512",
         "Dec 1 1996", true},
        {"link_without_arrow", ftpstUNIX, false, "lrwxrwxrwx 1 o s 7 Jan 5 10:00 bin", true, "bin",
         "7", "Jan 5 10:00", false, true},
        // A date whose columns read otherwise ("4." is no day): the classic name rule.
        {"date_not_found", ftpstUNIX, false, "-rw-r--r-- 1 owner staff 3  4. M\xc3\xa4r  2019  x",
         true, "x", "3", "4. M\xc3\xa4r 2019", false},
        {"vms_unchanged", ftpstVmsUcx, false,
         "README.TXT;3          4/6       12-MAR-1997 14:02:11  [STAFF,OWNER]  (RWED,RWED,RE,)",
         true, "README.TXT", "4/6", "12-MAR-1997 14:02:11", false},

        // DOS lines: first for a Windows_NT server, after the UNIX rules for any other.
        {"windows_dos_directory", ftpstDefault, true,
         "03-18-17  02:06AM       <DIR>          aspnet_client", true, "aspnet_client", "",
         "03-18-17 02:06AM", true},
        {"windows_unix_style", ftpstDefault, true,
         "-rwxrwxrwx   1 owner    group           12345 Dec 31 22:15  name.txt", true, " name.txt",
         "12345", "Dec 31 22:15", false},
        {"other_server_dos_shape", ftpstUNIX, false,
         "07-24-23  11:15AM               241062 40564.exe", true, "40564.exe", "241062",
         "07-24-23 11:15AM", false},
        {"autodetect_dos_shape", ftpstAutoDetect, false,
         "12-31-2025  10:15PM                12345 name", true, "name", "12345",
         "12-31-2025 10:15PM", false},
        {"windows_total_line", ftpstDefault, true, "total 12", false, "", "", "", false},
    };
    return rows;
}

class ModernListingLine : public ::testing::TestWithParam<ModernRow> {};

TEST_P(ModernListingLine, GivesTheEntry) {
    const ModernRow& row = GetParam();
    // Empty for every row, so no result here can depend on a line read before it.
    ListingState state;
    // A reused entry: nothing of an MLSD line before may stay.
    ListingEntry entry = tern::test::UsedEntry();
    ASSERT_EQ(ParseModernListingLine(row.Type, row.WindowsServer, row.Line, entry, state),
              row.Accepted);
    // A refused line ends the test here. Whether it also clears the used entry is not checked.
    if (!row.Accepted) return;
    EXPECT_EQ(entry.Name, row.Name);
    EXPECT_EQ(entry.Size, row.Size);
    EXPECT_EQ(entry.Date, row.Date);
    EXPECT_EQ(entry.IsDir, row.IsDir);
    // The used entry starts with both IsDir and IsLink true, so a plain file passes only if the
    // parser sets both to false.
    EXPECT_EQ(entry.IsLink, row.IsLink);
    EXPECT_EQ(entry.LinkTarget, row.LinkTarget);
    // These two come only from MLSD facts. The used entry holds "old modified" and "0777", so the
    // parser has to empty them even though these line formats have nothing to put there.
    EXPECT_EQ(entry.Modified, "");
    EXPECT_EQ(entry.UnixMode, "");
}

INSTANTIATE_TEST_SUITE_P(Servers, ModernListingLine, ::testing::ValuesIn(ModernRows()),
                         tern::test::RowName<ModernRow>);

// The classic rules fill only the classic fields; the others of a reused entry go.
TEST(ListingParser, ClassicClearsTheModernFields) {
    ListingEntry entry = tern::test::UsedEntry();
    ListingState state;
    // An assertion that ends the test, because the checks below mean something only for an
    // accepted line. It relies on the first row of the table being one.
    ASSERT_TRUE(ParseListingLine(ftpstUNIX, Rows()[0].Line, entry, state));
    EXPECT_FALSE(entry.IsLink);
    EXPECT_EQ(entry.LinkTarget, "");
    EXPECT_EQ(entry.Modified, "");
    EXPECT_EQ(entry.UnixMode, "");
}

// Spaces, tabs, NULs and the characters the rules look for, thrown into every row's line;
// under the sanitizers a read outside a line fails here.
TEST(ListingParser, SurvivesInjectedGarbage) {
    // The fixed seed and the standard's exact definition of this generator give the same lines on
    // every run, so a failure can be repeated. One generator serves all edits in turn, so adding a
    // row to either table changes the damage done to the lines after it.
    std::mt19937 random(20240917);
    // The sv suffix keeps the length of the literal. Built from a plain character pointer, the
    // view would end at the NUL and hold only the blank and the tab.
    const std::string_view noise = " \t\0;[=.-dlf:/<>"sv;
    std::vector<std::string> lines;
    std::vector<std::string> seeds;
    for (const ListingRow& row : Rows())
        seeds.push_back(row.Line);
    for (const ModernRow& row : ModernRows())
        seeds.push_back(row.Line);
    // The tables above have no MLSD lines, so this one, with several facts and a link target,
    // gives the MLSD parser something close to valid to start from.
    seeds.push_back(
        "type=OS.unix=slink:/usr/bin;size=7;modify=20240101120000.5;unix.mode=0o755; b");
    for (int round = 0; round < 200; ++round) {
        for (const std::string& seed : seeds) {
            std::string line = seed;
            // From none to seven edits. With none the seed goes in unchanged, so intact lines are
            // mixed with the damaged ones and meet whatever state those left.
            const int edits = static_cast<int>(random() % 8);
            for (int i = 0; i < edits; ++i) {
                // The end of the line counts as a position: "total 1234" has 10 characters and
                // gives 0 to 10, where 10 appends. The position is never past the end, which
                // insert would answer with an exception.
                const std::size_t at = line.empty() ? 0 : random() % (line.size() + 1);
                switch (random() % 4) {
                case 0:
                    // Inserts 0 to 19 blanks, enough to split a column, to widen a gap, or to make
                    // a line start with blanks as the second half of a VMS name does.
                    line.insert(at, random() % 20, ' ');
                    break;
                case 1:
                    line.insert(at, 1, noise[random() % noise.size()]);
                    break;
                case 2:
                    line.insert(at, 1, static_cast<char>(random()));
                    break;
                default:
                    // Cuts the line off at the position, possibly down to nothing. Since the
                    // position is at most the length, this never lengthens it, but later edits may
                    // add to the stump.
                    line.resize(at);
                }
            }
            lines.push_back(std::move(line));
        }
    }
    // Three lines of about a million characters: only blanks, only semicolons, and a single word
    // that never reaches a separator. A scan whose work grew with the square of the length would
    // need some 10^12 steps on one of them.
    lines.push_back(std::string(1 << 20, ' '));
    lines.push_back(std::string(1 << 20, ';'));
    lines.push_back("d" + std::string(1 << 20, 'x'));

    // Goes up to 16, the value the classic table uses for an unknown type, so the parsers also
    // meet a number they have no rules for.
    for (int type = 0; type <= 16; ++type) {
        ListingState state;
        // Kept apart from the classic state, so a half left by one parser is never joined by the
        // other. Both states last for all lines of a type, which lets damaged VMS halves meet
        // damaged lines after them.
        ListingState modernState;
        ListingEntry entry;
        for (const std::string& line : lines) {
            // The result is ignored because the classic rules promise little about an accepted
            // entry: "-rw x y" is accepted with an empty name. Here only the reading itself is
            // under test.
            ParseListingLine(static_cast<TFTPServerType>(type), line, entry, state);
            for (bool windowsServer : {false, true}) {
                if (!ParseModernListingLine(static_cast<TFTPServerType>(type), windowsServer, line,
                                            entry, modernState))
                    continue;
                // Two rules for every entry the modern parser accepts: it has a name, and it is
                // not link and directory at once. The classic rules keep neither, as they report
                // "bin -> usr/bin" as a directory.
                ASSERT_FALSE(entry.Name.empty() || (entry.IsLink && entry.IsDir)) << line;
            }
        }
    }
    ListingEntry entry;
    // Outside the loop over types, since the MLSD parser takes neither a type nor a state and one
    // pass over the lines covers it.
    for (const std::string& line : lines) {
        // Cutting a line right after the blank that ends its facts leaves no name, and such a line
        // must be refused rather than accepted with an empty one.
        if (ParseMlsdLine(line, entry)) {
            ASSERT_FALSE(entry.Name.empty()) << line;
        }
    }
}

} // namespace
