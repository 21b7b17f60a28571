/*
 * Checks the count-down at two levels. The plain functions are run over tables of seconds, and
 * StopTimer is driven with callbacks that record into local variables. Where the passing of time
 * matters, a real io_context runs until it has no work left; otherwise only what start() and
 * cancel() do directly is looked at.
 */
#include "bbs/control/stop_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::seconds;

TEST(StopTimer, WarnsAtEachMinuteAndAtThirtySeconds) {
  // Every warning from the first, as the count-down gives them.
  const std::pair<int, std::vector<int>> cases[] = {
      {600, {540, 480, 420, 360, 300, 240, 180, 120, 60, 30}},
      {150, {120, 60, 30}},
      {90, {60, 30}},
      {60, {30}},
      {45, {30}},
      {30, {}},
      {10, {}},
  };
  for (const auto& [start, expected] : cases) {
    std::vector<int> warnings;
    // Each result is fed back in, as waitForNext does after a warning. From 150, 149 / 60 * 60
    // gives 120, then 119 / 60 * 60 gives 60, then 30, and 30 itself gives nullopt, which ends the
    // loop.
    for (std::optional<seconds> next = nextStopWarning(seconds(start)); next;
         next = nextStopWarning(*next)) {
      warnings.push_back(static_cast<int>(next->count()));
    }
    EXPECT_EQ(warnings, expected) << start;
  }
  EXPECT_EQ(stopWarningText(seconds(300)), "The BBS is going down in 5 minutes.");
  EXPECT_EQ(stopWarningText(seconds(30)), "The BBS is going down in 30 seconds.");
}

TEST(StopTimer, ANewCallerIsToldTheMinutesLeftRoundedUpAndTheSecondsInTheLastMinute) {
  // The pairs sit on the edges: 7140 is (7140 + 59) / 60 = 119 and stays in minutes, while 7199
  // rounds up to 120 and goes to durationWords. 0 is raised to 1 second.
  const std::pair<int, const char*> cases[] = {
      {9000, "2 hours 30 minutes"}, {7199, "2 hours"}, {7140, "119 minutes"}, {541, "10 minutes"},
      {540, "9 minutes"}, {61, "2 minutes"},     {60, "1 minute"},    {59, "59 seconds"},
      {1, "1 second"},    {0, "1 second"},
  };
  for (const auto& [left, words] : cases) {
    EXPECT_EQ(stopRefusalText(seconds(left)),
              std::string("This BBS is going down in ") + words + ". Please call again later.")
        << left;
  }
  EXPECT_EQ(stopRefusalText(seconds(120)),
            "This BBS is going down in 2 minutes. Please call again later.");
}

// The last minute is told once a count-down: at once when it starts inside
// it, and taken back when a later stop gives more time.
TEST(StopTimer, TellsWhenTheLastMinuteBeginsAndWhenALaterStopMovesIt) {
  // Never run, so no wait completes and each entry in told comes from start() itself.
  asio::io_context io;
  std::vector<bool> told;
  StopTimer timer(
      io, [](const std::string&) {}, [&](bool lastMinute) { told.push_back(lastMinute); }, [] {});
  EXPECT_FALSE(timer.left());
  timer.start(seconds(600));
  EXPECT_EQ(told, std::vector<bool>{});
  ASSERT_TRUE(timer.left());
  EXPECT_GT(*timer.left(), seconds(590));
  EXPECT_LE(*timer.left(), seconds(600));
  timer.start(seconds(45));
  timer.start(seconds(30));  // still inside it: not told again
  EXPECT_EQ(told, (std::vector<bool>{true}));
  // 300 is above the last minute, so start() clears the flag and tells false.
  timer.start(seconds(300));
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
  timer.cancel();
  EXPECT_FALSE(timer.left());
}

TEST(StopTimer, WarnsThenStopsOnTime) {
  asio::io_context io;
  std::vector<std::string> warnings;
  bool stopped = false;
  std::vector<bool> lastMinute;
  StopTimer timer(
      io, [&](const std::string& text) { warnings.push_back(text); },
      [&](bool in) { lastMinute.push_back(in); }, [&] { stopped = true; });
  auto started = std::chrono::steady_clock::now();
  // One second has no later warning, so the single wait is the stop itself and the one text comes
  // from start().
  timer.start(seconds(1));
  io.run();
  EXPECT_TRUE(stopped);
  EXPECT_GE(std::chrono::steady_clock::now() - started, seconds(1));
  EXPECT_EQ(warnings, std::vector<std::string>{"The BBS is going down in 1 second."});
  EXPECT_EQ(lastMinute, std::vector<bool>{true});
  EXPECT_FALSE(timer.left());  // the stop is done
}

TEST(StopTimer, CancelledItDoesNotStop) {
  asio::io_context io;
  bool stopped = false;
  StopTimer timer(io, [](const std::string&) {}, [](bool) {}, [&] { stopped = true; });
  timer.start(seconds(1));
  // Posted, so the cancel happens inside run() with the wait pending; its handler gets an error
  // and returns before stop_.
  asio::post(io, [&] { timer.cancel(); });
  io.run();
  EXPECT_FALSE(stopped);
}

}  // namespace
