// MLSD times (UTC) shown as LIST shows them, in the user's time zone.

#include "app/listed_dates.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

TEST(ListStyleDate, UtcInTheLocalZoneWithTheTimeWhenRecentAndTheYearOtherwise) {
    // A zone nine hours ahead, spelt so that no time zone database is needed.
    setenv("TZ", "JST-9", 1);
    tzset();
    const QDateTime now(QDate(2026, 12, 21), QTime(12, 0));
    struct Row {
        const char* Utc;
        const char* Shown;
    };
    const Row rows[] = {
        {"2026-12-21 01:30:00", "Dec 21 10:30"}, // this morning
        {"2026-12-20 20:30:05", "Dec 21 05:30"}, // yesterday in UTC, today here
        {"2026-07-01 00:00:00", "Jul 1 09:00"},  // within half a year
        {"2026-06-01 00:00:00", "Jun 1 2026"},   // older
        {"2019-03-04 05:06:07", "Mar 4 2019"},
        {"2026-12-21 03:30:00", "Dec 21 12:30"}, // half an hour ahead: a clock a little off
        {"2027-01-21 00:00:00", "Jan 21 2027"},  // far ahead
        {"", ""},
        {"2026-13-01 00:00:00", ""},
        {"20261221012345", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ListStyleDate(row.Utc, now).toStdString(), row.Shown) << row.Utc;
    unsetenv("TZ");
    tzset();
}

} // namespace
