/*
 * Checks the schedule of warnings as plain arithmetic, then the timer on an io_context that the
 * test runs itself. run() returns once no wait is pending, so a test ends when the timer has
 * stopped the BBS or was cancelled.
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
    // Each warning is fed back in as the time left, as the timer does: 150 gives 120, then 60,
    // then 30, then nothing.
    for (std::optional<seconds> next = nextStopWarning(seconds(start)); next;
         next = nextStopWarning(*next)) {
      warnings.push_back(static_cast<int>(next->count()));
    }
    EXPECT_EQ(warnings, expected) << start;
  }
  EXPECT_EQ(stopWarningText(seconds(300)), "The BBS is going down in 5 minutes.");
  EXPECT_EQ(stopWarningText(seconds(30)), "The BBS is going down in 30 seconds.");
}

TEST(StopTimer, WarnsThenStopsOnTime) {
  asio::io_context io;
  std::vector<std::string> warnings;
  bool stopped = false;
  StopTimer timer(
      io, [&](const std::string& text) { warnings.push_back(text); }, [&] { stopped = true; });
  auto started = std::chrono::steady_clock::now();
  timer.start(seconds(1));
  io.run();
  EXPECT_TRUE(stopped);
  EXPECT_GE(std::chrono::steady_clock::now() - started, seconds(1));
  // One second is below the last warning at 30, so only the one given by start is there.
  EXPECT_EQ(warnings, std::vector<std::string>{"The BBS is going down in 1 second."});
}

TEST(StopTimer, CancelledItDoesNotStop) {
  asio::io_context io;
  bool stopped = false;
  StopTimer timer(io, [](const std::string&) {}, [&] { stopped = true; });
  timer.start(seconds(1));
  // Posted, so the cancel runs inside run() with the wait already pending; its handler then gets
  // an error and must not call stop.
  asio::post(io, [&] { timer.cancel(); });
  io.run();
  EXPECT_FALSE(stopped);
}

}  // namespace
