/*
 * Checks what a ScreenLine draws again after output reached it in pieces. The pieces go through
 * add in order, as prompts and echoes leave the server separately, and redraw is then compared
 * with the bytes expected.
 */
#include "bbs/terminal/screen_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
  std::vector<std::string> sent;  // pieces of output, in order
  std::string redrawn;
};

TEST(ScreenLine, RedrawsWhatFollowsTheLastLineFeed) {
  // The last row's literal is split after \x1b because a hex escape would take the 7 as one more
  // digit.
  const Case cases[] = {
      {{"Welcome\nYour name: "}, "Your name: "},
      {{"Your name: ", "R", "i", "c", "o"}, "Your name: Rico"},
      {{"Your name: Rix", "\b \b", "c"}, "Your name: Rix\b \bc"},  // as the echo drew it
      {{"Menu\n", "\x1b[1;33mYour choice: \x1b[0m"}, "\x1b[1;33mYour choice: \x1b[0m"},
      {{"\x1b[2J\x1b[HWhich number? "}, "Which number? "},     // no second clear
      {{"\aPassword: "}, "Password: "},
      {{"Password: "}, "Password: "},                           // typed without echo: not drawn
      {{"line\n"}, ""},
      {{"abc\rxyz"}, "xyz"},
      {{"cut \x1b["}, "cut "},                                 // a sequence cut short
      {{"\x1b" "7saved"}, "saved"},
  };
  for (const Case& c : cases) {
    ScreenLine line;
    for (const std::string& piece : c.sent) line.add(piece);
    EXPECT_EQ(line.redraw(), c.redrawn) << c.sent.front();
  }
}

TEST(ScreenLine, ALineTooLongIsNotDrawnUntilTheNext) {
  ScreenLine line;
  line.add("Prompt: ");
  // The prompt's 8 bytes and these 1024 pass the limit together, so the prompt goes too; "more"
  // stays undrawn until a line end comes.
  line.add(std::string(SCREEN_LINE_LIMIT, 'x'));
  EXPECT_EQ(line.redraw(), "");
  line.add("more");
  EXPECT_EQ(line.redraw(), "");
  line.add("\nNext: ");
  EXPECT_EQ(line.redraw(), "Next: ");
}

}  // namespace
