// The MLSD parser against lines of pyftpdlib, proftpd and RFC 3659's examples, one row per
// line.

#include "ftp/mlsd_listing.h"
#include "tests/unit/listing_row.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Feeds single MLSD lines to the parser and compares the whole entry, including the link and mode
// fields that ordinary listings do not fill. Each row gives a line, whether it is accepted, and
// the fields expected from it. There is no state between lines, so the rows are independent and
// their order does not matter. There is no column for the date either: the test expects Date to
// hold the same text as Modified.
struct MlsdRow {
    std::string Id;
    std::string Line;
    bool Accepted;
    std::string Name;
    std::string Size;
    std::string Modified;
    std::string UnixMode;
    bool IsDir;
    bool IsLink;
    std::string LinkTarget;
};

// The facts end at the first semicolon followed by a blank, and the rest is the name as it stands:
// "type=file; a; b" gives "a; b", and a second blank belongs to the name. A blank inside a value
// does not end them, so "SLINK:../a b;" keeps its whole target. A line that starts with a blank
// has no facts. A modify value such as 20240229235959.123 becomes "2024-02-29 23:59:59", and 0o644
// and 0644 both become "0644". A value of the wrong shape leaves its field empty without refusing
// the line, while a fact without a name or an equals sign refuses it.
const std::vector<MlsdRow>& Rows() {
    static const std::vector<MlsdRow> rows = {
        // pyftpdlib, with OPTS MLST type;size;modify;unix.mode;perm;
        {"pyftpdlib_leading_blank",
         "modify=20190304050607;perm=radfwMT;size=3;type=file;unix.mode=0o644;  old lead", true,
         " old lead", "3", "2019-03-04 05:06:07", "0644", false, false, ""},
        {"pyftpdlib_directory",
         "modify=20261221092501;perm=eldfmMTcp;size=4096;type=dir;unix.mode=0o755;  dir lead", true,
         " dir lead", "4096", "2026-12-21 09:25:01", "0755", true, false, ""},
        {"pyftpdlib_trailing_blank",
         "modify=20261221092501;perm=radfwMT;size=1;type=file;unix.mode=0o644; trail ", true,
         "trail ", "1", "2026-12-21 09:25:01", "0644", false, false, ""},
        {"pyftpdlib_semicolon_and_equals",
         "modify=20261221092516;perm=radfwMT;size=1;type=file;unix.mode=0o644; a;b=c", true,
         "a;b=c", "1", "2026-12-21 09:25:16", "0644", false, false, ""},
        {"pyftpdlib_only_blanks",
         "modify=20261221092501;perm=radfwMT;size=0;type=file;unique=fe00ga7d07e;    ", true, "   ",
         "0", "2026-12-21 09:25:01", "", false, false, ""},
        {"pyftpdlib_utf8",
         "modify=20261221092501;perm=radfwMT;size=1;type=file;unix.mode=0o644; caf\xc3\xa9", true,
         "caf\xc3\xa9", "1", "2026-12-21 09:25:01", "0644", false, false, ""},
        {"two_inner_blanks", "type=file;size=1; name with  two spaces", true,
         "name with  two spaces", "1", "", "", false, false, ""},
        {"utf8_cjk", "type=file;size=9; \xe6\x97\xa5\xe6\x9c\xac.txt", true,
         "\xe6\x97\xa5\xe6\x9c\xac.txt", "9", "", "", false, false, ""},
        {"semicolon_blank_in_name", "type=file; a; b", true, "a; b", "", "", "", false, false, ""},

        // proftpd: upper-case fact names, its link type, and the one FileZilla prefers.
        {"proftpd_file",
         "modify=20130622012712;perm=adfrw;size=0;type=file;unique=802UE40004;UNIX.group=101;UNIX."
         "mode=0644;UNIX.owner=20397; file",
         true, "file", "0", "2013-06-22 01:27:12", "0644", false, false, ""},
        {"proftpd_symlink",
         "modify=20130608071752;perm=adfrw;size=14;type=OS.unix=symlink;UNIX.mode=0777; web", true,
         "web", "14", "2013-06-08 07:17:52", "0777", false, true, ""},
        {"slink_with_target", "type=OS.unix=slink:/usr/bin;size=7;modify=20240101120000; bin", true,
         "bin", "7", "2024-01-01 12:00:00", "", false, true, "/usr/bin"},
        {"slink_target_with_blank", "type=os.UNIX=SLINK:../a b;size=5; ab", true, "ab", "5", "", "",
         false, true, "../a b"},
        {"slink_without_target", "type=OS.unix=slink;size=5; ab", true, "ab", "5", "", "", false,
         true, ""},
        {"other_os_type", "type=OS.unix=chr-1/3;modify=20240101120000; null", true, "null", "",
         "2024-01-01 12:00:00", "", false, false, ""},

        // RFC 3659's examples: the listed directory and its parent are left out.
        {"rfc_file", "Type=file;Size=44242;Modify=19990217230400; character-sets", true,
         "character-sets", "44242", "1999-02-17 23:04:00", "", false, false, ""},
        {"rfc_dir", "Type=dir;Modify=19990219073522; media-types", true, "media-types", "",
         "1999-02-19 07:35:22", "", true, false, ""},
        {"rfc_cdir", "Type=cdir;Modify=19990219183438; /iana/assignments", false, "", "", "", "",
         false, false, ""},
        {"rfc_pdir", "Type=pdir;Modify=19990112030453; ..", false, "", "", "", "", false, false,
         ""},
        {"upper_case_cdir", "TYPE=CDIR; .", false, "", "", "", "", false, false, ""},

        // Facts in any order and case, or none at all; sizd where size is missing.
        {"any_order_sizd_fraction",
         "unix.mode=0755;TYPE=Dir;sizd=4096;modify=20240229235959.123; dir", true, "dir", "4096",
         "2024-02-29 23:59:59", "0755", true, false, ""},
        {"no_type_is_file", "size=12; untyped", true, "untyped", "12", "", "", false, false, ""},
        {"no_facts", " only name", true, "only name", "", "", "", false, false, ""},
        {"no_facts_leading_blank", "  lead", true, " lead", "", "", "", false, false, ""},
        {"values_of_wrong_shape", "type=file;modify=2024;size=1x;unix.mode=0o9; bad values", true,
         "bad values", "", "", "", false, false, ""},
        {"fraction_of_wrong_shape", "modify=20240101120000x1; f", true, "f", "", "", "", false,
         false, ""},

        // No entry.
        {"no_blank_after_facts", "type=file;size=3;name", false, "", "", "", "", false, false, ""},
        {"last_fact_without_semicolon", "type=file;size=3 name", false, "", "", "", "", false,
         false, ""},
        {"empty_name", "type=file;size=3; ", false, "", "", "", "", false, false, ""},
        {"empty_line", "", false, "", "", "", "", false, false, ""},
        {"plain_words", "garbage line", false, "", "", "", "", false, false, ""},
        {"fact_without_equals", "type; name", false, "", "", "", "", false, false, ""},
        {"fact_without_name", "=x; name", false, "", "", "", "", false, false, ""},
        {"unix_line", "-rw-r--r--    1 1001     0               1 Dec 21 09:25 trail ", false, "",
         "", "", "", false, false, ""},
    };
    return rows;
}

