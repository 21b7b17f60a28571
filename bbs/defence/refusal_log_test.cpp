/*
 * Runs RefusalLog with made-up times and collects what it writes, to check the form of a line, the
 * limit per reason and the overall cap. Times are offsets from one start, so a minute passes
 * without waiting.
 */
#include "bbs/defence/refusal_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::seconds;

// The callback in log holds this, so a Logged must stay where it was made.
struct Logged {
  std::vector<std::string> lines;
  RefusalLog log{[this](std::string_view line) { lines.emplace_back(line); }};
  // More than a minute past the log's zero start, so the first line written opens a new overall
  // minute.
  RefusalLog::Clock::time_point start{seconds(1000)};
};

TEST(RefusalLogTest, EverySingleLineHasTheOneDocumentedForm) {
  EXPECT_EQ(refusalLine("192.0.2.7", 40000, "rlogin", "not listed in RLOGIN.TXT"),
            "refused 192.0.2.7 port 40000 (rlogin): not listed in RLOGIN.TXT");
  EXPECT_EQ(refusalLine("", 0, "ssh", "busy"), "refused - port 0 (ssh): busy");
}

TEST(RefusalLogTest, AfterFiveAMinuteOneSummaryLineSaysHowManyMore) {
  Logged logged;
  // One millisecond apart, these span under 9 seconds, and their changing ports still fall under
  // one reason.
  for (int i = 0; i < 8822; ++i) {
    logged.log.refused(logged.start + std::chrono::milliseconds(i), "192.0.2.7",
                       static_cast<uint16_t>(30000 + i % 1000), "rlogin", "not listed");
  }
  // Another address, another reason: each its own five.
  logged.log.refused(logged.start, "192.0.2.8", 1, "rlogin", "not listed");
  logged.log.refused(logged.start, "192.0.2.7", 2, "telnet", "banned");
  // Five of the flood and one for each of the two others.
  ASSERT_EQ(logged.lines.size(), 7u);
  EXPECT_EQ(logged.lines[0], "refused 192.0.2.7 port 30000 (rlogin): not listed");
  EXPECT_EQ(logged.lines[4], "refused 192.0.2.7 port 30004 (rlogin): not listed");
  ASSERT_TRUE(logged.log.nextFlush().has_value());
  EXPECT_EQ(*logged.log.nextFlush(), logged.start + seconds(60));
  logged.log.flush(logged.start + seconds(59));
  EXPECT_EQ(logged.lines.size(), 7u);
  logged.log.flush(logged.start + seconds(60));
  ASSERT_EQ(logged.lines.size(), 8u);
  EXPECT_EQ(logged.lines[7], "refused 192.0.2.7 (rlogin): not listed, 8817 more times in the last minute");
  // The two other reasons were seen once each, so their minutes end without a summary.
  EXPECT_FALSE(logged.log.nextFlush().has_value());
  // A new minute shows its first five again.
  logged.log.refused(logged.start + seconds(61), "192.0.2.7", 9, "rlogin", "not listed");
  EXPECT_EQ(logged.lines.back(), "refused 192.0.2.7 port 9 (rlogin): not listed");
}

TEST(RefusalLogTest, PastAHundredLinesAMinuteTheRestAreLeftOutAndCounted) {
  Logged logged;
  for (int i = 0; i < 250; ++i) {
    logged.log.refused(logged.start + std::chrono::milliseconds(i),
                       "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), 7, "telnet",
                       "banned");
  }
  EXPECT_EQ(logged.lines.size(), 100u);
  logged.log.flush(logged.start + seconds(61));
  // The 100 written and the one note; 250 - 100 = 150 were left out.
  ASSERT_EQ(logged.lines.size(), 101u);
  EXPECT_EQ(logged.lines.back(), "150 refusal lines left out in the last minute");
}

}  // namespace
