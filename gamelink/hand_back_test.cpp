#include "gamelink/hand_back.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/channel_state.h"
#include "gamelink/link_test_bench.h"

namespace {

using linkbench::gameState;
using linkbench::linkState;

const std::string MISSING_TEXT = "\n  Error:  IGMLIST.DAT file is missing.  Why?!\n\n";
// The key goes in as stored, line feed included.
const std::string NOT_FOUND_TEXT =
    "\n  Small error.  Couldn't find info about QVURN\n in the IGMLIST.DAT file.  Nice.\n\n";

class HandBack : public linkbench::LinkBench {
 protected:
  void SetUp() override {
    LinkBench::SetUp();
    host->user(CHANNEL).subState = SUB_MENU;
  }
  int16_t handBack(const char* key = "QVURN\n") {
    int16_t result = -1;
    sentText = runInCall([&] { result = returnToGame(key); });
    return result;
  }
  static std::string number(int16_t state) { return std::to_string(state); }
  // The game's entry, at the game's state number.
  static std::string gameEntry(const std::string& lineEnd = "\n") {
    return "QVURN" + lineEnd + number(gameState) + lineEnd + "`2Q-VURN" + lineEnd;
  }
  void expectHandedToTheGame(const std::string& what) {
    EXPECT_EQ(sentText, "") << what;
    EXPECT_EQ(host->user(CHANNEL).subState, SUB_RETURNED) << what;
    EXPECT_EQ(host->user(CHANNEL).moduleState, gameState) << what;
    // Exactly one event, and the game got it with the hand-back value.
    ASSERT_EQ(recorder.callsOf("GAME"), 1) << what;
    for (const CallSeen& call : recorder.calls) {
      if (call.module == "GAME") {
        EXPECT_EQ(call.channel, CHANNEL) << what;
        EXPECT_EQ(call.subState, SUB_RETURNED) << what;
      }
    }
    EXPECT_EQ(recorder.callsOf("LINK"), 1) << what;
  }
  void expectChannelUntouched(const std::string& what) {
    EXPECT_EQ(host->user(CHANNEL).subState, SUB_MENU) << what;
    EXPECT_EQ(host->user(CHANNEL).moduleState, linkState) << what;
    EXPECT_EQ(recorder.callsOf("GAME"), 0) << what;
    EXPECT_EQ(recorder.callsOf("LINK"), 1) << what;
  }

  std::string sentText;
};

TEST_F(HandBack, FindsTheGamesFirstEntry) {
  const std::string other = "OTHER\n9\nAnother game\n";
  const std::string decoy = "QVURN\n" + number(linkState) + "\nDecoy\n";
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"only entry", gameEntry()},
      {"first of two under the key", other + gameEntry() + decoy},
      {"written with carriage returns",
       "OTHER\r\n9\r\nAnother\r\n" + gameEntry("\r\n") + decoy},
      {"a title of 498 characters is one line",
       "OTHER\n9\n" + std::string(498, 't') + "\n" + gameEntry() + decoy},
      // Its first 499 characters are one read, the rest the next key line.
      {"a longer title is several lines",
       "OTHER\n9\n" + std::string(499, 't') + gameEntry() + decoy},
      {"state number with blanks", "QVURN\n  " + number(gameState) + " \t\nTitle\n" + decoy},
      {"state-number line of 499 characters",
       "QVURN\n" + std::string(499 - number(gameState).size(), ' ') + number(gameState) +
           "\nTitle\n" + decoy},
      {"lone carriage returns at the end", "QVURN\n" + number(gameState) + "\r\r\r\n" + decoy},
      {"last line without its line end", "OTHER\n9\nT\nQVURN\n" + number(gameState)},
  };
  for (const Case& c : cases) {
    fake.put("IGMLIST.DAT", c.file);
    EXPECT_EQ(handBack(), 1) << c.what;
    expectHandedToTheGame(c.what);
    host->user(CHANNEL).subState = SUB_MENU;
  }
}

TEST_F(HandBack, MissingListLeavesTheChannel) {
  EXPECT_EQ(handBack(), 0);
  EXPECT_EQ(sentText, MISSING_TEXT);
  expectChannelUntouched("no IGMLIST.DAT");
}

TEST_F(HandBack, NoUsableEntryIsASmallError) {
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"unknown key", "OTHER\n9\nAnother game\n"},
      {"key without its line end", "OTHER\n9\nT\nQVURN"},
      {"no state-number line", "OTHER\n9\nT\nQVURN\n"},
      {"empty state-number line", "QVURN\n\nT\n"},
      {"letters", "QVURN\nabc\nT\n"},
      {"negative", "QVURN\n-1\nT\n"},
      {"too large", "QVURN\n32768\nT\n"},
      {"trailing rubbish", "QVURN\n12abc\nT\n"},
      {"two numbers", "QVURN\n1 2\nT\n"},
      // The first read ends inside the digits: "1234" of "12345".
      {"number past the read limit", "QVURN\n" + std::string(495, ' ') + "12345\nT\n"},
      {"key split by the read limit", "OTHER\n9\n" + std::string(495, 't') + gameEntry()},
  };
  for (const Case& c : cases) {
    fake.put("IGMLIST.DAT", c.file);
    EXPECT_EQ(handBack(), 0) << c.what;
    EXPECT_EQ(sentText, NOT_FOUND_TEXT) << c.what;
    expectChannelUntouched(c.what);
  }
}

// A hand-off whose key names the shop's own entry ("GUNMO") must not hand
// the player to the shop itself, where no handler would ever answer again.
TEST_F(HandBack, TheShopsOwnEntryIsNoGame) {
  const int16_t running = stateNumber;
  stateNumber = linkState;
  fake.put("IGMLIST.DAT", gameEntry() + "GUNMO\n" + number(linkState) + "\nShop\n");
  EXPECT_EQ(handBack("GUNMO\n"), 0);
  EXPECT_EQ(sentText,
            "\n  Small error.  Couldn't find info about GUNMO\n in the IGMLIST.DAT file.  Nice.\n\n");
  expectChannelUntouched("the shop's own entry");
  stateNumber = running;
}

// A channel that never had a visit holds an empty key; it finds no game,
// not even a line that a zero byte makes look empty.
TEST_F(HandBack, EmptyKeyFindsNoGame) {
  fake.put("IGMLIST.DAT", std::string("\0\n", 2) + number(gameState) + "\nT\n");
  EXPECT_EQ(handBack(""), 0);
  EXPECT_EQ(sentText,
            "\n  Small error.  Couldn't find info about  in the IGMLIST.DAT file.  Nice.\n\n");
  expectChannelUntouched("empty key");
}

}  // namespace
