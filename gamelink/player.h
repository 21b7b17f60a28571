// The game's player file PLAYER.DAT: fixed records of 236 bytes, no header,
// record n at byte n * 236. The module interprets five fields and carries
// every other byte through exactly as it was read.
#pragma once

#include <cstdint>

constexpr int PLAYER_RECORD_SIZE = 236;

// Offsets of the fields the module interprets; integers are little-endian.
constexpr int PLAYER_NAME = 0;            // counted text: length byte, characters
constexpr int PLAYER_WEAPON_NUMBER = 80;  // 16 bits: 0 bare fists, 1 to 15 a weapon
constexpr int PLAYER_WEAPON_NAME = 82;    // counted text: length byte, characters
constexpr int PLAYER_GOLD = 109;          // 32 bits, signed
constexpr int PLAYER_STRENGTH = 119;      // 16 bits
// The highest strength the shop leaves in the field: up to here a game that
// reads the 16 bits signed and one that reads them unsigned agree.
constexpr int32_t PLAYER_STRENGTH_LIMIT = 32767;
// Characters the weapon name can hold before gold begins.
constexpr int PLAYER_WEAPON_NAME_ROOM = PLAYER_GOLD - PLAYER_WEAPON_NAME - 1;
// Characters the player's name can hold before the weapon number begins.
constexpr int PLAYER_NAME_ROOM = PLAYER_WEAPON_NUMBER - PLAYER_NAME - 1;

// One record, as the bytes of the file.
struct PlayerRecord {
  uint8_t bytes[PLAYER_RECORD_SIZE];
};

uint16_t playerWeaponNumber(const PlayerRecord& record);
void setPlayerWeaponNumber(PlayerRecord& record, uint16_t weaponNumber);
int32_t playerGold(const PlayerRecord& record);
void setPlayerGold(PlayerRecord& record, int32_t gold);
uint16_t playerStrength(const PlayerRecord& record);
void setPlayerStrength(PlayerRecord& record, uint16_t strength);
// Writes the weapon name as a length byte, at most PLAYER_WEAPON_NAME_ROOM
// characters and a zero byte after them.
void setPlayerWeaponName(PlayerRecord& record, const char* name, uint8_t length);

// Reads record recordNo of the file at path into record. Reads only a whole
// record at a number from 0 up; otherwise record is left untouched.
// Returns 1 when a whole record was read.
int readPlayer(PlayerRecord& record, const char* path, int16_t recordNo);
// What a write-back came to.
constexpr int WRITE_BACK_FAILED = 0;          // the write failed (or the file is gone)
constexpr int WRITE_BACK_DONE = 1;            // written, or rightly not written
constexpr int WRITE_BACK_RECORD_CHANGED = 2;  // another player holds the record now: nothing written

// Writes record over record recordNo of an existing file; never creates or
// grows the file. The record there must still hold record's name field
// (bytes 0 to 79) byte for byte: when the game started anew or its records
// moved, the number is another player's, and nothing is written
// (WRITE_BACK_RECORD_CHANGED). WRITE_BACK_DONE when all 236 bytes were written and the
// close (with the host's sync) succeeded; a write that goes in only in part
// is undone, the record's former bytes put back (WRITE_BACK_FAILED).
int writePlayer(const PlayerRecord& record, const char* path, int16_t recordNo);

// The current channel's working copy, at its visit's playerPath and playerNo.
void loadPlayer();
// Writes the working copy back when it was read whole during this visit:
// WRITE_BACK_DONE when written or rightly not written, WRITE_BACK_FAILED or
// WRITE_BACK_RECORD_CHANGED as writePlayer.
int savePlayer();

// Copies exactly `length` characters and a terminator; returns destination,
// which must hold length + 1 bytes.
char* countedToText(char* destination, uint8_t length, const uint8_t* characters);
