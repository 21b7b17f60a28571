// The game's player file, QVURN\PLAYER.DAT, for the program: where it
// lies, its records read from the first, a record's texts, the record of a
// new player and its append. Finding a player by name is
// bbs/players/player_index.h's. (The game's stand-in reads its records
// through the host's files, as a module does: bbs/game/game.h.)
//
// Ownership: the functions hold nothing; the caller's disk outlives the call.
// An append is one write of one whole record: a failed one takes back the
// part it wrote while nothing was appended after it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/auth/names.h"
#include "gamelink/player.h"
#include "host/disk.h"

// The file by its DOS name, beneath the BBS directory.
constexpr const char* GAME_PLAYER_FILE = "QVURN\\PLAYER.DAT";
constexpr int64_t PLAYER_FILE_RECORD_LIMIT = 32768;  // record numbers are 16-bit

// The player file as the disk spells it (or, forCreate, the name to make
// it under); nullopt when there is none.
std::optional<std::string> playerFilePath(DiskInterface& disk, bool forCreate = false);

// Reads the whole records of the player file at `path` from the first, at
// most `limit` of them, and gives each with its number to `visit` until it
// returns false. The bytes of a part record after the last whole one go to
// `leftOver`. False when the file cannot be opened or a read fails.
bool readPlayers(DiskInterface& disk, const std::string& path, int64_t limit,
                 const std::function<bool(int64_t number, const PlayerRecord& record)>& visit,
                 int64_t* leftOver = nullptr);

// The counted text at offset of a player record (a length byte, then the
// characters), cut at the field's room: a length byte that claims more
// never reads into the next field.
std::string recordText(const PlayerRecord& record, int offset, int room);
constexpr int32_t NEW_PLAYER_GOLD = 1000;
constexpr uint16_t NEW_PLAYER_STRENGTH = 10;

// The record of a new player: the name (at most NEW_NAME_LIMIT
// characters), NEW_PLAYER_GOLD gold, NEW_PLAYER_STRENGTH strength, weapon 0
// "Fists!", every other byte zero.
PlayerRecord newPlayerRecord(std::string_view name);


enum class AppendResult {
  Appended,   // recordNo holds the new record's number
  Full,       // the file holds PLAYER_FILE_RECORD_LIMIT records
  Damaged,    // the file's size is not a whole number of records
  Failed,     // missing, or the write failed (our part record is taken back
              // while nothing was appended after it)
};

// Appends the record to QVURN\PLAYER.DAT when the file holds a whole number
// of records and has room for one more.
AppendResult appendPlayer(DiskInterface& disk, const PlayerRecord& record, int16_t& recordNo);
// Whether appendPlayer could append now: Appended when it could.
AppendResult roomForPlayer(DiskInterface& disk);
