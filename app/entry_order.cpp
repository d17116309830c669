/*
 * Turns the text of list cells into integers that sort correctly, then sorts indices by picture
 * rank, value and name. EntryOrder first makes one key per item and packs the folded names into a
 * single string, so its comparator handles only integers and byte ranges. DateSortValue splits a
 * cell into words and lets the first word choose the date form. Text it can't read becomes
 * kNoSortValue, which the comparator puts last in both directions.
 */
#include "app/entry_order.h"

#include "platform/ui/list_images.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

using platform::ui::kDirectoryImage;
using platform::ui::kLinkImage;

int SortRank(int image) {
    // Sharing one rank mixes links and directories by name or value instead of listing them as two
    // groups.
    return image == kLinkImage ? kDirectoryImage : image;
}

namespace {

// Up to four blank-separated words; more words make no date this reads.
struct Words {
    std::array<QStringView, 4> word;
    int count = 0;
};

Words SplitWords(QStringView text) {
    Words words;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        if (i == text.size()) break;
        const qsizetype start = i;
        while (i < text.size() && !text[i].isSpace())
            ++i;
        // A fifth word discards the four already found, so the caller sees count 0 and takes the
        // text for no date.
        if (words.count == 4) return {};
        words.word[static_cast<std::size_t>(words.count++)] = text.mid(start, i - start);
    }
    return words;
}

// A number of one to four ASCII digits; -1 for anything else.
int SmallNumber(QStringView text) {
    // The length limit keeps the value at 9999 or below, so the sum can't overflow. An empty part,
    // as in "10:", also gives -1.
    if (text.isEmpty() || text.size() > 4) return -1;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// "Jan" to "Dec" in any letter case; 0 for anything else.
int MonthNumber(QStringView text) {
    static constexpr std::array<const char16_t*, 12> kMonths = {u"jan", u"feb", u"mar", u"apr",
                                                                u"may", u"jun", u"jul", u"aug",
                                                                u"sep", u"oct", u"nov", u"dec"};
    if (text.size() != 3) return 0;
    for (std::size_t m = 0; m < kMonths.size(); ++m)
        if (text.compare(QStringView(kMonths[m]), Qt::CaseInsensitive) == 0)
            return static_cast<int>(m) + 1;
    return 0;
}

// "10:00", "10:00:59", "10:00AM": seconds into the day, -1 when it is no time.
int TimeOfDay(QStringView text) {
    int half = 0; // 1 AM, 2 PM
    if (text.size() > 2 &&
        (text.endsWith(u"AM", Qt::CaseInsensitive) || text.endsWith(u"PM", Qt::CaseInsensitive))) {
        half = text.endsWith(u"AM", Qt::CaseInsensitive) ? 1 : 2;
        text.chop(2);
    }
    std::array<int, 3> parts = {0, 0, 0};
    int count = 0;
    qsizetype start = 0;
    // Runs one step past the end so that the last part is closed like the others: "10:00" closes
    // its parts at i = 2 and i = 5.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u':') continue;
        if (count == 3) return -1;
        parts[static_cast<std::size_t>(count++)] = SmallNumber(text.mid(start, i - start));
        start = i + 1;
    }
    auto [hour, minute, second] = parts;
    // Seconds that were left out are still 0 from the initialisation and pass. 60 is allowed for a
    // leap second.
    if (count < 2 || hour < 0 || minute < 0 || second < 0 || minute > 59 || second > 60) return -1;
    if (half != 0) {
        if (hour < 1 || hour > 12) return -1;
        // The remainder sends hour 12 to 0 before the afternoon is added: 12:30AM becomes 0:30 and
        // 12:30PM stays 12:30.
        hour = hour % 12 + (half == 2 ? 12 : 0);
    }
    return hour > 23 ? -1 : (hour * 60 + minute) * 60 + second;
}

// The key orders like the calendar but isn't elapsed time: 13 months a year and 32 days a month
// leave gaps instead of needing real month lengths. 5 January 2020 at 10:00 gives ((2020 * 13 + 1)
// * 32 + 5) * 86400 + 36000 = 72606880800. Negative seconds, TimeOfDay's failure value, make the
// whole date unreadable.
std::int64_t Stamp(int year, int month, int day, int seconds) {
    if (seconds < 0 || !QDate::isValid(year, month, day)) return kNoSortValue;
    return ((static_cast<std::int64_t>(year) * 13 + month) * 32 + day) * 86400 + seconds;
}

