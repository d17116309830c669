#include "app/listed_dates.h"

#include <QTimeZone>

namespace {

// Servers write English month names whatever the locale; so does this.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// ls shows the time for files up to six months old (and an hour ahead, for clocks
// that are slightly off), the year otherwise.
constexpr qint64 kRecentSeconds = 183LL * 24 * 60 * 60;
constexpr qint64 kAheadSeconds = 60 * 60;

// The number the digits at utc[at, at + count) make; -1 where one is no digit.
int Number(std::string_view utc, std::size_t at, std::size_t count) {
    int value = 0;
    for (char c : utc.substr(at, count)) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QString ListStyleDate(std::string_view utc, const QDateTime& now) {
    // Read at fixed places, once per MLSD line: a format-string parse costs many times more.
    if (utc.size() != 19 || utc[4] != '-' || utc[7] != '-' || utc[10] != ' ' || utc[13] != ':' ||
        utc[16] != ':')
        return {};
    const QDate date(Number(utc, 0, 4), Number(utc, 5, 2), Number(utc, 8, 2));
    const QTime time(Number(utc, 11, 2), Number(utc, 14, 2), Number(utc, 17, 2));
    if (!date.isValid() || !time.isValid()) return {};
    const QDateTime local = QDateTime(date, time, QTimeZone::utc()).toLocalTime();
    const QString day = QString::fromLatin1(kMonths[local.date().month() - 1]) + ' ' +
                        QString::number(local.date().day()) + ' ';
    const qint64 age = local.secsTo(now);
    if (age >= -kAheadSeconds && age <= kRecentSeconds) return day + local.toString("HH:mm");
    return day + QString::number(local.date().year());
}