class MlsdLine : public ::testing::TestWithParam<MlsdRow> {};

// Every row starts from the same used entry, so each empty string in the table also demands that
// the parser has cleared that field.
TEST_P(MlsdLine, GivesTheEntry) {
    const MlsdRow& row = GetParam();
    // One entry for all rows, filled by every other kind of line first, as a reader
    // reuses one: nothing of an earlier line may stay.
    ListingEntry entry = tern::test::UsedEntry();
    // Stops the test when the verdict is wrong, since comparing the fields would then only add
    // failures that follow from it.
    ASSERT_EQ(ParseMlsdLine(row.Line, entry), row.Accepted);
    // Refused lines, the listed directory and its parent among them, are judged by the verdict
    // alone. The fields left in the entry are not compared.
    if (!row.Accepted) return;
    EXPECT_EQ(entry.Name, row.Name);
    EXPECT_EQ(entry.Size, row.Size);
    EXPECT_EQ(entry.Modified, row.Modified);
    // Code that shows only Date thus gets the same text for an MLSD line, and an empty one when
    // the modify fact is absent or badly formed.
    EXPECT_EQ(entry.Date, row.Modified);
    EXPECT_EQ(entry.UnixMode, row.UnixMode);
    EXPECT_EQ(entry.IsDir, row.IsDir);
    // A link is never a directory in this table, even if its target is one: the line for /usr/bin
    // expects IsLink true and IsDir false.
    EXPECT_EQ(entry.IsLink, row.IsLink);
    // Only the slink type with a colon carries a target. For "OS.unix=symlink", or slink without a
    // colon, the entry is still a link and the target must be empty, not the old one.
    EXPECT_EQ(entry.LinkTarget, row.LinkTarget);
}

// RowName turns the Id into the test's name, so each Id has to be unique here and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lines, MlsdLine, ::testing::ValuesIn(Rows()),
                         tern::test::RowName<MlsdRow>);

} // namespace
