#pragma once
// An MLSD time (UTC) shown the way a LIST line shows a time, in the user's time zone,
// so both kinds of listing look alike: "Dec 21 09:25" within the last half year,
// "Dec 21 2024" before it (or far ahead), as ls writes them.

#include <QDateTime>
#include <QString>
#include <string_view>

// utc as "YYYY-MM-DD HH:MM:SS" (ListingEntry::Modified); empty for any other text.
QString ListStyleDate(std::string_view utc, const QDateTime& now = QDateTime::currentDateTime());
