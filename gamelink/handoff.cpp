// The hand-off: the game leaves TEMP<channel>.TMP with its key and the
// player's record number, and passes the channel to the module.
//
// The key becomes a folder name, so it is checked before anything is built
// from it. A file that was there but not valid is deleted all the same, so
// it is not read again at every keystroke, and leaves no trace of the
// channel's previous visitor behind.
#include "gamelink/handoff.h"

#include <cstdio>
#include <cstring>

#include "frame/channel_state.h"
#include "gamelink/player.h"
#include "host/host.h"
#include "text/replace.h"

namespace {

const char* const BAD_KEY_TEXT = "\n  Error:  %s has a bad game key.\n\n";
const char* const INCOMPLETE_TEXT =
    "\n  Error:  %s does not hold both a game key and a player number.\n\n";
const char* const BAD_NUMBER_TEXT = "\n  Error:  %s has a bad player number.\n\n";

constexpr int NAME_LIMIT = static_cast<int>(sizeof(VisitRecord::name)) - 1;
static_assert(NAME_LIMIT <= PLAYER_NAME_ROOM, "the name is taken from inside its field");
static_assert(HANDOFF_KEY_LIMIT <= static_cast<int>(sizeof(VisitRecord::gameKey)),
              "a key line fits the visit's field");

// Everything that belonged to the channel's previous visitor. gameKey stays:
// it names the game, which the caller still needs for the hand-back.
void forgetVisitor(VisitRecord& visit) {
  visit.playerNo = 0;
  visit.name[0] = '\0';
  visit.playerPath[0] = '\0';
  visit.choice = 0;
  visit.pending = 0;
  visit.playerLoaded = 0;
  players[hostChannel] = PlayerRecord{};
}

// Reads line 1 into keyLine. Returns null when it is a whole, valid key
// line, else the error text that fits.
const char* readKeyLine(HostFile* file, char (&keyLine)[HANDOFF_KEY_LIMIT]) {
  keyLine[0] = '\0';
  if (hostReadLine(file, keyLine, HANDOFF_KEY_LIMIT) == 0) {
    return INCOMPLETE_TEXT;
  }
  const char* lineFeed = std::strchr(keyLine, '\n');
  if (lineFeed == nullptr) {
    // A full read without its line end is a key that is too long; anything
    // shorter is a file that ends inside line 1.
    return std::strlen(keyLine) >= HANDOFF_KEY_LIMIT - 1 ? BAD_KEY_TEXT : INCOMPLETE_TEXT;
  }
  return isGameKeyName(keyLine, static_cast<int>(lineFeed - keyLine)) ? nullptr : BAD_KEY_TEXT;
}

// Reads line 2 into recordNo. Returns null on success, else the error text.
const char* readNumberLine(HostFile* file, int16_t& recordNo) {
  char line[HANDOFF_NUMBER_LIMIT] = "";
  if (hostReadLine(file, line, HANDOFF_NUMBER_LIMIT) == 0) {
    return INCOMPLETE_TEXT;
  }
  // The digits may go on past the limit.
  if (lineGoesOnPastRead(file, line, HANDOFF_NUMBER_LIMIT)) {
    return BAD_NUMBER_TEXT;
  }
  return parseNumberLine(line, recordNo) ? nullptr : BAD_NUMBER_TEXT;
}

}  // namespace

int isGameKeyName(const char* key, int length) {
  if (length < 1 || length > 8) {
    return 0;
  }
  for (int i = 0; i < length; ++i) {
    unsigned char character = static_cast<unsigned char>(key[i]);
    if (character < 32 || character == 127 || character == '\\' || character == '/' ||
        character == ':' || character == ' ') {
      return 0;
    }
  }
  if (key[0] == '.' && (length == 1 || (length == 2 && key[1] == '.'))) {
    return 0;
  }
  return 1;
}

int lineGoesOnPastRead(HostFile* file, const char* line, int size) {
  if (std::strchr(line, '\n') != nullptr || std::strlen(line) < static_cast<size_t>(size - 1)) {
    return 0;
  }
  // A zero byte ends what is seen of a line, as it does in the full read.
  char probe[2] = "";
  return hostReadLine(file, probe, sizeof probe) != 0 && probe[0] != '\0' && probe[0] != '\n';
}

int parseNumberLine(const char* line, int16_t& value) {
  const char* at = line;
  while (*at == ' ' || *at == '\t') {
    ++at;
  }
  if (*at < '0' || *at > '9') {
    return 0;
  }
  int32_t number = 0;
  while (*at >= '0' && *at <= '9') {
    number = number * 10 + (*at - '0');
    if (number > 32767) {
      return 0;
    }
    ++at;
  }
  while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n') {
    ++at;
  }
  if (*at != '\0') {
    return 0;
  }
  value = static_cast<int16_t>(number);
  return 1;
}

int16_t loadHandOff() {
  char handOffName[24];
  std::snprintf(handOffName, sizeof handOffName, "TEMP%d.TMP", hostChannel);

  VisitRecord& visit = visits[hostChannel];
  HostFile* file = hostOpen(handOffName, HOST_READ_TEXT);
  if (file == nullptr) {
    // The entry shows the menu after these lines: it must not show, or
    // later save, the channel's previous visitor.
    forgetVisitor(visit);
    hostText("\n  Error:  Could not find %s to get player info.\n", handOffName);
    hostText("  This module cannot be run directly, Q-VURN must call it.\n");
    hostText("  Q-VURN V1.22+ contains an IGM Manager internally, use it to install this!\n\n");
    return HANDOFF_MISSING;
  }

  char keyLine[HANDOFF_KEY_LIMIT] = {};
  int16_t recordNo = 0;
  const char* failure = readKeyLine(file, keyLine);
  if (failure == nullptr) {
    std::memcpy(visit.gameKey, keyLine, sizeof keyLine);
    failure = readNumberLine(file, recordNo);
  }
  hostClose(file);
  hostDelete(handOffName);

  if (failure != nullptr) {
    forgetVisitor(visit);
    hostText(failure, handOffName);
    return HANDOFF_INVALID;
  }

  char directory[REPLACE_TEXT_SIZE];
  std::snprintf(directory, sizeof directory, "%s", visit.gameKey);
  char nothing[1] = "";
  replaceAll("\n", nothing, directory);
  char path[sizeof visit.playerPath];
  constexpr int directoryRoom = static_cast<int>(sizeof path - sizeof "\\PLAYER.DAT");
  std::snprintf(path, sizeof path, "%.*s\\PLAYER.DAT", directoryRoom, directory);

  // A record that cannot be read whole leaves an empty copy, never the
  // previous visitor's.
  PlayerRecord& player = players[hostChannel];
  player = PlayerRecord{};
  visit.playerNo = recordNo;
  visit.playerLoaded = readPlayer(player, path, recordNo) ? 1 : 0;

  uint8_t nameLength = player.bytes[PLAYER_NAME];
  if (nameLength > NAME_LIMIT) {
    nameLength = NAME_LIMIT;
  }
  countedToText(visit.name, nameLength, &player.bytes[PLAYER_NAME + 1]);
  std::memcpy(visit.playerPath, path, sizeof path);
  visit.choice = 0;
  visit.pending = 0;
  return HANDOFF_LOADED;
}
