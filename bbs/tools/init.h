// gunmo-bbs init: a new BBS directory with the shipped defaults, and on
// request a few sample players, ready for `serve` and `replay`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "gamelink/player.h"

// One shipped default file, compiled into the program.
struct ShippedFile {
  const char* name;            // file name in the BBS directory, such as "gunmo.mcv"
  const unsigned char* bytes;  // its contents
  size_t size;                 // bytes in contents
};

extern const ShippedFile shippedDefaults[];  // generated at build time
extern const size_t shippedDefaultCount;

// One sample player of QVURN\PLAYER.DAT.
struct SamplePlayer {
  const char* name;         // may hold the game's colour codes
  uint16_t weaponNumber;    // 0 bare fists, else a shop row
  int32_t gold;             // gold on hand
  uint16_t baseStrength;    // strength without the weapon
};

constexpr int SAMPLE_PLAYER_COUNT = 6;
extern const SamplePlayer samplePlayers[SAMPLE_PLAYER_COUNT];

// Record `index` of the sample player file. Bytes the module does not
// interpret are zero but for a few distinctive ones (SAMPLE_MARK_*), which
// show that a write-back carries them through.
PlayerRecord samplePlayerRecord(int index);
constexpr int SAMPLE_MARK_AFTER_NAME = 60;   // holds 0xA5
constexpr int SAMPLE_MARK_AFTER_GOLD = 114;  // holds the record number + 1
constexpr int SAMPLE_MARK_LAST = PLAYER_RECORD_SIZE - 1;  // holds 0x5A

// The whole sample player file.
std::string samplePlayerFile();

struct InitOptions {
  bool samples = false;  // the sample players, each awaiting a password from the sysop
  bool parents = false;  // make the directory's missing parent folders too
};

// Makes the BBS directory dir (mode 0700; its parent must be there unless
// options.parents) and fills it: the shipped defaults and QVURN\PLAYER.DAT,
// empty, or with the sample players and a USERS.TXT line for each, flagged
// awaiting-password, so that no caller can claim one until the sysop sets
// its password. An existing empty directory is filled. Refuses, and writes
// nothing, when any file it would write exists already (names compared
// without regard to case, as the host resolves them). Files are made
// beneath the directory (common/beneath.h): a symlink planted there is
// refused, never followed. Says what it made to out on success, one line
// to err on failure. Returns 0 on success, 1 when it refused or failed.
// An SSH host key (bbs/ssh/host_key.h) is made too when there is none.
int initBbsDirectory(const std::filesystem::path& dir, const InitOptions& options,
                     std::ostream& out, std::ostream& err);
