// The game's player file: one 236-byte record read or written by its number.
// A record is only ever moved whole, so the game's bytes the module does not
// interpret go back exactly as they came, and the file is never created,
// grown or cut by the module.
#include "gamelink/player.h"

#include <cstring>

#include "frame/channel_state.h"
#include "host/host.h"

namespace {

uint16_t read16(const PlayerRecord& record, int offset) {
  return static_cast<uint16_t>(record.bytes[offset] | (record.bytes[offset + 1] << 8));
}

void write16(PlayerRecord& record, int offset, uint16_t value) {
  record.bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  record.bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Byte offset of a record, or -1 for a negative record number. The product
// fits in 32 bits for every 16-bit record number.
int32_t recordOffset(int16_t recordNo) {
  if (recordNo < 0) {
    return -1;
  }
  return static_cast<int32_t>(recordNo) * PLAYER_RECORD_SIZE;
}

// 1 when the file exists and holds the whole record at offset.
int holdsWholeRecord(const char* path, int32_t offset) {
  if (offset < 0) {
    return 0;
  }
  int64_t size = hostFileSize(path);
  return size >= 0 && static_cast<int64_t>(offset) + PLAYER_RECORD_SIZE <= size;
}

}  // namespace

uint16_t playerWeaponNumber(const PlayerRecord& record) {
  return read16(record, PLAYER_WEAPON_NUMBER);
}

void setPlayerWeaponNumber(PlayerRecord& record, uint16_t weaponNumber) {
  write16(record, PLAYER_WEAPON_NUMBER, weaponNumber);
}

int32_t playerGold(const PlayerRecord& record) {
  uint32_t value = static_cast<uint32_t>(record.bytes[PLAYER_GOLD]) |
                   static_cast<uint32_t>(record.bytes[PLAYER_GOLD + 1]) << 8 |
                   static_cast<uint32_t>(record.bytes[PLAYER_GOLD + 2]) << 16 |
                   static_cast<uint32_t>(record.bytes[PLAYER_GOLD + 3]) << 24;
  return static_cast<int32_t>(value);
}

void setPlayerGold(PlayerRecord& record, int32_t gold) {
  uint32_t value = static_cast<uint32_t>(gold);
  for (int i = 0; i < 4; ++i) {
    record.bytes[PLAYER_GOLD + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint16_t playerStrength(const PlayerRecord& record) {
  return read16(record, PLAYER_STRENGTH);
}

void setPlayerStrength(PlayerRecord& record, uint16_t strength) {
  write16(record, PLAYER_STRENGTH, strength);
}

void setPlayerWeaponName(PlayerRecord& record, const char* name, uint8_t length) {
  int count = length < PLAYER_WEAPON_NAME_ROOM ? length : PLAYER_WEAPON_NAME_ROOM;
  record.bytes[PLAYER_WEAPON_NAME] = static_cast<uint8_t>(count);
  std::memcpy(&record.bytes[PLAYER_WEAPON_NAME + 1], name, static_cast<size_t>(count));
  // The zero byte after the characters goes only where it stays inside the
  // field: a full field is followed directly by gold.
  if (count < PLAYER_WEAPON_NAME_ROOM) {
    record.bytes[PLAYER_WEAPON_NAME + 1 + count] = 0;
  }
}

int readPlayer(PlayerRecord& record, const char* path, int16_t recordNo) {
  int32_t offset = recordOffset(recordNo);
  if (!holdsWholeRecord(path, offset)) {
    return 0;
  }
  HostFile* file = hostOpen(path, HOST_READ_BINARY);
  if (file == nullptr) {
    return 0;
  }
  // Read into scratch so that a short read leaves the destination as it was.
  PlayerRecord scratch;
  int whole = hostSeek(file, offset) &&
              hostRead(file, scratch.bytes, PLAYER_RECORD_SIZE) == PLAYER_RECORD_SIZE;
  hostClose(file);
  if (!whole) {
    return 0;
  }
  record = scratch;
  return 1;
}

int writePlayer(const PlayerRecord& record, const char* path, int16_t recordNo) {
  int32_t offset = recordOffset(recordNo);
  if (!holdsWholeRecord(path, offset)) {
    return WRITE_BACK_FAILED;
  }
  HostFile* file = hostOpen(path, HOST_UPDATE_BINARY);
  if (file == nullptr) {
    return WRITE_BACK_FAILED;
  }
  // The record as it stands: to check that it is still this player's, and
  // to put back if the new one goes in only in part (a torn record would
  // give the player a weapon without its price).
  PlayerRecord before;
  int result = WRITE_BACK_FAILED;
  if (hostSeek(file, offset) &&
      hostRead(file, before.bytes, PLAYER_RECORD_SIZE) == PLAYER_RECORD_SIZE) {
    if (std::memcmp(before.bytes + PLAYER_NAME, record.bytes + PLAYER_NAME,
                    PLAYER_WEAPON_NUMBER - PLAYER_NAME) != 0) {
      result = WRITE_BACK_RECORD_CHANGED;
    } else if (hostSeek(file, offset)) {
      int32_t moved = hostWrite(file, record.bytes, PLAYER_RECORD_SIZE);
      if (moved == PLAYER_RECORD_SIZE) {
        result = WRITE_BACK_DONE;
      } else if (moved > 0 && hostSeek(file, offset)) {
        hostWrite(file, before.bytes, PLAYER_RECORD_SIZE);
      }
    }
  }
  // The close is where the host makes the write last (its sync): a close
  // that fails is a write-back that failed.
  int closed = hostClose(file);
  if (result == WRITE_BACK_DONE && !closed) {
    result = WRITE_BACK_FAILED;
  }
  return result;
}

void loadPlayer() {
  VisitRecord& visit = visits[hostChannel];
  if (readPlayer(players[hostChannel], visit.playerPath, visit.playerNo)) {
    visit.playerLoaded = 1;
  }
}

int savePlayer() {
  const VisitRecord& visit = visits[hostChannel];
  // A copy that was not read whole from this path and number would land on
  // somebody else's record, or on none: leave the file alone.
  if (visit.playerLoaded != 1) {
    return WRITE_BACK_DONE;
  }
  return writePlayer(players[hostChannel], visit.playerPath, visit.playerNo);
}

char* countedToText(char* destination, uint8_t length, const uint8_t* characters) {
  std::memcpy(destination, characters, length);
  destination[length] = '\0';
  return destination;
}
