/*
 * Pins the rule of counted: only exactly 1 takes the singular, so 0 and -1 are plural.
 */
#include "common/plural.h"

#include <gtest/gtest.h>

namespace {

TEST(Counted, OneIsSingularAndEveryOtherCountPlural) {
  EXPECT_EQ(counted(1, "line", "lines"), "1 line");
  EXPECT_EQ(counted(0, "line", "lines"), "0 lines");
  EXPECT_EQ(counted(2, "byte", "bytes"), "2 bytes");
  EXPECT_EQ(counted(-1, "byte", "bytes"), "-1 bytes");
}

}  // namespace
