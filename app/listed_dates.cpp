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

} // namespace

QString ListStyleDate(std::string_view utc, const QDateTime& now) {
    const QDateTime time = QDateTime::fromString(
        QString::fromLatin1(utc.data(), static_cast<qsizetype>(utc.size())), "yyyy-MM-dd HH:mm:ss");
    if (!time.isValid()) return {};
    QDateTime stamp = time;
    stamp.setTimeZone(QTimeZone::utc());
    const QDateTime local = stamp.toLocalTime();
    const QString day = QString::fromLatin1(kMonths[local.date().month() - 1]) + ' ' +
                        QString::number(local.date().day()) + ' ';
    const qint64 age = local.secsTo(now);
    if (age >= -kAheadSeconds && age <= kRecentSeconds) return day + local.toString("HH:mm");
    return day + QString::number(local.date().year());
}
