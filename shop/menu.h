// The front of the shop: the entry after a hand-over and the main menu.
#pragma once

#include <cstdint>

// Handler of SUB_ENTRY. 1 when the player is admitted, else the result of
// the hand-back.
int enterShop();
// Handler of SUB_MENU. The result of the hand-back when the user leaves,
// else 1.
int mainMenu();
// Formats message 5 with the current visit's name in colour.
void showMenu();
// The amount as decimal text with thousands separators, in the host's
// number storage: valid until the next use.
char* amountText(int32_t value);
