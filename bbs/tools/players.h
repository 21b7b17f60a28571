// gunmo-bbs players: the records of the game's player file QVURN\PLAYER.DAT,
// for the sysop: number, name (colour codes taken out), weapon number and
// name, gold and strength, as aligned columns or as a JSON array.
//
// Names and weapon names are code page 437 in the file and are written as
// UTF-8. In the columns a control character of a name shows as "?", so a
// record cannot send the sysop's terminal its own escape sequences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gamelink/player.h"

// One record as the tool shows it; texts still in code page 437.
struct PlayerListing {
  int64_t number = 0;         // the record number, from 0
  std::string name;           // without colour codes
  uint16_t weaponNumber = 0;
  std::string weaponName;
  int32_t gold = 0;
  uint16_t strength = 0;
};

// What the tool shows of a record. Counted texts longer than their field
// are cut at the field's end.
PlayerListing listingOf(const PlayerRecord& record, int64_t number);

// The listings as aligned columns under a heading line.
std::string playerTable(const std::vector<PlayerListing>& players);
// The listings as a JSON array of objects with the keys number, name,
// weaponNumber, weaponName, gold and strength.
std::string playerJson(const std::vector<PlayerListing>& players);

// Lists the player file of the BBS directory dir to out. A file that is not
// a whole number of records: the whole ones are listed and err says so.
// Returns 0 when listed, 1 (one line to err) when the file cannot be read.
int listPlayers(const std::filesystem::path& dir, bool json, std::ostream& out,
                std::ostream& err);
