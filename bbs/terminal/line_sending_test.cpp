/*
 * Checks when a caller counts as sending whole lines, by feeding a LineSending its evidence
 * through negotiated, terminalTypeIs and read, then asking for lines and, in most cases, reason.
 * The table rows start from a fresh object, because what was learnt stays in it and the order of
 * the calls decides the verdict.
 */
#include "bbs/terminal/line_sending.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LineSending, NegotiationTellsAndFollowsChangesOfMind) {
  struct Case {
    NegotiatedSending sending;
    bool secondOver;
    bool lines;
    std::string reason;
  };
  const Case cases[] = {
      {NegotiatedSending::NotNegotiated, true, false, ""},
      {NegotiatedSending::Characters, true, false, ""},
      {NegotiatedSending::Unanswered, false, false, ""},  // it may yet agree
      {NegotiatedSending::Unanswered, true, true,
       "not agreed to character-at-a-time within the second: words"},
      {NegotiatedSending::Lines, false, true, "negotiated: words"},
  };
  for (const Case& c : cases) {
    LineSending sending;
    sending.negotiated(c.sending, "words", c.secondOver);
    EXPECT_EQ(sending.lines(), c.lines) << static_cast<int>(c.sending) << c.secondOver;
    EXPECT_EQ(sending.reason(), c.reason);
  }
  // One object takes both answers, with the second over in both calls, so only the newer
  // negotiation can turn the verdict back to characters.
  LineSending changing;
  changing.negotiated(NegotiatedSending::Lines, "DONT SGA", true);
  changing.negotiated(NegotiatedSending::Characters, "DO SGA", true);
  EXPECT_FALSE(changing.lines());
}

TEST(LineSending, AMudClientIsKnownByItsTerminalType) {
  LineSending sending;
  // An ordinary type goes first, so the later verdict is seen to come from the MUD client's name.
  sending.terminalTypeIs("XTERM");
  EXPECT_FALSE(sending.lines());
  sending.terminalTypeIs("TINTIN++");
  EXPECT_TRUE(sending.lines());
  EXPECT_EQ(sending.reason(), "terminal type TINTIN++");
}

TEST(LineSending, KeysWithTheirLineEndsTwiceInARowTell) {
  struct Case {
    std::vector<std::string> reads;
    bool lines;
  };
  // A string is one read, so where a row is split matters: "v\r", "b\r" is two keys with their
  // line ends, while "v", "\r" is a key that came alone and rules the verdict out for the reads
  // after it.
  const Case cases[] = {
      {{"v\r", "b\r"}, true},
      {{"Ana\r", "secret\r", "v\r", "\r", "b\r"}, true},  // longer and empty lines between
      {{"v\r"}, false},
      {{"v", "\r", "b\r", "q\r"}, false},  // a key once came alone: typed as it goes
      {{"v\r", "b\r", "q"}, false},        // and from then on
      {{"v\r", "b\r", "q", "v\r", "b\r"}, false},
      {{"\x1B[4;1R\x1B[4;2R", "v\r", "b\r"}, true},  // the probe's answers tell nothing
  };
  for (const Case& c : cases) {
    LineSending sending;
    for (const std::string& read : c.reads) sending.read(read);
    EXPECT_EQ(sending.lines(), c.lines) << c.reads.size() << " reads, first " << c.reads[0];
  }
  LineSending sending;
  sending.read("v\r");
  sending.read("b\r");
  EXPECT_EQ(sending.reason(), "its keys come with their line ends");
}

}  // namespace
