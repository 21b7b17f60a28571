#include "bbs/game/game.h"
#include "bbs/game/game_files.h"
#include "bbs/game/game_texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "bbs/terminal/charset.h"
#include "bbs/auth/names.h"
#include "gamelink/player.h"
#include "text/amount.h"
#include "text/colours.h"

namespace {

constexpr int GAME_CHANNELS = 256;  // the most channels a host can have
constexpr const char* GAME_DESCRIPTION = "Q-VURN (stand-in)";
constexpr const char* GAME_STATUS_TITLE = "Q-VURN stand-in";

int16_t gameState = 0;
// Per channel: the record number of the player on it (-1 for none), and
// the key caught by the menu's interceptor (0 for none).
std::array<int16_t, GAME_CHANNELS> playerOnChannel = [] {
  std::array<int16_t, GAME_CHANNELS> none;
  none.fill(-1);
  return none;
}();
std::array<uint8_t, GAME_CHANNELS> menuKeys{};

// The name field of a record, byte for byte: its length byte and its room.
using NameField = std::array<uint8_t, PLAYER_WEAPON_NUMBER - PLAYER_NAME>;
// Per channel: the name field of the record as the player came into the
// game; none when it could not be read. The record number alone is not the
// player: the game's file may start anew, or its records move, during a call.
std::array<std::optional<NameField>, GAME_CHANNELS> nameOnChannel{};

// What the game handed the shop, kept to log what the visit changed.
struct HandedOver {
  std::string name;        // the record's name, code page 437 with colour codes
  int32_t gold = 0;
  uint16_t weaponNumber = 0;
  std::string weaponName;  // code page 437
  uint16_t strength = 0;
};
// Per channel: the player handed to the shop and not yet back; none when
// the player is in the game (or the record could not be read).
std::array<std::optional<HandedOver>, GAME_CHANNELS> inShop{};
// Why the shop takes no visit now; empty while it does.
std::string visitsRefused;

bool validChannel(int channel) { return channel >= 0 && channel < GAME_CHANNELS; }

bool readGamePlayer(PlayerRecord& record, int16_t recordNo) {
  if (recordNo < 0) return false;
  HostFile* file = hostOpen(GAME_PLAYER_FILE, HOST_READ_BINARY);
  if (file == nullptr) return false;
  bool whole = hostSeek(file, int32_t{recordNo} * PLAYER_RECORD_SIZE) == 1 &&
               hostRead(file, record.bytes, PLAYER_RECORD_SIZE) == PLAYER_RECORD_SIZE;
  hostClose(file);
  return whole;
}

NameField nameFieldFrom(const PlayerRecord& record) {
  NameField field;
  std::memcpy(field.data(), record.bytes + PLAYER_NAME, field.size());
  return field;
}

std::optional<NameField> nameFieldOf(int16_t recordNo) {
  PlayerRecord record{};
  if (!readGamePlayer(record, recordNo)) return std::nullopt;
  return nameFieldFrom(record);
}

HandedOver snapshotFrom(const PlayerRecord& record) {
  return HandedOver{recordText(record, PLAYER_NAME, PLAYER_NAME_ROOM), playerGold(record),
                    playerWeaponNumber(record),
                    recordText(record, PLAYER_WEAPON_NAME, PLAYER_WEAPON_NAME_ROOM),
                    playerStrength(record)};
}

std::optional<HandedOver> snapshotOf(int16_t recordNo) {
  PlayerRecord record{};
  if (!readGamePlayer(record, recordNo)) return std::nullopt;
  return snapshotFrom(record);
}

// Whether the channel's record still holds the name it held when the
// player came into the game. A record that could not be read then and
// cannot now is still nobody's: the shop reads nothing and writes nothing.
// `read` gets the record as read now (none when it cannot be read).
bool stillTheirs(int channel, std::optional<HandedOver>* read = nullptr) {
  PlayerRecord record{};
  bool readable = readGamePlayer(record, playerOnChannel[channel]);
  if (read) *read = readable ? std::optional<HandedOver>(snapshotFrom(record)) : std::nullopt;
  return (readable ? std::optional<NameField>(nameFieldFrom(record)) : std::nullopt) ==
         nameOnChannel[channel];
}

// A text of the game's file for the log: colour codes out, control
// characters as "?" (a record cannot write escape sequences into the
// sysop's terminal). Still code page 437: the host's log turns its lines
// into UTF-8.
std::string logText(std::string_view cp437) {
  std::string shown = plainName(cp437);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

// "gold A -> B, weapon X -> Y, strength S -> T", only what differs; ""
// when nothing does.
std::string changesBetween(const HandedOver& before, const HandedOver& after) {
  std::string changes;
  if (after.gold != before.gold) {
    changes = "gold " + std::to_string(before.gold) + " -> " + std::to_string(after.gold);
  }
  if (after.weaponNumber != before.weaponNumber || after.weaponName != before.weaponName) {
    if (!changes.empty()) changes += ", ";
    changes += "weapon " + logText(before.weaponName) + " -> " + logText(after.weaponName);
  }
  if (after.strength != before.strength) {
    if (!changes.empty()) changes += ", ";
    changes += "strength " + std::to_string(before.strength) + " -> " + std::to_string(after.strength);
  }
  return changes;
}

void logChannel(int channel, const std::string& text) {
  hostLog(("channel " + std::to_string(channel) + ": " + text).c_str());
}

// The player is back from the shop: what the visit changed, from the
// record as the game's file holds it now (`after`, none when unreadable).
void logHandBack(int channel, const std::optional<HandedOver>& after) {
  if (!inShop[channel]) return;
  const HandedOver before = *inShop[channel];
  inShop[channel].reset();
  std::string what = !after ? "the record cannot be read"
                            : changesBetween(before, *after);
  logChannel(channel, logText(before.name) + " left the shop: " +
                          (what.empty() ? "no change" : what));
}

// Formats the player's name, gold, weapon and strength from the record as
// read now; returns what it showed (none when the record cannot be read).
std::optional<HandedOver> formatPlayer(int16_t recordNo) {
  PlayerRecord record{};
  if (!readGamePlayer(record, recordNo)) {
    hostText(kRecordUnreadable);
    return std::nullopt;
  }
  char* name = translateColours(recordText(record, PLAYER_NAME, PLAYER_NAME_ROOM).c_str());
  std::string weapon = recordText(record, PLAYER_WEAPON_NAME, PLAYER_WEAPON_NAME_ROOM);
  std::string strength = std::to_string(playerStrength(record));
  hostText("%s", playerCardText(name, groupThousands(hostNumberText(playerGold(record))), weapon,
                                strength).c_str());
  delete[] name;
  return snapshotFrom(record);
}

void formatPrompt() {
  hostText(kGameMenu);
}

int menuInterceptKey(int channel, int key) {
  if (validChannel(channel)) menuKeys[channel] = static_cast<uint8_t>(key);
  return '\r';
}

void showMenu(int channel) {
  hostText(kGameTitle);
  formatPlayer(playerOnChannel[channel]);
  formatPrompt();
  hostSend(channel);
}

// The record changed under the player: nothing goes to the shop or the
// game's menu under their name; the call goes back to the BBS, whose login
// finds the player anew next time.
void recordChanged(int channel) {
  std::string name = "?";
  if (nameOnChannel[channel]) {
    const NameField& field = *nameOnChannel[channel];
    size_t length = std::min<size_t>(field[0], field.size() - 1);
    name = logText(std::string(reinterpret_cast<const char*>(field.data() + 1), length));
  }
  logChannel(channel, "record " + std::to_string(playerOnChannel[channel]) +
                          " no longer holds " + name + "; nothing handed over");
  hostText(kRecordNoLongerYours);
  hostSend(channel);
  playerOnChannel[channel] = -1;
  nameOnChannel[channel].reset();
  hostUser->moduleState = 0;
}

// "v": the player goes to the shop at once, inside this call.
void visitShop(int channel) {
  if (!visitsRefused.empty()) {
    logChannel(channel, "not handed over to the shop: " + visitsRefused);
    hostText("%s", shopClosedText(visitsRefused).c_str());
    formatPrompt();
    hostSend(channel);
    return;
  }
  // The name check's read is also the record the shop is handed.
  std::optional<HandedOver> handed;
  if (!stillTheirs(channel, &handed)) {
    recordChanged(channel);
    return;
  }
  std::string why;
  uint16_t shopState = prepareHandOff(channel, playerOnChannel[channel], why);
  if (shopState == NO_MODULE_STATE) {
    hostLog(("Q-VURN stand-in: cannot hand over: " + why).c_str());
    hostText(kShopClosed);
    formatPrompt();
    hostSend(channel);
    return;
  }
  hostText(kToTheShop);
  hostSend(channel);
  inShop[channel] = handed;
  commsSetInterceptor(channel, nullptr);
  hostUser->moduleState = shopState;
  hostUser->subState = 0;
  commsInject(channel, 3);
}

int gameInput() {
  int channel = hostChannel;
  if (!validChannel(channel)) return 1;
  if (hostUser->subState == GAME_BACK_FROM_SHOP) {
    hostText(kBackFromTheShop);
    // One read of the record, for the menu and the log.
    logHandBack(channel, formatPlayer(playerOnChannel[channel]));
    hostSend(channel);
    hostUser->subState = GAME_MENU;
    menuKeys[channel] = 0;
    commsSetInterceptor(channel, menuInterceptKey);
    formatPrompt();
    hostSend(channel);
    return 1;
  }

  int key = hostUser->subState == GAME_MENU ? menuKeys[channel] : 0;
  menuKeys[channel] = 0;
  hostUser->subState = GAME_MENU;
  commsSetInterceptor(channel, menuInterceptKey);
  if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
  switch (key) {
    case 0:
      if (!stillTheirs(channel)) {
        recordChanged(channel);
        return 1;
      }
      showMenu(channel);
      return 1;
    case 'v':
      visitShop(channel);
      return 1;
    case 'q':
      // State 0 gives the channel back to the host's top level, which
      // removes the interceptor and shows its own menu.
      hostText(kFarewell);
      hostSend(channel);
      hostUser->moduleState = 0;
      return 1;
    default:
      formatPrompt();
      hostSend(channel);
      return 1;
  }
}

void gameStartup() {
  static ModuleDescriptor descriptor{};
  std::snprintf(descriptor.description, sizeof descriptor.description, "%s", GAME_DESCRIPTION);
  descriptor.input = gameInput;
  playerOnChannel.fill(-1);
  for (auto& name : nameOnChannel) name.reset();
  menuKeys.fill(0);
  for (auto& visit : inShop) visit.reset();
  visitsRefused.clear();
  gameState = hostRegister(&descriptor);
  if (writeModuleList(gameState)) {
    hostStatus(GAME_STATUS_TITLE, "Initialization Successful");
  } else {
    hostStatus(GAME_STATUS_TITLE, "Initialization Failed: IGMLIST.DAT cannot be written");
  }
}

}  // namespace

HostModule gameModule() { return HostModule{GAME_KEY, gameStartup}; }

int gameHandOff(Host& host, int channel, int16_t recordNo) {
  if (channel < 0 || channel >= host.channels() || !validChannel(channel) || recordNo < 0) {
    hostLog("Q-VURN stand-in: hand-off on a channel or record that does not exist");
    return 0;
  }
  std::string why;
  uint16_t shopState = prepareHandOff(channel, recordNo, why);
  if (shopState == NO_MODULE_STATE) {
    hostLog(("Q-VURN stand-in: cannot hand over: " + why).c_str());
    return 0;
  }
  playerOnChannel[channel] = recordNo;
  // One read of the record, for the name check and the hand-over's log.
  PlayerRecord record{};
  if (readGamePlayer(record, recordNo)) {
    nameOnChannel[channel] = nameFieldFrom(record);
    inShop[channel] = snapshotFrom(record);
  } else {
    nameOnChannel[channel].reset();
    inShop[channel].reset();
  }
  HostUserRecord& user = host.user(channel);
  user.moduleState = shopState;
  user.subState = 0;
  host.inject(channel);
  return 1;
}

void gameEnter(Host& host, int channel, int16_t recordNo) {
  uint16_t state = host.stateOf(GAME_KEY);
  if (state == NO_MODULE_STATE || !validChannel(channel) || channel >= host.channels()) return;
  playerOnChannel[channel] = recordNo;
  // Read in the same turn as the login's lookup that chose the number.
  nameOnChannel[channel] = nameFieldOf(recordNo);
  menuKeys[channel] = 0;
  inShop[channel].reset();
  HostUserRecord& user = host.user(channel);
  user.moduleState = state;
  user.subState = GAME_MENU;
  host.inject(channel);
}

void gameCallEnded(int channel, CallEnd how) {
  if (!validChannel(channel) || !inShop[channel]) return;
  const HandedOver before = *inShop[channel];
  inShop[channel].reset();
  std::optional<HandedOver> now = snapshotOf(playerOnChannel[channel]);
  // A shop that wrote the record and then failed to hand the player back
  // has written something: say what, rather than "nothing written".
  std::string changes = now ? changesBetween(before, *now) : "";
  std::string name = logText(before.name);
  logChannel(channel, (how == CallEnd::HungUp ? name + " hung up in the shop"
                                              : "the BBS ended " + name + "'s call in the shop") +
                          (changes.empty() ? "; nothing written" : "; written: " + changes));
}

void gameRefuseVisits(std::string why) { visitsRefused = std::move(why); }

int16_t gamePlayerOn(int channel) { return validChannel(channel) ? playerOnChannel[channel] : -1; }

