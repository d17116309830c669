#pragma once
// The one form of date that the queue compares: "YYYY-MM-DD HH:MM:SS" in UTC, as MLSD
// gives a remote file's date and the local walk writes a local file's.

#include <ctime>
#include <optional>
#include <string>

std::string UtcDateText(std::time_t time);
// Empty for any other form (a LIST line's "Mar 04 2019"): no date to compare.
std::optional<std::time_t> ParseUtcDate(const std::string& text);
