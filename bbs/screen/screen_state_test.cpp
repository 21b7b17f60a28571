/*
 * Feeds escape sequences to ScreenState and checks the cells, cursor and sizes it reports. The
 * central case draws a busy screen, feeds its redraw() to a second emulator with other content,
 * and compares the two cell by cell, then again after one more character. The remaining cases
 * cover code page 437, split UTF-8 and window sizes beyond the limits.
 */
#include "bbs/screen/screen_state.h"

#include <gtest/gtest.h>

namespace {

ScreenColour indexed(uint8_t index) {
  return {ScreenColour::Kind::Indexed, index, 0, 0, 0};
}

// Sizes are compared first, since cell() answers a blank for positions outside and would hide a
// difference.
void expectSameScreen(const ScreenState& a, const ScreenState& b) {
  ASSERT_EQ(a.rows(), b.rows());
  ASSERT_EQ(a.columns(), b.columns());
  for (int row = 0; row < a.rows(); ++row) {
    for (int column = 0; column < a.columns(); ++column) {
      ASSERT_EQ(a.cell(row, column), b.cell(row, column)) << "row " << row << " column " << column;
    }
  }
  EXPECT_EQ(a.cursor().row, b.cursor().row);
  EXPECT_EQ(a.cursor().column, b.cursor().column);
  EXPECT_EQ(a.cursor().visible, b.cursor().visible);
}

TEST(ScreenState, AttributesOfTheCellsAsTheBytesSetThem) {
  struct Case {
    const char* bytes;
    ScreenCell expected;
  };
  // Starts from a default cell holding "X", so each case names only what its bytes change, and the
  // comparison also proves that nothing else did.
  auto with = [](auto change) {
    ScreenCell cell;
    cell.text = "X";
    change(cell);
    return cell;
  };
  // Bold does not turn colour 3 into its bright form. 93 is bright 3, index 8 + 3 = 11, and 104 is
  // bright 4, index 12.
  const Case cases[] = {
      {"X", with([](ScreenCell&) {})},
      {"\x1b[1;33mX", with([](ScreenCell& c) { c.bold = true; c.foreground = indexed(3); })},
      {"\x1b[93;104mX", with([](ScreenCell& c) { c.foreground = indexed(11); c.background = indexed(12); })},
      {"\x1b[38;5;200mX", with([](ScreenCell& c) { c.foreground = indexed(200); })},
      {"\x1b[48;2;1;2;3mX", with([](ScreenCell& c) {
         // The 0 is the index, which an Rgb colour leaves unused; red, green and blue are 1, 2 and
         // 3.
         c.background = {ScreenColour::Kind::Rgb, 0, 1, 2, 3};
       })},
      {"\x1b[3;4;5;7;9mX", with([](ScreenCell& c) {
         c.italic = c.underline = c.blink = c.reverse = c.strike = true;
       })},
      {"\x1b[1;31m\x1b[0mX", with([](ScreenCell&) {})},
  };
  for (const Case& test : cases) {
    ScreenState screen;
    screen.feed(test.bytes);
    EXPECT_EQ(screen.cell(0, 0), test.expected) << test.bytes;
  }
}

TEST(ScreenState, CodePage437IsDrawnAsItsGlyphsAndItsControlsStayControls) {
  ScreenState screen;
  // Five code page bytes become glyphs of several UTF-8 bytes each, yet the cursor ends at column
  // 2 after two of them: columns count cells, not bytes.
  screen.feedCp437("\xC9\xCD\xBB\r\n\x1b[32m\xB0\x9B");
  EXPECT_EQ(screen.rowText(0), "╔═╗");
  EXPECT_EQ(screen.rowText(1), "░¢");
  EXPECT_EQ(screen.cell(1, 0).foreground, indexed(2));
  EXPECT_EQ(screen.cursor().row, 1);
  EXPECT_EQ(screen.cursor().column, 2);
}

TEST(ScreenState, AUtf8CharacterSplitBetweenFeedsIsOneCharacter) {
  ScreenState screen;
  screen.feed("a\xE2\x95");
  screen.feed("\x90z");
  EXPECT_EQ(screen.rowText(0), "a═z");
}

// What the shop draws: a cleared screen, colours, a list in columns, the
// cursor left at a prompt; and a wide character and a hidden cursor.
const char kBusyScreen[] =
    "\x1b[2J\x1b[H\x1b[1;33mCuban \x1b[0;36mGunmonger\r\n"
    "\x1b[44;97m 1 \x1b[0m Knife        \x1b[1m100\r\n"
    "\x1b[7m 2 \x1b[27m Pistol\x1b[10;70H\x1b[38;5;208mfar\x1b[48;2;9;8;7m \x1b[0m"
    "\x1b[12;1H漢字 and \x1b[4mline\x1b[24;1H\x1b[31;1mYour choice: \x1b[?25l";

TEST(ScreenState, TheRedrawGivesAnotherTerminalTheSameScreenCursorAndPen) {
  ScreenState original;
  original.feed(kBusyScreen);

  ScreenState viewer;
  // A magenta background and reverse are left switched on. Were the screen cleared before the
  // attributes are reset, the blanks would come out coloured.
  viewer.feed("\x1b[45mleft over\x1b[5;5Hjunk\x1b[7m");  // whatever the viewer showed before
  viewer.feed(original.redraw());
  expectSameScreen(original, viewer);

  // What comes next is drawn with the pen the caller's terminal has.
  original.feed("q");
  viewer.feed("q");
  expectSameScreen(original, viewer);
  // "Your choice: " fills columns 0 to 12 of the 24th row, so the "q" lands in row 23, column 13,
  // with the bold red of the prompt.
  EXPECT_EQ(viewer.cell(23, 13).foreground, indexed(1));
  EXPECT_TRUE(viewer.cell(23, 13).bold);
  EXPECT_EQ(original.rowText(11), "漢字 and line");
  EXPECT_EQ(original.cell(11, 0).width, 2);
}

TEST(ScreenState, AWindowChangeKeepsWhatFitsAndHostileSizesAreHeld) {
  ScreenState screen(25, 80);
  screen.feed("kept\x1b[25;1Hbottom");
  screen.resize(30, 100);
  EXPECT_EQ(screen.rows(), 30);
  EXPECT_EQ(screen.columns(), 100);
  EXPECT_EQ(screen.rowText(0), "kept");

  screen.resize(65535, 65535);
  EXPECT_EQ(screen.rows(), ScreenState::kMaxRows);
  EXPECT_EQ(screen.columns(), ScreenState::kMaxColumns);
  // Zero and negative sizes are raised to 1, and the constructor below does the same.
  screen.resize(0, -3);
  EXPECT_EQ(screen.rows(), 1);
  EXPECT_EQ(screen.columns(), 1);
  ScreenState tiny(-1, 0);
  EXPECT_EQ(tiny.rows(), 1);
  // Position 5, 5 is outside the one-cell screen, so the answer is a default cell.
  EXPECT_EQ(tiny.cell(5, 5), ScreenCell{});
}

}  // namespace
