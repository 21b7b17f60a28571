// The game's stand-in: a small module of the stand-in host that plays the
// game's part around the shop (hand-over, hand-back, a menu) and nothing
// more. It is not the game.
//
// Ownership: its per-channel state is its own and lives until the process
// ends; its players are in QVURN\PLAYER.DAT of the BBS directory. At each
// start-up it writes IGMLIST.DAT afresh with its own entry.
//
// The log of a visit is the game's, not the shop's: at each hand-back,
// "channel N: NAME left the shop: gold A -> B, weapon X -> Y, strength S -> T"
// (only what changed, or "no change"), from the record it handed over and
// the record it finds.
#pragma once

#include <cstdint>
#include <string>

#include "bbs/players/player_file.h"
#include "gamelink/player.h"
#include "host/standin.h"

constexpr const char* GAME_KEY = "QVURN";

// Sub-states of the game's own channels.
constexpr uint16_t GAME_MENU = 1;  // the game's menu, keystroke by keystroke
constexpr uint16_t GAME_BACK_FROM_SHOP = 32000;  // the shop handed the player back

// The shop that the game hands players to, by its key in IGMLIST.DAT.
constexpr const char* GAME_SHOP_KEY = "GUNMO";

// The row of the host's module table for the game; load it before GUNMO.
HostModule gameModule();

// The game hands the player in record recordNo over to the shop on the
// channel, as the game does from its menu: writes TEMP<channel>.TMP, sets
// moduleState to the shop's state number from IGMLIST.DAT and subState 0,
// and injects an input event. Returns 0 (with a log line) when the shop is
// not in IGMLIST.DAT or the hand-off file cannot be written.
int gameHandOff(Host& host, int channel, int16_t recordNo);

// A logged-in caller enters the game's menu: the channel becomes the game's
// with subState GAME_MENU, and the menu is shown. The record's name field is
// read now, in the turn of the login's lookup: before each hand-off to the
// shop and each showing of the menu, the record at that number must still
// hold it byte for byte, or the player is told that their record changed in
// the game, it is logged, nothing is handed over and the call goes back to
// the BBS.
void gameEnter(Host& host, int channel, int16_t recordNo);

// Who ended a call.
enum class CallEnd {
  HungUp,      // the caller: hung up, or the connection broke
  EndedByBbs,  // the BBS: going down, idle, a connection it dropped
};

// The call on the channel has ended; called before the host forgets the
// channel. A player the game had handed to the shop and not got back is
// logged ("channel N: NAME hung up in the shop; nothing written"): the
// shop writes a record only when the player leaves it.
void gameCallEnded(int channel, CallEnd how);

// The record number of the player on the channel, or -1.
int16_t gamePlayerOn(int channel);

