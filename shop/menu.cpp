// The front of the shop: the entry after the game hands a player over, and
// the main menu. Neither keeps state of its own: the channel's sub-state,
// key slot, visit record and working copy say everything.
#include "shop/menu.h"

#include <cstdio>

#include "frame/channel_state.h"
#include "frame/keystroke.h"
#include "gamelink/hand_back.h"
#include "gamelink/handoff.h"
#include "gamelink/player.h"
#include "host/host.h"
#include "shop/selling.h"
#include "text/amount.h"
#include "text/colours.h"

namespace {

constexpr int ADMIT_OPTION = 1;

constexpr const char* SAVE_FAILED_TEXT =
    "\n  Error:  Could not write your player record back to the game.\n"
    "  What you bought or sold here may not have been saved.\n\n";

constexpr const char* RECORD_CHANGED_TEXT =
    "\n  Error:  Your player record changed in the game while you were here.\n"
    "  Nothing you bought or sold here was saved.\n\n";

void reportFailedSave() {
  hostText(SAVE_FAILED_TEXT);
  const VisitRecord& visit = visits[hostChannel];
  char line[160];
  std::snprintf(line, sizeof line, "GUNMO: channel %d: could not write record %d of %.*s",
                hostChannel, visit.playerNo, static_cast<int>(sizeof visit.playerPath),
                visit.playerPath);
  hostLog(line);
}

// The game started anew, or its records moved, during the visit: the
// number is another player's now, and writing would hand them this one's
// purchases.
void reportChangedRecord() {
  hostText(RECORD_CHANGED_TEXT);
  const VisitRecord& visit = visits[hostChannel];
  char line[200];
  std::snprintf(line, sizeof line,
                "GUNMO: channel %d: record %d of %.*s no longer holds %.*s; nothing written",
                hostChannel, visit.playerNo, static_cast<int>(sizeof visit.playerPath),
                visit.playerPath, static_cast<int>(sizeof visit.name), visit.name);
  hostLog(line);
}

// Carriage return, "q" or "r": the record goes back to the game's file,
// then the player. A failed hand-back leaves the channel in line mode.
int leaveShop() {
  commsSetInterceptor(hostChannel, nullptr);
  int saved = savePlayer();
  if (saved == WRITE_BACK_FAILED) reportFailedSave();
  if (saved == WRITE_BACK_RECORD_CHANGED) reportChangedRecord();
  return returnToGame(visits[hostChannel].gameKey);
}

void startPurchase() {
  hostMessage(13);
  hostMessage(14, amountText(playerGold(players[hostChannel])));
  hostUser->subState = SUB_BUY_CHOICE;
  clearKeySlot();
  commsSetInterceptor(hostChannel, nullptr);
}

}  // namespace

void showMenu() {
  char* name = translateColours(visits[hostChannel].name);
  hostMessage(5, name != nullptr ? name : visits[hostChannel].name);
  delete[] name;
}

char* amountText(int32_t value) { return groupThousands(hostNumberText(value)); }

int enterShop() {
  commsSetInterceptor(hostChannel, interceptKey);
  int16_t handOff = loadHandOff();
  if (handOff == HANDOFF_INVALID) {
    // The bad file is gone, so another try here could only fail again:
    // the caller goes back to the game with the error text.
    hostSend(hostChannel);
    clearKeySlot();
    commsSetInterceptor(hostChannel, nullptr);
    return returnToGame(visits[hostChannel].gameKey);
  }
  hostUser->subState = handOff == HANDOFF_LOADED ? SUB_MENU : SUB_ENTRY;

  if (hostYesNo(ADMIT_OPTION)) {
    hostMessage(4);
    loadPlayer();
    showMenu();
    hostSend(hostChannel);
    clearKeySlot();
    return 1;
  }

  hostMessage(3);
  hostSend(hostChannel);
  clearKeySlot();
  commsSetInterceptor(hostChannel, nullptr);
  return returnToGame(visits[hostChannel].gameKey);
}

int mainMenu() {
  int result = 1;
  switch (keySlots[hostChannel]) {
    case 0:
      showMenu();
      break;
    case '\r':
    case 'q':
    case 'r':
      result = leaveShop();
      break;
    case '?':
      hostMessage(4);
      showMenu();
      break;
    case 'b':
      startPurchase();
      break;
    case 's':
      hostUser->subState = offerSale();
      break;
    default:
      hostMessage(6);
      showMenu();
      break;
  }
  clearKeySlot();
  hostSend(hostChannel);
  return result;
}
