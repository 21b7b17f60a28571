// Selling: the weapon carried goes back for half of the game's list price
// for its number. Only the channel's working copy changes; the main menu
// writes it back when the player leaves.
#include "shop/selling.h"

#include <cstdint>
#include <limits>

#include "frame/channel_state.h"
#include "frame/keystroke.h"
#include "gamelink/player.h"
#include "host/host.h"
#include "shop/catalogue.h"
#include "shop/menu.h"

namespace {

constexpr const char* UNKNOWN_WEAPON_TEXT =
    "\n  Sorry, amigo, I do not know the weapon you carry. I cannot buy it.\n";
constexpr const char* TOO_MUCH_GOLD_TEXT =
    "\n  Sorry, amigo, you carry more gold than I can add to. Keep your weapon.\n";
constexpr const char* TOO_WEAK_TEXT =
    "\n  Sorry, amigo, your strength cannot spare that weapon. Keep it.\n";

int32_t salePrice(uint16_t weaponNumber) { return baseCatalogue[weaponNumber].price / 2; }

// Why the weapon carried cannot be sold, or null when it can. Number 0 is
// not asked about here: it is the ordinary "nothing to sell".
const char* saleRefusal(const PlayerRecord& record) {
  uint16_t weaponNumber = playerWeaponNumber(record);
  if (weaponNumber >= WEAPON_ROWS) return UNKNOWN_WEAPON_TEXT;
  if (playerGold(record) > std::numeric_limits<int32_t>::max() - salePrice(weaponNumber))
    return TOO_MUCH_GOLD_TEXT;
  // A strength past 32,767 is below 0 for a game that reads it signed.
  int32_t strength = playerStrength(record);
  if (strength > PLAYER_STRENGTH_LIMIT || strength - baseCatalogue[weaponNumber].strength < 0)
    return TOO_WEAK_TEXT;
  return nullptr;
}

// When the weapon carried cannot be sold: formats why, then the menu, and
// returns 1. Returns 0 when it can be sold.
int refuseUnsellable(const PlayerRecord& record) {
  if (playerWeaponNumber(record) == 0) {
    hostMessage(8);
    showMenu();
    return 1;
  }
  const char* refusal = saleRefusal(record);
  if (refusal == nullptr) return 0;
  hostText(refusal);
  showMenu();
  return 1;
}

// The record's own name for the weapon, never read past its field.
void showSaleOffer(const PlayerRecord& record) {
  uint8_t length = record.bytes[PLAYER_WEAPON_NAME];
  if (length > PLAYER_WEAPON_NAME_ROOM) length = PLAYER_WEAPON_NAME_ROOM;
  char name[PLAYER_WEAPON_NAME_ROOM + 1];
  countedToText(name, length, &record.bytes[PLAYER_WEAPON_NAME + 1]);
  hostMessage(9, name, amountText(salePrice(playerWeaponNumber(record))));
}

void sell(PlayerRecord& record) {
  uint16_t weaponNumber = playerWeaponNumber(record);
  const WeaponEntry& sold = baseCatalogue[weaponNumber];
  hostMessage(12);
  setPlayerGold(record, playerGold(record) + salePrice(weaponNumber));
  setPlayerStrength(record, static_cast<uint16_t>(playerStrength(record) - sold.strength));
  const WeaponEntry& fists = baseCatalogue[0];
  setPlayerWeaponName(record, fists.name, static_cast<uint8_t>(fists.nameLength & 0xFF));
  setPlayerWeaponNumber(record, 0);
  showMenu();
  hostUser->subState = SUB_MENU;
}

}  // namespace

uint16_t offerSale() {
  const PlayerRecord& record = players[hostChannel];
  if (refuseUnsellable(record)) return SUB_MENU;
  showSaleOffer(record);
  hostMessage(10);
  return SUB_SELL_CONFIRM;
}

int sellConfirm() {
  PlayerRecord& record = players[hostChannel];
  uint8_t key = keySlots[hostChannel];
  // Only offerSale leads here, and the record does not change in between;
  // still, nothing is priced or sold that the offer would have refused.
  if ((key == '?' || key == 'y') && refuseUnsellable(record)) {
    hostUser->subState = SUB_MENU;
  } else {
    switch (key) {
      case 0:
        hostMessage(10);
        break;
      case '\r':
      case 'n':
        hostMessage(11);
        showMenu();
        hostUser->subState = SUB_MENU;
        break;
      case '?':
        showSaleOffer(record);
        hostMessage(10);
        break;
      case 'y':
        sell(record);
        break;
      default:
        hostMessage(6);
        hostMessage(10);
        break;
    }
  }
  clearKeySlot();
  hostSend(hostChannel);
  return 1;
}
