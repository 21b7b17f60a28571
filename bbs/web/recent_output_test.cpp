/*
 * Feeds bytes to a RecentOutput and judges its redraw by what a second terminal emulator shows
 * afterwards, so the tests do not depend on the exact bytes of the redraw.
 */
#include "bbs/web/recent_output.h"

#include <gtest/gtest.h>

#include "bbs/screen/screen_state.h"

namespace {

// The page's terminal as the redraw leaves it, from a screen that showed
// something else before.
std::unique_ptr<ScreenState> drawnOnAPage(const RecentOutput& recent) {
  auto page = std::make_unique<ScreenState>(25, 80);
  // Would still show in row 0 if the redraw did not clear the terminal first.
  page->feed("stale text on the page\r\n");
  page->feed(recent.redraw());
  return page;
}

TEST(RecentOutput, DrawsTheScreenTheCallerWasSent) {
  RecentOutput recent;
  recent.output("\x1b[2J\x1b[H  Ramon", Charset::Utf8);
  recent.output("'s weapons\r\n\x1b[1;33m  1 Cigar\x1b[0m\r\nWhich number, amigo? ", Charset::Utf8);
  auto page = drawnOnAPage(recent);
  EXPECT_EQ(page->rowText(0), "  Ramon's weapons");
  EXPECT_EQ(page->rowText(1), "  1 Cigar");
  EXPECT_EQ(page->rowText(2), "Which number, amigo?");
  EXPECT_TRUE(page->cell(1, 2).bold);
  EXPECT_EQ(page->cursor().row, 2);
  // The prompt is 21 characters with its final space, so the cursor stands at column 21 counted
  // from 0, though rowText gives the row without that space.
  EXPECT_EQ(page->cursor().column, 21);
}

TEST(RecentOutput, KeepsOnlyTheLastOutputFromTheStartOfALine) {
  RecentOutput recent;
  // A cut inside this character or sequence would draw garbage.
  recent.output("\x1b[1;31m\xe2\x96\x88", Charset::Utf8);
  std::string line = std::string(70, 'x') + "\r\n";
  // Lines of 72 bytes add up to more than 98304: past 65536 output() erases down to the last
  // 32768, and redraw() later makes its own cut at a line's start.
  for (size_t sent = 0; sent < 3 * RECENT_OUTPUT_KEPT; sent += line.size()) recent.output(line, Charset::Utf8);
  recent.output("last", Charset::Utf8);
  auto page = drawnOnAPage(recent);
  EXPECT_EQ(page->rowText(24), "last");
  EXPECT_EQ(page->rowText(0), std::string(70, 'x'));
  EXPECT_FALSE(page->cell(0, 0).bold);
}

TEST(RecentOutput, ForgetsTheCallAtItsEnd) {
  RecentOutput recent;
  int ended = 0;
  recent.whenEnded([&ended] { ++ended; });
  recent.output("secret screen", Charset::Utf8);
  recent.callEnded(CallEnd::HungUp);
  // The first call emptied the callback, so a second end must not count again.
  recent.callEnded(CallEnd::HungUp);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(drawnOnAPage(recent)->rowText(0), "");
}

}  // namespace
