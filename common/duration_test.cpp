/*
 * Tables of inputs and expected results for parseDuration, durationWords and shortDurationText,
 * chosen around the points where their results change.
 */
#include "common/duration.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

TEST(Duration, TakesANumberAndOneUnit) {
  // 3650d is exactly the longest duration and passes; 3651d is one day over. The twenty nines
  // would not fit 64 bits, so they must be refused while the digits are still being read.
  const std::pair<const char*, std::optional<seconds>> cases[] = {
      {"90s", seconds(90)},     {"10m", seconds(600)},  {"1h", seconds(3600)},
      {"2d", seconds(172800)},  {"0s", seconds(0)},     {"007m", seconds(420)},
      {"3650d", LONGEST_DURATION},
      {"3651d", std::nullopt},  {"99999999999999999999s", std::nullopt},
      {"", std::nullopt},       {"s", std::nullopt},    {"10", std::nullopt},
      {"10x", std::nullopt},    {"-5m", std::nullopt},  {"+5m", std::nullopt},
      {"1.5h", std::nullopt},   {" 5m", std::nullopt},  {"5 m", std::nullopt},
      {"5M", std::nullopt},     {"1h30m", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parseDuration(text), expected) << text;
}

TEST(Duration, InWords) {
  // 60 and 120 stand on either side of the range kept in seconds. 86400 + 300 loses its 5 minutes
  // because the hours are 0; the last case loses 7 seconds to the limit of two units.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 seconds"},         {1, "1 second"},          {30, "30 seconds"},
      {60, "1 minute"},         {90, "90 seconds"},       {120, "2 minutes"},
      {150, "2 minutes 30 seconds"}, {3600, "1 hour"},    {5400, "1 hour 30 minutes"},
      {86400 + 300, "1 day"},   {2 * 86400 + 3 * 3600 + 7, "2 days 3 hours"},
  };
  for (const auto& [count, expected] : cases) EXPECT_EQ(durationWords(seconds(count)), expected);
}

}  // namespace

namespace {

TEST(Duration, AsTheLogGivesIt) {
  using std::chrono::milliseconds;
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 s"}, {1000, "1 s"}, {600000, "600 s"}, {250, "250 ms"}, {1500, "1500 ms"}};
  for (const auto& [count, expected] : cases) {
    EXPECT_EQ(shortDurationText(milliseconds(count)), expected);
  }
}

}  // namespace
