// What the server itself says to a caller: the ends of a call (going down,
// idle, too long to log in, kicked, made room), the busy lines and the
// idle warning. Code page 437; each line within 80 columns with the
// widest values the options allow (bbs/server/caller_texts_test.cpp).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

inline constexpr std::string_view kGoingDownNow = "\n\nThe BBS is going down now. Goodbye!\n";
// Why the game hands nobody over to the shop in a stop's last minute.
inline constexpr const char* kGoingDownWithinAMinute = "the BBS is going down within a minute";
inline constexpr std::string_view kIdleTooLong = "\n\nYou have been idle too long. Goodbye!\n";
inline constexpr std::string_view kNoNameInTime = "\n\nYou took too long to give a name. Goodbye!\n";
inline constexpr std::string_view kNoLoginInTime = "\n\nYou took too long to log in. Goodbye!\n";
inline constexpr std::string_view kMadeRoom =
    "\n\nToo many callers are logging in at once, and you had not logged in yet:\n"
    "your call ends to make room. Please call again.\n";
inline constexpr std::string_view kNoRoom =
    "\nToo many callers are logging in at once. Please call again in a minute.\n";

// Every line taken: "All 16 lines of this BBS are busy. ..."
std::string busyText(int channels);
// The call ends in `lead` without a key.
std::string idleWarningText(std::chrono::milliseconds lead);
// The sysop's kick, with the reason the sysop gave (code page 437; none: "").
std::string endedBySysopText(std::string_view whyCp437);
// "1 minute", "2 minutes", "30 seconds", "500 ms".
std::string leadText(std::chrono::milliseconds lead);
