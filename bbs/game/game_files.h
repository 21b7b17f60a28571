// The game's files that the shop reads: the module list IGMLIST.DAT (the
// game's own entry, in which the shop enters its own, then finds the
// shop's) and the hand-off TEMP<channel>.TMP a player goes to the shop with.
#pragma once

#include <cstdint>
#include <string>

// No module's state: a module list without the entry, or a malformed one.
inline constexpr uint16_t NO_MODULE_STATE = 0;

// The module list with the game's entry alone, as after each start of the
// game; false when it could not be written.
bool writeModuleList(int16_t gameState);
// The state number of the first entry for `key`; NO_MODULE_STATE when
// there is none or it is malformed.
uint16_t findModuleState(const char* key);
// Writes the hand-off file and finds the shop: what the game does before it
// passes a player on. Returns the shop's state number, or NO_MODULE_STATE
// with the reason in `why`.
uint16_t prepareHandOff(int channel, int16_t recordNo, std::string& why);
