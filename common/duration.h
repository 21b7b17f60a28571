// Durations as the sysop types them on the command line: a whole number
// and one unit, "90s", "10m", "1h", "2d" (seconds, minutes, hours, days).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The longest duration taken: ten years (longer is a typo, not a plan).
constexpr std::chrono::seconds LONGEST_DURATION{3650LL * 24 * 3600};

// The duration, or nullopt for anything else: no unit, another unit, a
// sign, blanks, a fraction, or more than LONGEST_DURATION.
std::optional<std::chrono::seconds> parseDuration(std::string_view text);

// The duration as parseDuration reads it, in the largest unit that
// writes it whole: 90s, 10m, 1h, 2d.
std::string durationText(std::chrono::seconds duration);

// A time as the log gives it: whole seconds as "5 s", else "250 ms".
std::string shortDurationText(std::chrono::milliseconds time);

// The duration in words for people: "1 day", "2 hours", "10 minutes",
// "90 seconds", "1 hour 30 minutes"; at most the two largest units.
std::string durationWords(std::chrono::seconds duration);
