// Durations as options and files write them: a whole number and one unit,
// "90s", "10m", "1h", "2d"; and the UTC time stamps of BANNED.TXT,
// "2026-12-24T08:00:00Z". One parser for every option and file.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// nullopt for anything but digits and one of s, m, h, d (no sign, no
// blank), or a duration past 100 years.
std::optional<std::chrono::seconds> parseDuration(std::string_view text);
// The largest unit that writes it whole: 90s, 10m, 1h, 2d.
std::string durationText(std::chrono::seconds duration);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; nullopt when malformed or no real date.
std::optional<std::chrono::system_clock::time_point> parseUtcTime(std::string_view text);
std::string utcTimeText(std::chrono::system_clock::time_point time);
