// The login's texts fit an 80-column terminal with the widest things put
// in them: a 60-character BBS name, a 20-character player's name, and the
// greeting of either character set. Code page 437 bytes are one column
// each in both sets (the UTF-8 caller gets each as one character).
#include "bbs/testing/login_test_bench.h"
#include "bbs/testing/text_width.h"

namespace {

const std::string kLongestName = "Rodrigo Montecristo.";  // 20 characters

class WidestBench : public LoginBench {
 public:
  static LoginSettings settingsOf(bool recorded) {
    LoginSettings settings;
    settings.bbsName = std::string(60, 'B');  // the longest --bbs-name
    settings.recorded = recorded;
    return settings;
  }
  WidestBench(Charset charset, bool recorded)
      : LoginBench(settingsOf(recorded)), charset_(charset) {}
  Charset charsetOf(int) override { return charset_; }
  bool charsetSwitchable(int) override { return true; }

 private:
  Charset charset_;
};

TEST(CallerTextWidth, WidestLineCountsColumnsNotBytesOfSequences) {
  EXPECT_EQ(widestLine("ab\r\nabcd\n"), 4u);
  EXPECT_EQ(widestLine("\x1b[1;33mabc\x1b[0m"), 3u);
  EXPECT_EQ(widestLine("\xB0\xB1\xB2\xDB"), 4u);
  EXPECT_EQ(widestLine("\xE2\x96\x91\xE2\x96\x92", Charset::Utf8), 2u);  // two blocks
  EXPECT_NE(linesTooWide(std::string(81, 'x')), "");
  EXPECT_EQ(linesTooWide(std::string(80, 'x')), "");
}

TEST(CallerTextWidth, TheGreetingAndTheNamesTextsFitEightyColumns) {
  for (Charset charset : {Charset::Cp437, Charset::Utf8}) {
    for (bool recorded : {false, true}) {
      SCOPED_TRACE(std::string(charset == Charset::Utf8 ? "utf8" : "cp437") +
                   (recorded ? ", recorded" : ""));
      WidestBench bench(charset, recorded);
      bench.call(0);
      const std::string greeting = bench.said[0];
      EXPECT_NE(greeting.find(std::string(60, 'B')), std::string::npos) << greeting;
      EXPECT_EQ(linesTooWide(greeting), "");
      // A new name, then (as another caller) a name taken on another channel.
      EXPECT_EQ(linesTooWide(bench.type(kLongestName, 0)), "");
      EXPECT_EQ(linesTooWide(bench.type("", 0)), "");  // Enter alone: another name
    }
  }
}

TEST(CallerTextWidth, TheRefusalsOfALongNameFitEightyColumns) {
  struct Case {
    const char* what;
    std::string users;  // USERS.TXT
    bool player;        // a record in the game's file
    int madeFromAddress;  // new players made from the caller's address this hour
  };
  const std::string name = kLongestName;
  const Case cases[] = {
      {"locked", name + "\t\tlocked\n", true, 0},
      {"awaiting the sysop's password", name + "\t\tawaiting-password\n", false, 0},
      {"made through a front", name + "\t\tfront=192.0.2.9\n", true, 0},
      {"no more new players", "", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginBench bench;
    if (!c.users.empty()) writeFile(bench.usersPath(), c.users);
    if (c.player) bench.addPlayer(name);
    for (int made = 0; made < c.madeFromAddress; ++made) bench.defence.newPlayerMade("192.0.2.1");
    bench.call(0);
    std::string answer = bench.type(name, 0);
    EXPECT_NE(answer.find("Your name: "), std::string::npos) << answer;  // asked again
    EXPECT_EQ(linesTooWide(answer), "") << answer;
  }
}

}  // namespace