// "2020-01-05", "5-JAN-2020", "01-05-20", "05/01/2020": three parts between separators.
std::int64_t NumericDate(QStringView date, int seconds) {
    std::array<QStringView, 3> parts;
    int count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= date.size(); ++i) {
        if (i < date.size() && date[i].isLetterOrNumber()) continue;
        if (count == 3) return kNoSortValue;
        parts[static_cast<std::size_t>(count++)] = date.mid(start, i - start);
        start = i + 1;
    }
    if (count != 3) return kNoSortValue;
    const int first = SmallNumber(parts[0]), third = SmallNumber(parts[2]);
    // The width of the parts tells the forms apart, so the order of these tests matters.
    // "05/01/2020" has no four-character first part and no month name, and falls through to day,
    // month, year. "01-05-20" stops at the two-digit year and means 5 January 2020; there 69 is
    // read as 2069 and 70 as 1970.
    if (parts[0].size() == 4) return Stamp(first, SmallNumber(parts[1]), third, seconds);
    if (const int month = MonthNumber(parts[1]); month != 0 && parts[2].size() == 4)
        return Stamp(third, month, first, seconds);
    if (parts[2].size() == 2 && third >= 0) // Windows: month, day, year of the century
        return Stamp(third < 70 ? 2000 + third : 1900 + third, first, SmallNumber(parts[1]),
                     seconds);
    if (parts[2].size() == 4) return Stamp(third, SmallNumber(parts[1]), first, seconds);
    return kNoSortValue;
}

} // namespace

std::int64_t DateSortValue(QStringView text, const QDate& today) {
    const Words words = SplitWords(text);
    if (words.count == 0) return kNoSortValue;
    if (const int month = MonthNumber(words.word[0]); month != 0) {
        if (words.count != 3) return kNoSortValue;
        const int day = SmallNumber(words.word[1]);
        if (words.word[2].contains(u':')) {
            // ls leaves the year out for the last half year: the latest one not after today
            // (a day's grace for the server's time zone).
            int year = today.year();
            // With today at 10 March 2024, "Dec 21 09:25" would lie ahead in 2024 and so gets
            // 2023. Validity is tested first because an invalid date can't be compared usefully;
            // Stamp then rejects it.
            if (QDate::isValid(year, month, day) && QDate(year, month, day) > today.addDays(1))
                --year;
            return Stamp(year, month, day, TimeOfDay(words.word[2]));
        }
        if (words.word[2].size() != 4) return kNoSortValue;
        return Stamp(SmallNumber(words.word[2]), month, day, 0);
    }
    if (words.count > 2) return kNoSortValue;
    // A date without a time counts as midnight, so it sorts before later times of the same day.
    return NumericDate(words.word[0], words.count == 2 ? TimeOfDay(words.word[1]) : 0);
}

std::int64_t SizeSortValue(QStringView text) {
    if (text.isEmpty() || text.size() > 19) return kNoSortValue;
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return kNoSortValue;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::vector<std::size_t> EntryOrder(const std::vector<platform::ui::ListItem>& items, int column,
                                    Qt::SortOrder direction, const QDate& today) {
    // A name is stored only by its end in the shared string and starts where the previous item's
    // name ends. "a.txt" and "b" become "A.TXTB" with ends 5 and 6, so the keys must stay in item
    // order and only the index list is sorted.
    struct Key {
        int rank;
        std::int64_t value;
        std::size_t nameEnd;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    std::string names;
    for (const platform::ui::ListItem& item : items) {
        const std::size_t start = names.size();
        if (item.Data.empty())
            names += item.Caption.toStdString();
        else
            names += item.Data;
        std::transform(names.begin() + static_cast<std::ptrdiff_t>(start), names.end(),
                       names.begin() + static_cast<std::ptrdiff_t>(start), FoldByte);
        // Column 0 is the caption, so cell n is SubItems[n - 1]. A row with too few cells gets an
        // empty view, which reads as no value.
        const QStringView cell = column > 0 && column <= item.SubItems.size()
                                     ? QStringView(item.SubItems[column - 1])
                                     : QStringView();
        const std::int64_t value = column == kSizeColumn   ? SizeSortValue(cell)
                                   : column == kDateColumn ? DateSortValue(cell, today)
                                                           : kNoSortValue;
        keys.push_back({SortRank(item.ImageIndex), value, names.size()});
    }
    auto name = [&](std::size_t i) {
        const std::size_t start = i == 0 ? 0 : keys[i - 1].nameEnd;
        return std::string_view(names).substr(start, keys[i].nameEnd - start);
    };
    const bool descending = direction == Qt::DescendingOrder;
    // A column that is neither size nor date sorts by name.
    const bool byName = column != kSizeColumn && column != kDateColumn;
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const Key& keyA = keys[a];
        const Key& keyB = keys[b];
        // Rank is compared without regard to direction, which keeps directories on top in a
        // descending sort.
        if (keyA.rank != keyB.rank) return keyA.rank < keyB.rank;
        if (!byName && keyA.value != keyB.value) {
            // The values differ here, so at most one of them is missing, and the entry that has a
            // value goes first.
            if (keyA.value == kNoSortValue || keyB.value == kNoSortValue)
                return keyB.value == kNoSortValue;
            return descending ? keyA.value > keyB.value : keyA.value < keyB.value;
        }
        // Bytes compare as unsigned char.
        const int nameOrder = name(a).compare(name(b));
        // The direction reverses names only when sorting by name; ties in size or date stay in
        // ascending name order. Fully equal entries keep their item order through the stable sort.
        return byName && descending ? nameOrder > 0 : nameOrder < 0;
    });
    return order;
}
