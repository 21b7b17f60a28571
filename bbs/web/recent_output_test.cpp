#include "bbs/web/recent_output.h"

#include <gtest/gtest.h>

namespace {

constexpr std::string_view kReset = "\x1b[0m\x1b" "c";

TEST(RecentOutput, DrawsEverythingSentWhileItIsLittle) {
  RecentOutput recent;
  recent.output("\x1b[2J  Ramon", Charset::Utf8);
  recent.output("'s weapons\r\n", Charset::Utf8);
  EXPECT_EQ(recent.redraw(), std::string(kReset) + "\x1b[2J  Ramon's weapons\r\n");
}

TEST(RecentOutput, KeepsTheLastBytesFromTheStartOfALine) {
  RecentOutput recent;
  std::string line(99, 'x');
  line += '\n';
  // A cut inside a character or a sequence must never reach the page.
  recent.output("\x1b[1;31m\xe2\x96\x88", Charset::Utf8);
  for (size_t sent = 0; sent < 3 * RECENT_OUTPUT_KEPT; sent += line.size()) {
    recent.output(line, Charset::Utf8);
  }
  recent.output("last", Charset::Utf8);
  std::string screen = recent.redraw();
  ASSERT_EQ(screen.substr(0, kReset.size()), kReset);
  std::string drawn = screen.substr(kReset.size());
  EXPECT_LE(drawn.size(), RECENT_OUTPUT_KEPT);
  EXPECT_GT(drawn.size(), RECENT_OUTPUT_KEPT - line.size());
  EXPECT_EQ(drawn.substr(0, line.size()), line);
  EXPECT_EQ(drawn.substr(drawn.size() - 4), "last");
}

}  // namespace
