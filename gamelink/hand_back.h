// The hand-back: the channel goes back to the game's module, found by the
// game's key in IGMLIST.DAT.
#pragma once

#include <cstdint>

// gameKey is the visit's key line, line feed included. Returns 1 when the
// channel was handed back (subState SUB_RETURNED, moduleState the game's,
// one event injected), 0 after formatting an error text.
int16_t returnToGame(const char* gameKey);
