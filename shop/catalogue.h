// The two constant weapon tables: what the shop sells, by row 1 to 15, and
// the game's own list, by weapon number 0 to 15, which prices a sale.
#pragma once

#include <cstdint>

struct WeaponEntry {
  char name[20];        // at most 19 characters and a terminator
  uint16_t nameLength;  // characters in name; its low byte is the record's length byte
  uint16_t strength;    // strength that carrying the weapon adds
  int32_t price;        // list price in gold
};

constexpr int WEAPON_ROWS = 16;

extern const WeaponEntry shopCatalogue[WEAPON_ROWS];
extern const WeaponEntry baseCatalogue[WEAPON_ROWS];
