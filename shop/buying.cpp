// Buying: a typed weapon number (line mode), then a yes/no question
// (keystroke mode). Only the channel's working copy changes; the main menu
// writes it back when the player leaves.
#include "shop/buying.h"

#include <cstdio>

#include "frame/channel_state.h"
#include "frame/keystroke.h"
#include "gamelink/player.h"
#include "host/host.h"
#include "shop/catalogue.h"
#include "shop/menu.h"

namespace {

constexpr int FIRST_ROW = 1;
constexpr int LAST_ROW = WEAPON_ROWS - 1;

constexpr const char* TOO_STRONG_TEXT =
    "\n  Sorry, amigo, you are too strong already to carry that weapon.\n";

bool choiceIsRow(int16_t choice) { return choice >= FIRST_ROW && choice <= LAST_ROW; }

void showOffer(const WeaponEntry& entry) { hostMessage(15, entry.name, amountText(entry.price)); }

void buy(const WeaponEntry& entry, int16_t choice) {
  PlayerRecord& record = players[hostChannel];
  int32_t gold = playerGold(record);
  if (gold < entry.price) {
    hostMessage(20);
    hostUser->subState = SUB_MENU;
    return;
  }
  int32_t strength = static_cast<int32_t>(playerStrength(record)) + entry.strength;
  if (strength > PLAYER_STRENGTH_LIMIT) {
    hostText(TOO_STRONG_TEXT);
    showMenu();
    hostUser->subState = SUB_MENU;
    return;
  }
  hostMessage(18);
  setPlayerGold(record, gold - entry.price);
  setPlayerStrength(record, static_cast<uint16_t>(strength));
  setPlayerWeaponName(record, entry.name, static_cast<uint8_t>(entry.nameLength & 0xFF));
  // The shop's row number stands in for the game's weapon number.
  setPlayerWeaponNumber(record, static_cast<uint16_t>(choice));
  showMenu();
  hostUser->subState = SUB_MENU;
}

}  // namespace

void buyChoice() {
  if (hostWordCount == 1 && parseChoice()) {
    visits[hostChannel].pending = 1;
    hostUser->subState = SUB_BUY_CONFIRM;
  } else {
    // Formatted only: the re-dispatched main menu shows it.
    showMenu();
    hostUser->subState = SUB_MENU;
  }
  redispatch();
}

int parseChoice() {
  if (hostWordCount < 1 || hostWords == nullptr || hostWords[0] == nullptr) return 0;
  VisitRecord& visit = visits[hostChannel];
  int result = 0;
  for (int row = FIRST_ROW; row <= LAST_ROW; ++row) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", row);
    if (hostSameText(hostWords[0], digits)) {
      visit.choice = static_cast<int16_t>(row);
      result = 1;
    }
  }
  if (result == 1 && playerWeaponNumber(players[hostChannel]) != 0) {
    result = 0;
    hostMessage(19);
    hostSend(hostChannel);
  }
  return result;
}

int buyConfirm() {
  VisitRecord& visit = visits[hostChannel];
  if (!choiceIsRow(visit.choice)) {
    // Only an accepted number leads here; anything else has no offer to show.
    showMenu();
    hostUser->subState = SUB_MENU;
    clearKeySlot();
    hostSend(hostChannel);
    return 1;
  }
  const WeaponEntry& entry = shopCatalogue[visit.choice];
  switch (keySlots[hostChannel]) {
    case 0:
      if (visit.pending == 1) {
        showOffer(entry);
        visit.pending = 0;
      }
      hostMessage(16);
      break;
    case '\r':
    case 'n':
      hostMessage(17);
      showMenu();
      hostUser->subState = SUB_MENU;
      break;
    case '?':
      showOffer(entry);
      hostMessage(16);
      break;
    case 'y':
      buy(entry, visit.choice);
      break;
    default:
      hostMessage(6);
      hostMessage(16);
      break;
  }
  clearKeySlot();
  hostSend(hostChannel);
  return 1;
}
