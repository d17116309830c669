/*
 * Turns a time into fixed-width UTC text and back, through a broken-down tm both ways, so the
 * machine's time zone never shifts a date.
 */
#include "queue/item_dates.h"

#include <cstdio>

std::string UtcDateText(std::time_t time) {
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

std::optional<std::time_t> ParseUtcDate(const std::string& text) {
    std::tm parts{};
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6)
        return std::nullopt;
    // tm counts years from 1900 and months from 0: 2019-03-04 becomes 119, 2 and 4.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return timegm(&parts);
}
