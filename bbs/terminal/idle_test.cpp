/*
 * Drives the idle clock with made-up times, so that nothing waits. The timing tests pass one
 * IdleClock from call to call, as the last key and the warned mark in it decide the next step.
 */
#include "bbs/terminal/idle.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;

const milliseconds kIdle = minutes(10);
const milliseconds kLead = minutes(1);

TEST(IdleClock, OnlyKeysCount) {
  // \x82 and \xFF are negative where char is signed; they count as keys only because the byte is
  // compared unsigned.
  for (char key : {'a', ' ', '\r', '\b', '\x7F', '\x1B', '\x82', '\xFF'}) {
    EXPECT_TRUE(countsAsKey(key)) << int(key);
  }
  for (char other : {'\0', '\x01', '\n', '\x07', '\x1F'}) EXPECT_FALSE(countsAsKey(other)) << int(other);
}

TEST(IdleClock, WarnsAMinuteBeforeThenDisconnects) {
  IdleTime start{};
  IdleClock clock{start, false};
  // Fired early (the timer was armed for the first look): waits for the warning.
  IdleStep step = idleStep(clock, start + minutes(2), kIdle, kLead);
  EXPECT_EQ(step.action, IdleAction::Wait);
  // The warning is due at minute 9 (10 less 1), seven minutes from minute 2.
  EXPECT_EQ(step.wait, minutes(7));
  step = idleStep(clock, start + minutes(9), kIdle, kLead);
  EXPECT_EQ(step.action, IdleAction::Warn);
  EXPECT_EQ(step.wait, minutes(1));
  EXPECT_TRUE(clock.warned);
  step = idleStep(clock, start + minutes(9) + milliseconds(1), kIdle, kLead);
  EXPECT_EQ(step.action, IdleAction::Wait);  // once only
  EXPECT_EQ(step.wait, minutes(1) - milliseconds(1));
  EXPECT_EQ(idleStep(clock, start + kIdle, kIdle, kLead).action, IdleAction::Disconnect);
}

TEST(IdleClock, AKeyPutsTheEndBackAndTheTimerWaitsForTheRest) {
  IdleTime start{};
  IdleClock clock{start, false};
  ASSERT_EQ(idleStep(clock, start + minutes(9), kIdle, kLead).action, IdleAction::Warn);
  keyTyped(clock, start + minutes(9) + milliseconds(500));
  EXPECT_FALSE(clock.warned);
  // The timer set for the end fires at minute 10: the caller typed since.
  IdleStep step = idleStep(clock, start + minutes(10), kIdle, kLead);
  EXPECT_EQ(step.action, IdleAction::Wait);
  // The key at 9:00.5 puts the end at 19:00.5 and the warning at 18:00.5, which is 8:00.5 after
  // minute 10.
  EXPECT_EQ(step.wait, minutes(8) + milliseconds(500));
  EXPECT_EQ(idleStep(clock, start + minutes(18) + milliseconds(500), kIdle, kLead).action,
            IdleAction::Warn);
}

TEST(IdleClock, AShortIdleTimeWarnsHalfWay) {
  IdleTime start{};
  IdleClock clock{start, false};
  // A lead of a minute would lie before the start, so half of the 1000 ms is used.
  EXPECT_EQ(warningLead(milliseconds(1000), kLead), milliseconds(500));
  EXPECT_EQ(idleStep(clock, start + milliseconds(499), milliseconds(1000), kLead).wait,
            milliseconds(1));
  EXPECT_EQ(idleStep(clock, start + milliseconds(500), milliseconds(1000), kLead).action,
            IdleAction::Warn);
}

}  // namespace
