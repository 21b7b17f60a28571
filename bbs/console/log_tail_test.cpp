/*
 * Checks the tail's limit, and that followers may log and unfollow from inside their own callback.
 */
#include "bbs/console/log_tail.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTailTest, KeepsTheLastFiveHundredLines) {
  LogTail tail;
  for (int i = 0; i < 501; ++i) tail.add("line " + std::to_string(i));
  std::vector<std::string> lines = tail.lines();
  ASSERT_EQ(lines.size(), LOG_TAIL_LINES);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), "line 500");
}

TEST(LogTailTest, FollowersGetEachLineUntilTheyUnfollow) {
  LogTail tail;
  std::vector<std::string> one, two;
  int first = tail.follow([&](std::string_view line) { one.emplace_back(line); });
  // Declared ahead of the lambda, which captures it by reference: the number is known only once
  // follow() returns.
  int second = 0;
  second = tail.follow([&](std::string_view line) {
    two.emplace_back(line);
    tail.add("said while following");  // kept, not handed round again
    tail.unfollow(second);
  });
  tail.add("a");
  tail.add("b");
  tail.unfollow(first);
  tail.add("c");
  EXPECT_EQ(one, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(two, (std::vector<std::string>{"a"}));
  EXPECT_EQ(tail.lines(), (std::vector<std::string>{"a", "said while following", "b", "c"}));
}

}  // namespace
