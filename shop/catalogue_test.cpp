/*
 * Pins the two weapon tables to known values and to the rules the shop's arithmetic leans on. Two
 * tests compare chosen rows with literals; the other two walk both tables for name lengths, even
 * prices and rising order. The tables are constants, so the tests share no changing state and can
 * run in any order.
 */
#include "shop/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Catalogue, ShopRowsAsSold) {
  struct Row {
    int row;
    const char* name;
    uint16_t strength;
    int32_t price;
  };
  const Row rows[] = {{0, "Fists!", 0, 0},           {1, "Cigar", 6, 250},
                      {6, "Zelgar Cutlery", 65, 101000}, {9, "Automatic Rifle", 190, 420000},
                      {11, "Gernades", 365, 4200000},  {15, "Atom Bomb", 1850, 440000000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.row);
    const WeaponEntry& entry = shopCatalogue[row.row];
    EXPECT_STREQ(entry.name, row.name);
    EXPECT_EQ(entry.nameLength, std::strlen(row.name));
    EXPECT_EQ(entry.strength, row.strength);
    EXPECT_EQ(entry.price, row.price);
  }
}

TEST(Catalogue, BaseRowsPriceASale) {
  EXPECT_STREQ(baseCatalogue[0].name, "Fists!");
  EXPECT_EQ(baseCatalogue[0].nameLength, 6);
  EXPECT_EQ(baseCatalogue[0].strength, 0);
  EXPECT_EQ(baseCatalogue[0].price, 0);
  // Weapon 1 lists at 200 here against 250 in the shop, so a sale pays 200 / 2 = 100.
  EXPECT_EQ(baseCatalogue[1].strength, 5);
  EXPECT_EQ(baseCatalogue[1].price, 200);
  EXPECT_EQ(baseCatalogue[15].strength, 1800);
  EXPECT_EQ(baseCatalogue[15].price, 400000000);
  // Rows from 1 up need no name: a sale offer shows the name in the player's record, and only row
  // 0's name is written into it.
  for (int row = 1; row < WEAPON_ROWS; row++) {
    SCOPED_TRACE(row);
    EXPECT_STREQ(baseCatalogue[row].name, "");
    EXPECT_EQ(baseCatalogue[row].nameLength, 0);
  }
}

TEST(Catalogue, NamesFitTheRecordAndMatchTheirLengths) {
  for (const WeaponEntry* table : {shopCatalogue, baseCatalogue}) {
    for (int row = 0; row < WEAPON_ROWS; row++) {
      SCOPED_TRACE(row);
      // Named or not, the terminator lies within the first 16 bytes.
      ASSERT_NE(std::memchr(table[row].name, '\0', 16), nullptr);
      size_t length = std::strlen(table[row].name);
      if (length > 0) {
        EXPECT_EQ(table[row].nameLength, length);
      }
    }
  }
}

TEST(Catalogue, ShopSellsAboveTheBaseAndSalesHalveExactly) {
  for (int row = 0; row < WEAPON_ROWS; row++) {
    SCOPED_TRACE(row);
    // A sale pays price / 2 in whole numbers, so an odd price would lose one gold.
    EXPECT_EQ(baseCatalogue[row].price % 2, 0);
    EXPECT_GE(baseCatalogue[row].price, 0);
    // Row 0 is bare fists, equal in both tables, and has no row before it.
    if (row == 0) continue;
    EXPECT_GT(shopCatalogue[row].strength, baseCatalogue[row].strength);
    EXPECT_GT(shopCatalogue[row].price, baseCatalogue[row].price);
    // Dearer rows are stronger: the list the user reads runs in that order.
    EXPECT_GT(shopCatalogue[row].price, shopCatalogue[row - 1].price);
    EXPECT_GT(shopCatalogue[row].strength, shopCatalogue[row - 1].strength);
  }
}

}  // namespace
