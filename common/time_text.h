// The UTC time stamps of BANNED.TXT and LASTCALL.TXT,
// "2026-12-24T08:00:00Z".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; nullopt when malformed or no real date.
std::optional<std::chrono::system_clock::time_point> parseUtcTime(std::string_view text);
std::string utcTimeText(std::chrono::system_clock::time_point time);
