/*
 * Runs CallerCharset through its call order: begin(), typing mixed with probe answers, decide(),
 * then more typing and switches. Time is only passed in, so no test waits for a deadline. The
 * probe's answers are written out as terminal cursor reports, and the greeting and the log's
 * reason names are compared word for word.
 */
#include "bbs/terminal/caller_charset.h"

#include <gtest/gtest.h>

namespace {

using Clock = CallerCharset::Clock;

// Joins the converted characters into one string. It is empty while the set is undecided, since
// take() then stores the characters and does not call back.
std::string taken(CallerCharset& charset, std::string_view characters) {
  std::string host;
  charset.take(characters, [&host](const TypedCharacter& typed) { host += typed.cp437; });
  return host;
}

TEST(CallerCharset, ASetForcedBySysopOrListenerIsKnownAtOnce) {
  CallerCharset charset;
  EXPECT_EQ(charset.begin({Charset::Utf8}, std::nullopt, Clock::now()), "");
  EXPECT_TRUE(charset.decided());
  EXPECT_EQ(charset.charset(), Charset::Utf8);
  EXPECT_EQ(charset.reason(), CharsetReason::Forced);
  EXPECT_TRUE(charset.switchable());
  // The two UTF-8 bytes of the accented letter reach the host as the single code page 437 byte
  // 0x82.
  EXPECT_EQ(taken(charset, "Jos\xC3\xA9"), "Jos\x82");

  // The browser's: UTF-8 whatever the sysop set, and no switch.
  CallerCharset web;
  EXPECT_EQ(web.begin({Charset::Cp437}, Charset::Utf8, Clock::now()), "");
  EXPECT_EQ(web.charset(), Charset::Utf8);
  EXPECT_FALSE(web.switchable());
  // Has no effect, because the listener forced the set.
  web.switchOver();
  EXPECT_EQ(web.charset(), Charset::Utf8);
}

TEST(CallerCharset, TheProbeWinsThenTheTerminalTypeThenTheFallback) {
  struct Case {
    std::string answers;
    std::string terminalType;
    Charset fallback;
    Charset charset;
    CharsetReason reason;
  };
  // The column in the second report decides: 3 gives code page 437 and 2 gives UTF-8, even against
  // the terminal type or the fallback. A single report is no finding, so the "syncterm" case is
  // settled by its type.
  const Case cases[] = {
      {"\x1B[1;1R\x1B[1;3R", "xterm-256color", Charset::Utf8, Charset::Cp437,
       CharsetReason::Probe},
      {"\x1B[1;1R\x1B[1;2R", "ansi", Charset::Cp437, Charset::Utf8, CharsetReason::Probe},
      {"", "XTERM", Charset::Cp437, Charset::Utf8, CharsetReason::TerminalType},
      {"\x1B[1;1R", "syncterm", Charset::Utf8, Charset::Cp437, CharsetReason::TerminalType},
      {"", "vt100", Charset::Utf8, Charset::Utf8, CharsetReason::Fallback},
      {"", "", Charset::Cp437, Charset::Cp437, CharsetReason::Fallback},
  };
  for (const Case& c : cases) {
    CallerCharset charset;
    CharsetPolicy policy{std::nullopt, c.fallback};
    EXPECT_EQ(charset.begin(policy, std::nullopt, Clock::now()), CharsetProbe::question());
    EXPECT_FALSE(charset.decided());
    EXPECT_EQ(taken(charset, "Ana" + c.answers + "\r"), "");  // kept until decided
    // One report is 6 bytes and two are 12, so more than 8 means that both came.
    EXPECT_EQ(charset.answered(), c.answers.size() > 8);
    // The reports are cut out of the middle, and the typing around them comes back in order.
    EXPECT_EQ(charset.decide(c.terminalType), "Ana\r");
    EXPECT_EQ(charset.charset(), c.charset) << c.terminalType;
    EXPECT_EQ(charset.reason(), c.reason) << c.terminalType;
  }
}

TEST(CallerCharset, ALateAnswerIsSwallowedAndSwitchingGoesBothWays) {
  CallerCharset charset;
  auto now = Clock::now();
  charset.begin({}, std::nullopt, now);
  EXPECT_EQ(charset.deadline(), now + CHARSET_PROBE_TIME);
  // Decided with no answer and no type, so the fallback applies and the probe stays to catch late
  // reports.
  charset.decide("");
  EXPECT_EQ(charset.charset(), Charset::Cp437);
  // Both reports vanish. The two bytes between them pass unchanged, as two characters, because the
  // set is code page 437 here; after the switch below the same bytes become 0x82.
  EXPECT_EQ(taken(charset, "\x1B[1;1R\xC3\xA9\x1B[1;3R"), "\xC3\xA9");
  EXPECT_EQ(taken(charset, "\x1B[1;3R"), "\x1B[1;3R");  // two answers came: the rest is typing
  // After the decision an Escape key is not held for the next packet.
  EXPECT_EQ(taken(charset, "\x1B"), "\x1B");
  charset.switchOver();
  EXPECT_EQ(charset.charset(), Charset::Utf8);
  EXPECT_EQ(charset.reason(), CharsetReason::Switched);
  EXPECT_EQ(taken(charset, "\xC3\xA9"), "\x82");
  // Output follows the switch too: the full block 0xDB goes out as three UTF-8 bytes, and as
  // itself again after switching back.
  EXPECT_EQ(charset.toCaller("\xDB"), "\xE2\x96\x88");
  charset.switchOver();
  EXPECT_EQ(charset.toCaller("\xDB"), "\xDB");
}

TEST(CallerCharset, TheGreetingSaysTheSetAndHowToSwitch) {
  EXPECT_EQ(charsetGreetingLine(Charset::Utf8, true),
            "Characters: UTF-8 \xB0\xB1\xB2\xDB\nIf those are not four blocks, type * as your "
            "name for code page 437.\n");
  EXPECT_EQ(charsetGreetingLine(Charset::Cp437, true),
            "Characters: code page 437 \xB0\xB1\xB2\xDB\nIf those are not four blocks, type * as "
            "your name for UTF-8.\n");
  // A caller who cannot switch gets neither the blocks nor the hint.
  EXPECT_EQ(charsetGreetingLine(Charset::Utf8, false), "Characters: UTF-8\n");
}

TEST(CallerCharset, ReasonsAsTheLogNamesThem) {
  EXPECT_EQ(charsetReasonName(CharsetReason::Probe), "probe");
  EXPECT_EQ(charsetReasonName(CharsetReason::TerminalType), "terminal type");
  EXPECT_EQ(charsetReasonName(CharsetReason::Fallback), "fallback");
  EXPECT_EQ(charsetReasonName(CharsetReason::Forced), "forced");
  EXPECT_EQ(charsetReasonName(CharsetReason::Switched), "switched");
}

}  // namespace
