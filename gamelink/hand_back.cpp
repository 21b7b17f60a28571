// The hand-back: IGMLIST.DAT is walked from its start in steps of three
// lines (key, state number, title) for the game's key; the first entry that
// matches decides. Reads are bounded, so an overlong line is taken by
// several reads, each of which counts as one line of the walk.
#include "gamelink/hand_back.h"

#include "frame/channel_state.h"
#include "gamelink/handoff.h"
#include "host/host.h"

namespace {

constexpr int LIST_LINE_LIMIT = 500;

const char* const NOT_FOUND_TEXT =
    "\n  Small error.  Couldn't find info about %s in the IGMLIST.DAT file.  Nice.\n\n";

// Reads the state-number line after a matching key line. An entry cut off
// after its key, or a line that is no state number, gives 0: the channel is
// never handed to a number made up from it.
int readStateNumber(HostFile* file, int16_t& state) {
  char line[LIST_LINE_LIMIT] = "";
  if (hostReadLine(file, line, LIST_LINE_LIMIT) == 0) {
    return 0;
  }
  // The front of a longer line is no state number, whatever it holds.
  if (lineGoesOnPastRead(file, line, LIST_LINE_LIMIT)) {
    return 0;
  }
  return parseNumberLine(line, state);
}

}  // namespace

int16_t returnToGame(const char* gameKey) {
  HostFile* file = hostOpen("IGMLIST.DAT", HOST_READ_TEXT);
  if (file == nullptr) {
    hostText("\n  Error:  IGMLIST.DAT file is missing.  Why?!\n\n");
    return 0;
  }
  char line[LIST_LINE_LIMIT];
  while (hostReadLine(file, line, LIST_LINE_LIMIT) != 0) {
    // An empty read (a zero byte first) is no key line, whatever the key.
    if (line[0] != '\0' && hostSameText(line, gameKey)) {
      int16_t state = 0;
      // The shop's own number is no game: handing the player to it would
      // leave them at a sub-state the shop has no handler for, stuck.
      if (!readStateNumber(file, state) || state == stateNumber) {
        break;
      }
      hostUser->subState = SUB_RETURNED;
      hostUser->moduleState = static_cast<uint16_t>(state);
      commsInject(hostChannel, 3);
      hostClose(file);
      return 1;
    }
    hostReadLine(file, line, LIST_LINE_LIMIT);
    hostReadLine(file, line, LIST_LINE_LIMIT);
  }
  hostClose(file);
  hostText(NOT_FOUND_TEXT, gameKey);
  return 0;
}
