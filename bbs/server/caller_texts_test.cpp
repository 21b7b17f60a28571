// Every text the host says to a caller outside the login's dialogue (which
// bbs/login/caller_text_width_test.cpp runs through a login) stands within
// 80 columns with the widest values it can be given: the largest numbers
// the options allow, a 20-character name, a full record, a long text of the
// sysop's. Each is checked as the code page 437 caller gets it and as the
// UTF-8 caller does.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "bbs/control/control_commands.h"
#include "bbs/control/stop_timer.h"
#include "bbs/defence/defence.h"
#include "bbs/game/game_texts.h"
#include "bbs/login/login_texts.h"
#include "bbs/rlogin/rlogin_listener.h"
#include "bbs/server/server_texts.h"
#include "bbs/ssh/ssh_authentication.h"
#include "bbs/terminal/charset.h"
#include "bbs/terminal/idle.h"
#include "bbs/testing/text_width.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kLongestName = "Rodrigo Montecristo.";  // 20 characters
// The widest a serve option lets these be (bbs/cli/serve.cpp).
constexpr int MOST_CHANNELS = 256;
constexpr int MOST_PER_ADDRESS = 100000;
constexpr seconds LONGEST_IDLE_TIME{86400};
constexpr seconds LONGEST_IDLE_WARNING{300};
constexpr seconds LONGEST_STOP_DELAY{3650LL * 86400};  // stop --in's bound

// A sysop's text of many words, wider than any terminal.
std::string longSysopText() {
  std::string text;
  for (int word = 0; word < 40; ++word) text += "palabra" + std::to_string(word) + " ";
  return text + std::string(120, 'x');  // and one word wider than a line
}

struct CallerText {
  std::string what;
  std::string cp437;
};

std::vector<CallerText> everyCallerText() {
  const std::string& name = kLongestName;
  std::vector<CallerText> texts = {
      // The server's.
      {"going down now", std::string(kGoingDownNow)},
      {"idle too long", std::string(kIdleTooLong)},
      {"no name in time", std::string(kNoNameInTime)},
      {"no login in time", std::string(kNoLoginInTime)},
      {"made room", std::string(kMadeRoom)},
      {"no room", std::string(kNoRoom)},
      {"the one line busy", busyText(1)},
      {"every line busy", busyText(MOST_CHANNELS)},
      {"idle warning, the longest lead",
       idleWarningText(warningLead(LONGEST_IDLE_TIME, LONGEST_IDLE_WARNING))},
      {"idle warning in ms",
       idleWarningText(warningLead(seconds(599), LONGEST_IDLE_WARNING))},  // "299500 ms"
      {"kicked", endedBySysopText("")},
      {"kicked with a long reason", endedBySysopText(longSysopText())},
      {"the sysop's say", sysopSaysText(longSysopText())},
      {"going down, the longest stop --in", stopWarningText(LONGEST_STOP_DELAY)},
      {"going down in 23 hours 59 minutes", stopWarningText(seconds(86399))},
      {"a new caller during the longest stop --in", stopRefusalText(LONGEST_STOP_DELAY)},
      {"a new caller, 23 hours 59 minutes before the stop", stopRefusalText(seconds(86399))},
      // The defence's.
      {"per-address limit", perAddressLimitText(MOST_PER_ADDRESS)},
      {"per-address limit of one", perAddressLimitText(1)},
      // The ways in.
      {"rlogin from an address not listed", std::string(RLOGIN_NOT_LISTED)},
      {"SSH banner", std::string(SSH_NEW_CALLER_WORD) + "\r\n"},
      // The login's shared texts, and its goodbyes to a caller the connection named.
      {"no more new players, the longest wait", noMoreNewPlayersText(seconds(3600))},
      {"no more new players, a minute", noMoreNewPlayersText(seconds(1))},
      {"player file unreadable", std::string(kCannotRead)},
      {"logs in by key", knownGoodbyeText(kLogsInByKey)},
      {"name rule", knownGoodbyeText(kNameRule)},
      {"game full", knownGoodbyeText(kGameFull)},
      {"no new players now", knownGoodbyeText(kNoNewPlayersNow)},
      {"on another channel", knownGoodbyeText(onAnotherChannelText(name))},
      {"locked", knownGoodbyeText(lockedText(name))},
      {"awaiting a password", knownGoodbyeText(awaitingPasswordText(name))},
      {"through another BBS", knownGoodbyeText(playsThroughFrontText(name))},
      {"not this way", knownGoodbyeText(notThisWayText(name))},
      {"no such player", knownGoodbyeText(noSuchPlayerText(name))},
      // The game's stand-in.
      {"game title", kGameTitle},
      {"game menu", kGameMenu},
      {"record unreadable", kRecordUnreadable},
      {"record no longer yours", kRecordNoLongerYours},
      {"shop closed", kShopClosed},
      {"shop closed before the stop", shopClosedText(kGoingDownWithinAMinute)},
      {"to the shop", kToTheShop},
      {"back from the shop", kBackFromTheShop},
      {"farewell", kFarewell},
      {"the widest player card",
       playerCardText("\x1b[1;33m" + name + "\x1b[0m", "-2,147,483,648", std::string(26, 'W'),
                      std::to_string(std::numeric_limits<uint16_t>::max()))},
  };
  return texts;
}

TEST(CallerTexts, EveryTextFitsEightyColumnsInBothCharacterSets) {
  const CharsetConverter utf8(Charset::Utf8);
  for (const CallerText& text : everyCallerText()) {
    SCOPED_TRACE(text.what);
    ASSERT_FALSE(text.cp437.empty());
    EXPECT_EQ(linesTooWide(text.cp437, Charset::Cp437), "");
    EXPECT_EQ(linesTooWide(utf8.toCaller(text.cp437), Charset::Utf8), "");
  }
}

// The check itself can fail: the widest values really reach the texts.
TEST(CallerTexts, TheWidestValuesReachTheTexts) {
  EXPECT_NE(busyText(MOST_CHANNELS).find("All 256 lines"), std::string::npos);
  EXPECT_NE(perAddressLimitText(MOST_PER_ADDRESS).find("at most 100000 calls"), std::string::npos);
  EXPECT_NE(perAddressLimitText(1).find("at most 1 call at"), std::string::npos);
  EXPECT_NE(stopWarningText(LONGEST_STOP_DELAY).find("3650 days"), std::string::npos);
  EXPECT_NE(idleWarningText(warningLead(seconds(599), LONGEST_IDLE_WARNING)).find("299500 ms"),
            std::string::npos);
  // Nothing of the sysop's words is lost to the lines.
  std::string said = sysopSaysText(longSysopText());
  EXPECT_NE(said.find("palabra39"), std::string::npos);
  EXPECT_NE(said.find('\n'), std::string::npos);
  EXPECT_NE(linesTooWide("From the sysop: " + longSysopText()), "");
}

}  // namespace
