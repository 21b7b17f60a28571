// Selling: the weapon carried, for half of the game's list price.
#pragma once

#include <cstdint>

// "s" at the main menu: formats the offer or the refusal, returns the next
// sub-state, SUB_SELL_CONFIRM or SUB_MENU.
uint16_t offerSale();
// Handler of SUB_SELL_CONFIRM. Returns 1.
int sellConfirm();
