/*
 * Drives a TerminalLink in both directions and compares bytes. The fixture's send repeats the
 * connection's two steps, terminalBytes and then transmit, and the sink collects the result in
 * wire; received is called directly for what the terminal types.
 */
#include "bbs/terminal/terminal_link.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TerminalLinkTest : public ::testing::Test {
 protected:
  // The sink refers to wire, which is constructed after link, so nothing may be transmitted before
  // the fixture is complete.
  TerminalLink link{[this](std::string_view bytes) { wire += bytes; }};
  std::string wire;
  // As the connection sends: the terminal's bytes, then onto the wire.
  void send(std::string_view text) {
    std::string terminal;
    link.terminalBytes(text, terminal);
    link.transmit(terminal);
  }
};

TEST_F(TerminalLinkTest, LineFeedGoesOutAsCarriageReturnAndLineFeed) {
  send("one\ntwo\r\nthree\n\n");
  EXPECT_EQ(wire, "one\r\ntwo\r\nthree\r\n\r\n");
}

TEST_F(TerminalLinkTest, CarriageReturnAtTheEndOfOneSendCountsForTheNext) {
  // Two sends, so that the CR is remembered by the link and not found in the text at hand.
  send("line\r");
  send("\nnext");
  EXPECT_EQ(wire, "line\r\nnext");
}

TEST_F(TerminalLinkTest, OtherBytesPassAsTheyAre) {
  const std::string bytes = "\x1B[2J\xDB\xFF\x7F\x03";
  send(bytes);
  EXPECT_EQ(wire, bytes);
  EXPECT_EQ(link.received(bytes.data(), bytes.size()), bytes);
}

TEST_F(TerminalLinkTest, EveryLineEndFromTheTerminalIsOneCarriageReturn) {
  struct Case {
    std::string typed;
    std::string characters;
  };
  const Case cases[] = {
      {"abc\r", "abc\r"},
      {"abc\n", "abc\r"},
      {"abc\r\n", "abc\r"},
      {"\r\r", "\r\r"},
      {"\n\n", "\r\r"},
  };
  for (const Case& c : cases) {
    // A new link for each row: after "\r\r" a shared one would drop the first line feed of "\n\n".
    TerminalLink fresh{[](std::string_view) {}};
    EXPECT_EQ(fresh.received(c.typed.data(), c.typed.size()), c.characters) << c.typed;
  }
  // A line feed in the next read still belongs to the carriage return.
  EXPECT_EQ(link.received("x\r", 2), "x\r");
  EXPECT_EQ(link.received("\ny", 2), "y");
}

}  // namespace
