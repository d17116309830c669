#pragma once
// One row of a table of listing lines: the line and the entry it must give.

#include "ftp/listing_parser.h"

#include <gtest/gtest.h>
#include <string>

namespace tern::test {

struct EntryRow {
    std::string Id;
    std::string Line;
    bool Accepted;
    std::string Name;
    std::string Size;
    std::string Date;
    bool IsDir;
};

// An entry full of an earlier line's values: nothing of them may stay.
inline ListingEntry UsedEntry() {
    return {"old", "9", "old date", true, true, "old target", "old modified", "0777"};
}

// The classic fields as the row says, and none of the MLSD or link fields.
inline void ExpectEntry(const EntryRow& row, const ListingEntry& entry) {
    EXPECT_EQ(entry.Name, row.Name);
    EXPECT_EQ(entry.Size, row.Size);
    EXPECT_EQ(entry.Date, row.Date);
    EXPECT_EQ(entry.IsDir, row.IsDir);
    EXPECT_FALSE(entry.IsLink);
    EXPECT_EQ(entry.LinkTarget, "");
    EXPECT_EQ(entry.Modified, "");
    EXPECT_EQ(entry.UnixMode, "");
}

// A row's Id as its test's name, for any row type with one.
template <typename Row> std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    return info.param.Id;
}

} // namespace tern::test
