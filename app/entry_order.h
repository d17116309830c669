#pragma once
// The order of a file list's entries by a column of its details style (name, size, date),
// either way. Directories come first in both directions, and links with them, since most
// lead to one; the name settles ties, so entries whose date cannot be read keep one place.
// Keys are made once per entry, so 100 000 entries sort without an allocation or a case
// fold per comparison.

#include "platform/ui/list_model.h"

#include <QDate>
#include <QStringView>
#include <cstdint>
#include <limits>
#include <vector>

enum EntryColumn { kNameColumn = 0, kSizeColumn = 1, kDateColumn = 2 };

// Where a picture's entries go: directories first, links with them (most lead to one,
// and the classic listing rules put them there), then the rest by picture.
int SortRank(int image);

// Letters a to z as A to Z, every other byte as it is: names compare without regard to
// the case of ASCII letters only, as the servers' bytes are no known encoding.
inline char FoldByte(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A key for no value: such entries come after those with one, either way.
inline constexpr std::int64_t kNoSortValue = std::numeric_limits<std::int64_t>::min();

// The date in a list's date column as minutes in calendar order (kNoSortValue when it
// reads as no date): "Jan 5 10:00" (a year within the last one up to today), "Jan 5 2020",
// MLSD's "2020-01-05 10:00:00", Windows' "01-05-20 10:00AM", VMS' "5-JAN-2020 10:00:00",
// and the local pane's day, month and year with any separator.
std::int64_t DateSortValue(QStringView text, const QDate& today);

// A size column's text as a number; kNoSortValue unless it is all digits.
std::int64_t SizeSortValue(QStringView text);

// order[i]: the index in items of the entry that comes i-th. Names are the items' Data
// (the caption where Data is empty), letters a to z without regard to case.
std::vector<std::size_t> EntryOrder(const std::vector<platform::ui::ListItem>& items, int column,
                                    Qt::SortOrder direction,
                                    const QDate& today = QDate::currentDate());
