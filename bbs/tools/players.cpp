/*
 * Turns the records of the game's player file into a listing for the sysop. listPlayers finds the
 * file through RealDisk, has readPlayers hand over the records, and keeps what listingOf takes
 * from each. Formatting starts only when the reading has succeeded, since playerTable needs the
 * widest value of a column before it can write a line; so an unreadable file puts nothing on out.
 * Text stays in code page 437 up to playerTable and playerJson, which convert it in different
 * ways.
 */
#include "bbs/tools/players.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bbs/terminal/charset.h"
#include "bbs/players/player_file.h"
#include "common/plural.h"
#include "bbs/login/users.h"
#include "host/disk.h"
#include "text/amount.h"

namespace {

std::string grouped(int32_t gold) {
  char text[AMOUNT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d", gold);
  return groupThousands(text);
}

// The count of characters comes apart from the text because UTF-8 can take more bytes than
// columns: é is two bytes and one column. Text wider than width is left whole.
std::string padRight(const std::string& utf8, size_t characters, size_t width) {
  return utf8 + std::string(width > characters ? width - characters : 0, ' ');
}

std::string padLeft(const std::string& text, size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

}  // namespace

PlayerListing listingOf(const PlayerRecord& record, int64_t number) {
  PlayerListing listing;
  listing.number = number;
  // Colour codes are taken out here, once, so the widths, the table and the JSON all work on the
  // bare name.
  listing.name = withoutColourCodes(recordText(record, PLAYER_NAME, PLAYER_NAME_ROOM));
  listing.weaponNumber = playerWeaponNumber(record);
  listing.weaponName = recordText(record, PLAYER_WEAPON_NAME, PLAYER_WEAPON_NAME_ROOM);
  listing.gold = playerGold(record);
  listing.strength = playerStrength(record);
  return listing;
}

std::string playerTable(const std::vector<PlayerListing>& players) {
  struct Row {
    std::string number, name, weaponNumber, weaponName, gold, strength;
    size_t nameWidth, weaponNameWidth;  // characters on the screen
  };
  std::vector<Row> rows;
  // The heading is the first row, so its words set the least widths. The 4 and 6 are the lengths
  // of Name and Weapon.
  rows.push_back({"No.", "Name", "", "Weapon", "Gold", "Strength", 4, 6});
  for (const PlayerListing& player : players) {
    // One byte is one character in code page 437, so the sizes before conversion give the widths
    // on the screen.
    rows.push_back({std::to_string(player.number), cp437ForSysopScreen(player.name),
                    std::to_string(player.weaponNumber), cp437ForSysopScreen(player.weaponName),
                    grouped(player.gold), std::to_string(player.strength), player.name.size(),
                    player.weaponName.size()});
  }
  size_t number = 0, name = 0, weaponNumber = 0, weaponName = 0, gold = 0;
  for (const Row& row : rows) {
    number = std::max(number, row.number.size());
    name = std::max(name, row.nameWidth);
    weaponNumber = std::max(weaponNumber, row.weaponNumber.size());
    gold = std::max(gold, row.gold.size());
  }
  // The weapon's number and name share the heading "Weapon".
  size_t weapon = rows.front().weaponNameWidth;
  for (size_t i = 1; i < rows.size(); ++i) {
    // Number, one blank and name: with one-digit numbers and "Fists!" that is 1 + 1 + 6 = 8, more
    // than the 6 of "Weapon".
    weapon = std::max(weapon, weaponNumber + 1 + rows[i].weaponNameWidth);
  }
  // Cannot go below zero: with players listed, weapon is at least weaponNumber + 1, and with none
  // it is 6 - 0 - 1 = 5.
  weaponName = weapon - weaponNumber - 1;
  std::string table;
  bool heading = true;
  for (const Row& row : rows) {
    std::string line = padLeft(row.number, number) + "  " +
                       padRight(row.name, row.nameWidth, name) + "  ";
    if (heading) {
      line += padRight(row.weaponName, row.weaponNameWidth, weapon);
    } else {
      line += padLeft(row.weaponNumber, weaponNumber) + " " +
              padRight(row.weaponName, row.weaponNameWidth, weaponName);
    }
    // 8 is the length of "Strength"; the largest uint16_t, 65535, has only 5 digits.
    line += "  " + padLeft(row.gold, gold) + "  " + padLeft(row.strength, 8);
    table += line + "\n";
    heading = false;
  }
  return table;
}

std::string playerJson(const std::vector<PlayerListing>& players) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PlayerListing& player : players) {
    list.push_back({{"number", player.number},
                    {"name", cp437ToUtf8(player.name)},
                    {"weaponNumber", player.weaponNumber},
                    {"weaponName", cp437ToUtf8(player.weaponName)},
                    {"gold", player.gold},
                    {"strength", player.strength}});
  }
  return list.dump(2) + "\n";
}

int listPlayers(const std::filesystem::path& dir, bool json, std::ostream& out,
                std::ostream& err) {
  RealDisk disk(dir);
  std::optional<std::string> path = playerFilePath(disk);
  std::vector<PlayerListing> players;
  int64_t leftOver = 0;
  // Every record, past the limit of what the login reads too: the sysop
  // sees what the file holds.
  bool readable = path && readPlayers(disk, *path, INT64_MAX,
                                      [&players](int64_t number, const PlayerRecord& record) {
                                        players.push_back(listingOf(record, number));
                                        return true;
                                      },
                                      &leftOver);
  if (!readable) {
    err << "gunmo-bbs players: cannot read " << GAME_PLAYER_FILE << " in " << dir.string()
        << '\n';
    return 1;
  }
  // Flushed before the warning below, so on a shared terminal the listing comes first.
  out << (json ? playerJson(players) : playerTable(players)) << std::flush;
  if (leftOver > 0) {
    err << "gunmo-bbs players: " << GAME_PLAYER_FILE << " is not a whole number of records of "
        << PLAYER_RECORD_SIZE << " bytes: the "
        << counted(static_cast<long long>(leftOver), "byte", "bytes")
        << " after the last whole one are not listed\n";
  }
  return 0;
}
