#include "shop/catalogue.h"

// Constant-initialised, so complete before any handler runs.
const WeaponEntry shopCatalogue[WEAPON_ROWS] = {
    {"Fists!", 6, 0, 0},
    {"Cigar", 5, 6, 250},
    {"Rusty Nail", 10, 11, 1100},
    {"Whip", 4, 22, 3200},
    {"Pistola Grande", 14, 33, 10500},
    {"Shotgun", 7, 42, 31000},
    {"Zelgar Cutlery", 14, 65, 101000},
    {"Two Big Knives", 14, 85, 160000},
    {"Uzi", 3, 125, 210000},
    {"Automatic Rifle", 15, 190, 420000},
    {"Bazooka", 7, 260, 1200000},
    {"Gernades", 8, 365, 4200000},
    {"Hot Napalm", 10, 520, 14000000},
    {"Laser", 5, 825, 44000000},
    {"Flame Thrower", 13, 1250, 140000000},
    {"Atom Bomb", 9, 1850, 440000000},
};

// Only row 0 is named: it is what a player who sold their weapon carries.
// The other rows price a sale; every price is even, so half of it is exact.
const WeaponEntry baseCatalogue[WEAPON_ROWS] = {
    {"Fists!", 6, 0, 0},
    {"", 0, 5, 200},
    {"", 0, 10, 1000},
    {"", 0, 20, 3000},
    {"", 0, 30, 10000},
    {"", 0, 40, 30000},
    {"", 0, 60, 100000},
    {"", 0, 80, 150000},
    {"", 0, 120, 200000},
    {"", 0, 180, 400000},
    {"", 0, 250, 1000000},
    {"", 0, 350, 4000000},
    {"", 0, 500, 10000000},
    {"", 0, 800, 40000000},
    {"", 0, 1200, 100000000},
    {"", 0, 1800, 400000000},
};
