// Durations written as the options take them (bbs/duration.h parses
// them: "90s", "10m", "1h", "2d"), and the UTC time stamps of BANNED.TXT,
// "2026-12-24T08:00:00Z".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The largest unit that writes it whole: 90s, 10m, 1h, 2d.
std::string durationText(std::chrono::seconds duration);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; nullopt when malformed or no real date.
std::optional<std::chrono::system_clock::time_point> parseUtcTime(std::string_view text);
std::string utcTimeText(std::chrono::system_clock::time_point time);
