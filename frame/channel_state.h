// The module's per-channel state and module-wide values, shared by start-up,
// dispatch, the shop and the game link.
//
// Ownership: visits and players are taken from the host at start-up, one
// element per host channel, and are never freed by the module (the host
// frees them when it stops). keySlots is the module's own.
#pragma once

#include <cstdint>

#include "gamelink/player.h"

// Sub-states, kept in hostUser->subState.
constexpr uint16_t SUB_ENTRY = 0;           // first call after the game handed the player over
constexpr uint16_t SUB_MENU = 1;            // main menu, keystroke mode
constexpr uint16_t SUB_SELL_CONFIRM = 2;    // sale question, keystroke mode
constexpr uint16_t SUB_BUY_CHOICE = 3;      // waiting for a line with a weapon number
constexpr uint16_t SUB_BUY_CONFIRM = 4;     // purchase question, keystroke mode
constexpr uint16_t SUB_LINE_ESCAPE = 100;   // waiting for one line after "/" or "-"
constexpr uint16_t SUB_RETURNED = 32000;    // handed back to the game, which reads it

// The module's state for the player on one channel.
struct VisitRecord {
  int16_t playerNo;        // the player's record number in the player file
  char name[21];           // the player's name, at most 20 characters
  char gameKey[10];        // line 1 of the hand-off file with its line feed
  char playerPath[50];     // path of the game's player file
  int16_t choice;          // shop row chosen for purchase, 1 to 15
  uint16_t pending;        // 1 while the offer for `choice` is still to be shown
  uint16_t savedSubState;  // the sub-state interrupted by the line escape
  uint16_t playerLoaded;   // 1 when players[] holds a record read whole for this visit
};

constexpr int KEY_SLOT_COUNT = 256;

extern int32_t messageHandle;             // the open message file
extern int16_t stateNumber;               // this module's state number
extern VisitRecord* visits;               // one per host channel
extern PlayerRecord* players;             // working copies, one per host channel
extern uint8_t keySlots[KEY_SLOT_COUNT];  // last key per channel, 0 for none
