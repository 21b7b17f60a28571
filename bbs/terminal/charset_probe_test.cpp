/*
 * Feeds the probe made-up terminal answers and checks both what it concludes and what it hands
 * back as typed. No terminal or waiting is involved: the clock gives the probe only its deadline.
 */
#include "bbs/terminal/charset_probe.h"

#include <gtest/gtest.h>

namespace {

using Clock = CharsetProbe::Clock;

TEST(CharsetProbe, AsksTwiceAroundOneTwoByteCharacterAndErasesIt) {
  EXPECT_EQ(CharsetProbe::question(), "\x1B[6n\xC3\xA9\x1B[6n\r\x1B[K");
}

TEST(CharsetProbe, TheColumnsMovedTellTheSet) {
  struct Case {
    std::string answers;
    std::optional<Charset> found;
  };
  const Case cases[] = {
      {"\x1B[5;1R\x1B[5;2R", Charset::Utf8},
      {"\x1B[5;1R\x1B[5;3R", Charset::Cp437},
      {"\x1B[24;79R\x1B[24;81R", Charset::Cp437},
      {"\x1B[5;1R\x1B[5;1R", std::nullopt},   // drew nothing
      {"\x1B[5;1R\x1B[5;5R", std::nullopt},   // something else
      {"\x1B[5;80R\x1B[6;1R", std::nullopt},  // wrapped: cannot tell
  };
  for (const Case& c : cases) {
    CharsetProbe probe(Clock::now());
    // An empty result shows that both answers were taken out whole.
    EXPECT_EQ(probe.take(c.answers), "");
    EXPECT_TRUE(probe.answered());
    EXPECT_EQ(probe.finding(), c.found) << c.answers.substr(1);
  }
}

TEST(CharsetProbe, KeysTypedMeanwhileAreKeptInOrderAndAnswersTakenOutWhereverSplit) {
  const std::string wire = "Jo\x1B[3;1Rs\x1B[A\x1B[3;2R\xC3\xA9\r";
  // Fed one byte at a time, the answers are split at every point.
  CharsetProbe probe(Clock::now());
  std::string typed;
  // After "\x1B[" the arrow key looks like an answer until its "A" arrives; then all three bytes
  // must come back, in their place between "s" and the second answer.
  for (char c : wire) typed += probe.take(std::string(1, c));
  typed += probe.release();
  EXPECT_EQ(typed, "Jos\x1B[A\xC3\xA9\r");  // an arrow key is a key
  EXPECT_EQ(probe.finding(), Charset::Utf8);
  // Once both answers are in, everything is typed, answer-like or not.
  EXPECT_EQ(probe.take("\x1B[3;2R"), "\x1B[3;2R");
}

TEST(CharsetProbe, WhatOnlyLooksLikeAnAnswerIsHandedBack) {
  // In turn: no row, no column part, an empty column, five digits, no bracket, a second ESC, and
  // no ESC at all.
  const std::string notAnswers[] = {"\x1B[R", "\x1B[5R", "\x1B[5;R", "\x1B[12345;1R", "\x1B" "x",
                                    "\x1B\x1B[", "[5;1R"};
  for (const std::string& bytes : notAnswers) {
    CharsetProbe probe(Clock::now());
    std::string typed = probe.take(bytes);
    // Only "\x1B\x1B[" still has something held here, its last two bytes; the others were handed
    // back by take().
    typed += probe.release();
    EXPECT_EQ(typed, bytes) << bytes.substr(1);
    EXPECT_FALSE(probe.answered());
  }
}

TEST(CharsetProbe, OneAnswerAloneFindsNothingAndTheDeadlineIsTheWait) {
  auto sent = Clock::now();
  CharsetProbe probe(sent, std::chrono::milliseconds(250));
  EXPECT_EQ(probe.deadline(), sent + std::chrono::milliseconds(250));
  EXPECT_EQ(CharsetProbe(sent).deadline(), sent + CHARSET_PROBE_TIME);
  probe.take("\x1B[1;1R");
  EXPECT_FALSE(probe.answered());
  EXPECT_EQ(probe.finding(), std::nullopt);
}

}  // namespace
