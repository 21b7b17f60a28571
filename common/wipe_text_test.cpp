#include "common/wipe_text.h"

#include <gtest/gtest.h>

namespace {

TEST(WipeText, ZeroesTheBytesBeforeEmptyingTheString) {
  // Longer than a string holds in itself: clear() keeps its block, so the
  // bytes that were there can still be looked at.
  std::string secret(64, 'k');
  const char* block = secret.data();
  wipeText(secret);
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(std::string(block, 64), std::string(64, '\0'));
}

}  // namespace
