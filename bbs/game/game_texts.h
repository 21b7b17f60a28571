// What the game's stand-in says to a player: its menu, the player's card
// and the ends of a visit. Code page 437, for hostText (no "%" in them);
// each line within 80 columns with the widest record
// (bbs/server/caller_texts_test.cpp).
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kGameTitle = "\n\x1b[1;32m  Q-VURN\x1b[0m (stand-in)\n";
inline constexpr const char* kGameMenu =
    "\n  (V)isit the Cuban Gunmonger\n  (Q)uit to the BBS (ends the call)\n  Your choice: ";
inline constexpr const char* kRecordUnreadable = "\n  Your player record cannot be read.\n";
inline constexpr const char* kRecordNoLongerYours =
    "\n  Your player record changed in the game: it is no longer yours to play.\n"
    "  Back to the BBS.\n";
inline constexpr const char* kShopClosed = "\n  The Cuban Gunmonger is closed.\n";
// The shop takes no visit now, and why.
inline std::string shopClosedText(std::string_view why) {
  return "\n  The Cuban Gunmonger is closed: " + std::string(why) + ".\n";
}
inline constexpr const char* kToTheShop = "\n  You walk over to the Cuban Gunmonger...\n";
// The shop's last colour (bold white) is not the game's.
inline constexpr const char* kBackFromTheShop = "\x1b[0m\n  Back from the Cuban Gunmonger.\n";
inline constexpr const char* kFarewell = "\n  Farewell from Q-VURN.\n";

// The player's name (its colours as ANSI), gold, weapon and strength.
inline std::string playerCardText(std::string_view nameAnsi, std::string_view gold,
                                  std::string_view weapon, std::string_view strength) {
  return "\n  " + std::string(nameAnsi) + "\x1b[0m\n  Gold:     " + std::string(gold) +
         "\n  Weapon:   " + std::string(weapon) + "\n  Strength: " + std::string(strength) + "\n";
}
