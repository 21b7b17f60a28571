/*
 * Checks that durations and UTC stamps survive being read and written, and that malformed ones are
 * refused. The stamps at the far ends of the calendar test the clamping in parseUtcTime.
 */
#include "common/time_text.h"
#include "common/duration.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

TEST(DurationText, WritesTheLargestWholeUnitAndReadsBackAsTheOptionsDo) {
  struct Case {
    const char* text;
    long long seconds;  // -1: refused
    const char* written;
  };
  // The written text need not be the one read: "120m" is 7200 seconds and comes back as "2h".
  const Case cases[] = {
      {"90s", 90, "90s"},   {"10m", 600, "10m"}, {"1h", 3600, "1h"},
      {"2d", 172800, "2d"}, {"120m", 7200, "2h"}, {"0s", 0, "0s"},
      {"10", -1, nullptr},  {"m", -1, nullptr},   {"1.5h", -1, nullptr},
      {"-1s", -1, nullptr}, {"1 h", -1, nullptr}, {"1H", -1, nullptr},
      {"99999999999d", -1, nullptr},
  };
  for (const Case& c : cases) {
    std::optional<seconds> parsed = parseDuration(c.text);
    if (c.seconds < 0) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->count(), c.seconds) << c.text;
    EXPECT_EQ(durationText(*parsed), c.written);
  }
}

TEST(UtcTime, ReadsAndWritesTheStampOfTheBanList) {
  auto time = parseUtcTime("2026-12-24T08:30:05Z");
  ASSERT_TRUE(time);
  // Midnight of that day is 1798070400; 8 hours, 30 minutes and 5 seconds add 30605.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(*time), 1798101005);
  EXPECT_EQ(utcTimeText(*time), "2026-12-24T08:30:05Z");
  // In turn: no such day, hour 24, a blank for the T, no Z, a one-digit second, and a letter in
  // the month.
  for (const char* bad : {"2026-02-30T00:00:00Z", "2026-12-24T24:00:00Z", "2026-12-24 08:30:05Z",
                          "2026-12-24T08:30:05", "2026-12-24T08:30:5Z", "2026-1a-24T08:30:05Z"}) {
    EXPECT_FALSE(parseUtcTime(bad)) << bad;
  }
}

// The control socket's "since" is written so too.
TEST(UtcTime, StampsBeyondTheClocksRangeAreHeldAtItsEnds) {
  using Clock = std::chrono::system_clock;
  EXPECT_EQ(parseUtcTime("9999-12-31T23:59:59Z"), Clock::time_point::max());
  EXPECT_EQ(parseUtcTime("0001-01-01T00:00:00Z"), Clock::time_point::min());
  // Close to the clock's end but still inside it, so this stamp must come through exact and not
  // clamped.
  auto late = parseUtcTime("2262-01-01T00:00:00Z");
  ASSERT_TRUE(late);
  EXPECT_LT(*late, Clock::time_point::max());
  EXPECT_EQ(utcTimeText(*late), "2262-01-01T00:00:00Z");
}

TEST(UtcTime, TimesAreIsoUtc) {
  EXPECT_EQ(utcTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(0))),
            "1970-01-01T00:00:00Z");
  EXPECT_EQ(utcTimeText(std::chrono::system_clock::time_point(std::chrono::seconds(1798070400))),
            "2026-12-24T00:00:00Z");
}

}  // namespace
