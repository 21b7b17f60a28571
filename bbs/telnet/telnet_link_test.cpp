#include "bbs/telnet/telnet_link.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

constexpr char IAC = '\xFF', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE';
constexpr char SB = '\xFA', SE = '\xF0';
constexpr char BINARY = '\x00', ECHO = '\x01', SGA = '\x03', TTYPE = '\x18';

std::string command(char verb, char option) { return std::string{IAC, verb, option}; }

class TelnetLinkTest : public ::testing::Test {
 protected:
  TelnetLink link{[this](std::string_view bytes) { wire += bytes; }};
  std::string wire;
};

TEST_F(TelnetLinkTest, OffersEchoGoAheadSuppressionAndBinaryBothWaysAndAsksTheTerminalType) {
  link.start();
  EXPECT_EQ(wire, command(WILL, ECHO) + command(WILL, SGA) + command(WILL, BINARY) +
                      command(DO, BINARY) + command(DO, TTYPE));
  wire.clear();
  link.received((command(DO, BINARY) + command(WILL, BINARY) + command(DO, ECHO)).data(), 9);
  EXPECT_TRUE(link.binaryToCaller());
  EXPECT_TRUE(link.binaryFromCaller());
  EXPECT_EQ(wire, "");  // answers to our own offers need no reply
}

TEST_F(TelnetLinkTest, RefusesWhatItDoesNotOffer) {
  link.received((command(DO, TTYPE) + command(WILL, ECHO)).data(), 6);  // to send its type; echo
  EXPECT_EQ(wire, command(WONT, TTYPE) + command(DONT, ECHO));
}

TEST_F(TelnetLinkTest, LearnsTheFirstTerminalTypeNamedOnceAskedAndCutsItShort) {
  link.start();
  wire.clear();
  std::string bytes = command(WILL, TTYPE);
  link.received(bytes.data(), bytes.size());
  const std::string send = std::string{IAC, SB, TTYPE, '\x01', IAC, SE};
  EXPECT_EQ(wire, send);
  wire.clear();
  link.received(bytes.data(), bytes.size());  // asked once only
  EXPECT_EQ(wire, "");
  auto is = [](const std::string& name) {
    return std::string{IAC, SB, TTYPE, '\x00'} + name + std::string{IAC, SE};
  };
  bytes = is("XTERM-256COLOR") + is("VT100") + "a";
  EXPECT_EQ(link.received(bytes.data(), bytes.size()), "a");
  EXPECT_EQ(link.terminalType(), "XTERM-256COLOR");

  TelnetLink other([](std::string_view) {});
  EXPECT_EQ(other.terminalType(), "");
  other.start();
  bytes = command(WILL, TTYPE) + is(std::string(1000, 'x'));
  other.received(bytes.data(), bytes.size());
  EXPECT_EQ(other.terminalType(), std::string(TERMINAL_TYPE_LIMIT, 'x'));
}

TEST_F(TelnetLinkTest, LineEndsFromTheCallerBecomeOneCarriageReturn) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ab\r\n", "ab\r"},
      {"ab\r\0"s, "ab\r"},
      {"ab\rc", "ab\rc"},
      {"ab\n", "ab\r"},            // a raw client's line feed
      {"\r\r\n", "\r\r"},
      {"x\xFF\xFFy"s, "x\xFFy"s},  // a doubled IAC is one 255
      {"\x82\xDB\x7F"s, "\x82\xDB\x7F"s},
  };
  for (const Case& c : cases) {
    TelnetLink fresh([](std::string_view) {});
    EXPECT_EQ(fresh.received(c.in.data(), c.in.size()), c.out) << c.in;
  }
}

TEST_F(TelnetLinkTest, CarriageReturnAndLineFeedSplitAcrossReadsAreOne) {
  EXPECT_EQ(link.received("a\r", 2), "a\r");
  EXPECT_EQ(link.received("\nb", 2), "b");
  EXPECT_EQ(link.received("\r", 1), "\r");
  EXPECT_EQ(link.received("\0c", 2), "c");
}

TEST_F(TelnetLinkTest, CommandsAreTakenOutOfTheData) {
  std::string in = "he"s + IAC + '\xF1' + "l" + IAC + '\xFA' + '\x1F' + "\x00\x50"s + IAC +
                   '\xF0' + "lo";  // NOP, and a window size sub-negotiation
  EXPECT_EQ(link.received(in.data(), in.size()), "hello");
}

TEST_F(TelnetLinkTest, OutputDoublesIacAndSendsLineFeedAsCarriageReturnLineFeed) {
  link.received((command(DO, BINARY)).data(), 3);
  wire.clear();
  link.send("a\xFF" "b\nc\r\nd\r");
  link.send("e");
  EXPECT_EQ(wire, "a\xFF\xFF" "b\r\nc\r\nd\re"s);
}

TEST_F(TelnetLinkTest, OutsideBinaryModeALoneCarriageReturnIsFollowedByNul) {
  link.send("a\rb\r");
  link.send("\nc");
  EXPECT_EQ(wire, "a\r\0b\r\nc"s);
}

}  // namespace
