// The order of the file lists by a header: kinds, sizes as numbers, dates of every
// listing format as dates, both directions.

#include "app/entry_order.h"
#include "platform/ui/list_images.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::ListItem;

constexpr int kDir = platform::ui::kDirectoryImage;
constexpr int kFile = platform::ui::kFileImage;
constexpr int kLink = platform::ui::kLinkImage;

TEST(DateSortValue, ReadsEachListingFormatInCalendarOrder) {
    const QDate today(2024, 3, 1);
    // Oldest first; every text a date of its own.
    const char* const chronological[] = {
        "Dec 31 1999",         // ls, a year
        "01-05-00  09:59AM",   // Windows: month, day, year of the century
        "01-05-00  10:00PM",   //
        "5-JAN-2020 10:00:00", // VMS
        "2020-01-05 10:00:01", // MLSD
        "06/01/2020",          // the local pane: day, month, year
        "Mar 3 10:00",         // ls within the half year: not after today, so 2023
        "Nov 30 2023",         //
        "Feb 29 23:59",        // 2024, a leap day
        "Mar 2 00:00",         // a day ahead of today is the server's time zone: 2024
    };
    std::int64_t previous = kNoSortValue;
    for (const char* text : chronological) {
        const std::int64_t value = DateSortValue(QString::fromLatin1(text), today);
        EXPECT_NE(value, kNoSortValue) << text;
        if (previous == kNoSortValue) {
            previous = value;
            continue;
        }
        EXPECT_GT(value, previous) << text;
        previous = value;
    }
    for (const char* text : {"", "yesterday", "Foo 5 2020", "Jan 32 2020", "Jan 5 25:00",
                             "2020-13-01 10:00:00", "Jan 5 10:00 extra words", "12:00"})
        EXPECT_EQ(DateSortValue(QString::fromLatin1(text), today), kNoSortValue) << text;
}

QStringList Names(const std::vector<ListItem>& items, const std::vector<std::size_t>& order) {
    QStringList names;
    for (const std::size_t i : order)
        names << items[i].Caption;
    return names;
}

TEST(EntryOrder, KeepsDirectoriesAndLinksFirstBothWaysAndSortsSizesAsNumbers) {
    const std::vector<ListItem> items = {
        {"big", {"5368709120", "Jan 5 2020"}, kFile, "big"},
        {"nine", {"9", "Jan 5 2019"}, kFile, "nine"},
        {"Zeta", {"", "Jan 5 2018"}, kDir, "Zeta"},
        {"ten", {"10", "Jan 5 2021"}, kFile, "ten"},
        {"lnk -> /pub", {"", "Jan 5 2022"}, kLink, "lnk"},
        {"alpha", {"", "Jan 5 2017"}, kDir, "alpha"},
        {"odd", {"", "when?"}, kFile, "odd"},
    };
    struct Case {
        int column;
        Qt::SortOrder direction;
        QStringList expected;
    };
    const Case cases[] = {
        {kNameColumn,
         Qt::AscendingOrder,
         {"alpha", "lnk -> /pub", "Zeta", "big", "nine", "odd", "ten"}},
        {kNameColumn,
         Qt::DescendingOrder,
         {"Zeta", "lnk -> /pub", "alpha", "ten", "odd", "nine", "big"}},
        // No size and no date: after the others either way, then by name.
        {kSizeColumn,
         Qt::AscendingOrder,
         {"alpha", "lnk -> /pub", "Zeta", "nine", "ten", "big", "odd"}},
        {kSizeColumn,
         Qt::DescendingOrder,
         {"alpha", "lnk -> /pub", "Zeta", "big", "ten", "nine", "odd"}},
        {kDateColumn,
         Qt::AscendingOrder,
         {"alpha", "Zeta", "lnk -> /pub", "nine", "big", "ten", "odd"}},
        {kDateColumn,
         Qt::DescendingOrder,
         {"lnk -> /pub", "Zeta", "alpha", "ten", "big", "nine", "odd"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(items, EntryOrder(items, c.column, c.direction, QDate(2024, 3, 1))),
                  c.expected)
            << c.column << " " << c.direction;
}

} // namespace
