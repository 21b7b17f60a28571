// The hand-off: the file TEMP<channel>.TMP that the game writes before it
// passes a player to the module.
#pragma once

#include <cstdint>

constexpr int16_t HANDOFF_MISSING = 0;  // the file cannot be opened
constexpr int16_t HANDOFF_LOADED = 1;   // visit record filled, player record read
constexpr int16_t HANDOFF_INVALID = 2;  // the file was there but not valid; it is gone

// Reads and deletes the current channel's hand-off file, fills its
// VisitRecord and reads the player's record. Error texts go to the output
// buffer; nothing is sent.
int16_t loadHandOff();
