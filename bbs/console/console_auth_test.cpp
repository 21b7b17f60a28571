/*
 * Tests the codes, the sessions and the secret comparison against a clock that moves only when a
 * test advances it. Hours of session life thus pass at once, and the limits can be checked to the
 * exact second.
 */
#include "bbs/console/console_auth.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The clock reads now through this, so advancing now moves time for auth at once. A copy's auth
// would still read the original's now, so use each object where it was made.
struct FakeTime {
  Clock::time_point now = Clock::time_point{} + 1000h;
  ConsoleAuth auth{[this] { return now; }};
};

TEST(ConsoleAuthTest, CodesAre128RandomBitsAndSessionsShortIds) {
  FakeTime time;
  std::set<std::string> seen;
  for (int i = 0; i < 10; ++i) {
    std::string code = time.auth.newCode();
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9a-f]{32}"))) << code;
    // insert() reports false for a text already in the set, so a repeated code fails here.
    EXPECT_TRUE(seen.insert(code).second);
  }
  std::optional<ConsoleSignIn> in = time.auth.signIn(time.auth.newCode());
  ASSERT_TRUE(in);
  EXPECT_TRUE(std::regex_match(in->cookie, std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(std::regex_match(in->id, std::regex("[0-9a-f]{8}")));
  EXPECT_EQ(in->cookie.find(in->id), std::string::npos) << "the id must not be a piece of the cookie";
}

TEST(ConsoleAuthTest, ACodeServesOnceAndWithinFiveMinutes) {
  struct Case {
    const char* what;
    std::chrono::seconds wait;
    bool second;  // the same code again
    bool opens;
  };
  const Case cases[] = {
      {"at once", 0s, false, true},
      {"at 4:59", 299s, false, true},
      {"at 5:00", 300s, false, false},
      {"used twice", 0s, true, false},
  };
  // Each case gets its own clock and table, so a code from one cannot affect the next.
  for (const Case& c : cases) {
    FakeTime time;
    std::string code = time.auth.newCode();
    time.now += c.wait;
    // The first sign-in uses the code up, so the check below sees the second attempt.
    if (c.second) {
      ASSERT_TRUE(time.auth.signIn(code)) << c.what;
    }
    EXPECT_EQ(time.auth.signIn(code).has_value(), c.opens) << c.what;
  }
  FakeTime time;
  time.auth.setCodeLifetime(std::chrono::seconds(2));
  std::string shortLived = time.auth.newCode();
  time.now += 2s;
  EXPECT_FALSE(time.auth.signIn(shortLived)) << "a shorter life, as set";
  EXPECT_FALSE(time.auth.signIn("")) << "no code";
  EXPECT_FALSE(time.auth.signIn(std::string(32, '0'))) << "a guess";
}

TEST(ConsoleAuthTest, ASessionEndsIdleAfterThirtyMinutesAndInAllAfterTwelveHours) {
  FakeTime time;
  ConsoleSignIn in = *time.auth.signIn(time.auth.newCode());
  EXPECT_EQ(time.auth.use(in.cookie), in.id);
  // One digit too many, then one too few: the whole cookie is hashed, so a near miss finds
  // nothing.
  EXPECT_FALSE(time.auth.use(in.cookie + "0"));
  EXPECT_FALSE(time.auth.use(in.cookie.substr(1)));
  time.now += 29min;
  ASSERT_EQ(time.auth.use(in.cookie), in.id) << "used within the idle time: still open";
  // 58 minutes after the sign-in but 29 after the last use, so the session is still open.
  time.now += 29min;
  EXPECT_TRUE(time.auth.open(in.id));
  EXPECT_EQ(time.auth.use(in.cookie), in.id);
  time.now += 29min;
  EXPECT_TRUE(time.auth.open(in.id)) << "open() does not count as use";
  // Now 30 minutes since the last use(). Had the open() a minute earlier counted as use, the
  // session would still be open.
  time.now += 1min;
  EXPECT_FALSE(time.auth.open(in.id)) << "30 minutes idle";
  EXPECT_FALSE(time.auth.use(in.cookie));

  ConsoleSignIn busy = *time.auth.signIn(time.auth.newCode());
  // 35 steps of 20 minutes reach 700 minutes, never idle for 30. The step after the loop makes
  // 720, which is 12 hours, so only the lifetime limit can end it.
  for (auto spent = 0min; spent < 12h - 20min; spent += 20min) {
    time.now += 20min;
    ASSERT_TRUE(time.auth.use(busy.cookie)) << "kept in use, at " << spent.count() << " min";
  }
  time.now += 20min;
  EXPECT_FALSE(time.auth.use(busy.cookie)) << "12 hours after the sign-in, however busy";
}

TEST(ConsoleAuthTest, SignOutAllEndsEverySessionAndEveryCode) {
  FakeTime time;
  ConsoleSignIn one = *time.auth.signIn(time.auth.newCode());
  ConsoleSignIn two = *time.auth.signIn(time.auth.newCode());
  std::string waiting = time.auth.newCode();
  EXPECT_EQ(time.auth.signOutAll(), 2);
  EXPECT_FALSE(time.auth.use(one.cookie));
  EXPECT_FALSE(time.auth.open(two.id));
  EXPECT_FALSE(time.auth.signIn(waiting));
  // Nothing is left to end, so a second call counts none.
  EXPECT_EQ(time.auth.signOutAll(), 0);
}

TEST(ConsoleAuthTest, HeldCodesAreBoundedTheOldestGoingFirst) {
  FakeTime time;
  std::string oldest = time.auth.newCode();
  std::string second = time.auth.newCode();
  // Two codes are held already, so this fills the table to its limit of 16; the next one pushes
  // out only the oldest.
  for (size_t i = 2; i < CONSOLE_CODES_HELD; ++i) time.auth.newCode();
  std::string newest = time.auth.newCode();
  EXPECT_FALSE(time.auth.signIn(oldest));
  EXPECT_TRUE(time.auth.signIn(second));
  EXPECT_TRUE(time.auth.signIn(newest));
}

TEST(ConsoleAuthTest, SameSecretComparesWholeTexts) {
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_TRUE(sameSecret("", ""));
  EXPECT_FALSE(sameSecret("abc", "abd"));
  EXPECT_FALSE(sameSecret("abc", "ab"));
  EXPECT_FALSE(sameSecret("", "a"));
}

}  // namespace
