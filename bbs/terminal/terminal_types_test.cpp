/*
 * Holds the terminal type tables to their matching rules: which names match whole, which by their
 * start and which by a mark anywhere inside, all without regard to ASCII case. The functions keep
 * no state, so the rows are independent and their order does not matter.
 */
#include "bbs/terminal/terminal_types.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalTypes, OneTableDecidesEachName) {
  struct Case {
    const char* type;
    std::optional<Charset> charset;
  };
  // The near misses matter as much as the hits: "ansi2" and "alacritty-direct" show that those
  // names match whole, "my-xterm" that a family counts only at the start, and "VT100-UTF-8" that a
  // mark counts anywhere.
  const Case cases[] = {
      {"ansi", Charset::Cp437},          {"ANSI", Charset::Cp437},
      {"ansi-bbs", Charset::Cp437},      {"PCANSI", Charset::Cp437},
      {"ibmpc", Charset::Cp437},         {"SyncTERM", Charset::Cp437},
      {"cterm", Charset::Cp437},         {"netrunner", Charset::Cp437},
      {"XTERM-256COLOR", Charset::Utf8}, {"xterm", Charset::Utf8},
      {"rxvt-unicode", Charset::Utf8},   {"screen.xterm-256color", Charset::Utf8},
      {"tmux-256color", Charset::Utf8},  {"alacritty", Charset::Utf8},
      {"xterm-kitty", Charset::Utf8},    {"kitty", Charset::Utf8},
      {"foot-extra", Charset::Utf8},     {"ansi-utf8", Charset::Utf8},
      {"VT100-UTF-8", Charset::Utf8},    {"vt100", std::nullopt},
      {"linux", std::nullopt},           {"", std::nullopt},
      {"ansi2", std::nullopt},           {"alacritty-direct", std::nullopt},
      {"my-xterm", std::nullopt},        {"dumb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(charsetOfTerminalType(c.type), c.charset) << c.type;
}

TEST(TerminalTypes, MudClientsAreKnownToSendWholeLines) {
  for (const char* type : {"TINTIN++", "tintin++", "Mudlet", "MUSHCLIENT", "zmud", "CMUD"}) {
    EXPECT_TRUE(sendsWholeLines(type)) << type;
  }
  // "tintin" and "tintin++x" are one step short of and past a listed name, so a match by prefix in
  // either direction would fail here.
  for (const char* type : {"", "XTERM-256COLOR", "ANSI", "tintin", "tintin++x", "vt100"}) {
    EXPECT_FALSE(sendsWholeLines(type)) << type;
  }
}

TEST(TerminalTypes, TermNamesAreLowerCase) {
  EXPECT_EQ(termName("XTERM-256COLOR"), "xterm-256color");
  EXPECT_EQ(termName("ANSI-BBS"), "ansi-bbs");
  EXPECT_EQ(termName("tmux-256color"), "tmux-256color");
  EXPECT_EQ(termName("\xC9T\x01"), "\xC9t\x01");  // only ASCII letters change
  EXPECT_EQ(termName(""), "");
}

}  // namespace
