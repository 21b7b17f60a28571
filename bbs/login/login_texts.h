// What the login's files (login.cpp, login_password.cpp, login_known.cpp, login_damage.cpp)
// share: the texts more than one of them says, and the wipe of a password
// (common/wipe_text.h). Each text stands within 80 columns with a
// 20-character name (bbs/server/caller_texts_test.cpp holds it to that).
// Only they and that test include it; the login's interface is bbs/login/login.h.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "common/plural.h"
#include "common/wipe_text.h"

// The new-player limit, with the wait until its hour has room again
// (Defence::newPlayerWait), in whole minutes rounded up: a caller who waits
// as long finds room.
inline std::string noMoreNewPlayersText(std::chrono::seconds wait) {
  const long long minutes = std::max<long long>(1, (wait.count() + 59) / 60);
  return "\nNo more new players can be made from your address just now.\n"
         "Please try again in " + counted(minutes, "minute", "minutes") + ".\n";
}

inline constexpr std::string_view kPasswordPrompt = "Password: ";
inline constexpr std::string_view kLogsInByKey = "This player logs in with an SSH key.";
inline constexpr std::string_view kNewPasswordPrompt = "Choose a password: ";
inline constexpr std::string_view kCannotRead =
    "\nThe game's player file cannot be read just now. Please call again later.\n";
inline constexpr std::string_view kNameRule = "A name is 1 to 20 letters, digits, blanks or signs.";
inline constexpr std::string_view kGameFull = "The game is full: it takes no new players.";
inline constexpr std::string_view kNoNewPlayersNow = "New players cannot be made just now.";

// Why a name is refused, without the line's ends: the login asks for
// another name after it, a caller the connection named (login_known.cpp)
// is told goodbye.
inline std::string onAnotherChannelText(const std::string& name) {
  return name + " is on another channel already.";
}
inline std::string lockedText(const std::string& name) { return name + " is locked by the sysop."; }
inline std::string awaitingPasswordText(const std::string& name) {
  return "The sysop must set a password for " + name + " first.";
}
inline std::string playsThroughFrontText(const std::string& name) {
  return name + " plays through another BBS.";
}
inline std::string notThisWayText(const std::string& name) { return name + " cannot come in this way."; }
inline std::string noSuchPlayerText(const std::string& name) {
  return "No player is called " + name + " here.";
}
// The last words to a caller the connection named.
inline std::string knownGoodbyeText(std::string_view why) {
  // Built by appending: GCC 12 at -O3 takes "\n" + a temporary for an
  // overlapping copy (a false -Wrestrict).
  std::string text = "\n";
  text.append(why);
  text += " Goodbye.\n";
  return text;
}
