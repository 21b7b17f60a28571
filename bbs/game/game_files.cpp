// The game's files the shop reads: the module list and the hand-off.
#include "bbs/game/game_files.h"

#include <string>

#include "bbs/game/game.h"
#include "host/host.h"

namespace {

constexpr const char* MODULE_LIST = "IGMLIST.DAT";
constexpr const char* GAME_TITLE = "`9Q-VURN `8(stand-in)";
constexpr int LIST_LINE_SIZE = 500;

std::string handOffName(int channel) { return "TEMP" + std::to_string(channel) + ".TMP"; }

bool writeWholeFile(HostFile* file, const std::string& bytes) {
  if (file == nullptr) return false;
  bool written = hostWrite(file, bytes.data(), static_cast<int32_t>(bytes.size())) ==
                 static_cast<int32_t>(bytes.size());
  return hostClose(file) == 1 && written;
}

std::string withoutLineEnd(const char* line) {
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A state number line: digits with blanks around them, 1 to 32767.
uint16_t parseStateNumber(const std::string& line) {
  size_t first = line.find_first_not_of(" \t");
  size_t last = line.find_last_not_of(" \t");
  if (first == std::string::npos) return NO_MODULE_STATE;
  std::string digits = line.substr(first, last - first + 1);
  if (digits.empty() || digits.size() > 5) return NO_MODULE_STATE;
  long value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return NO_MODULE_STATE;
    value = value * 10 + (digit - '0');
  }
  return value >= 1 && value <= 32767 ? static_cast<uint16_t>(value) : NO_MODULE_STATE;
}

}  // namespace

// The module list holds only the game's own entry after each start of the
// game: modules entered behind it by their own start-ups.
bool writeModuleList(int16_t gameState) {
  std::string entry = std::string(GAME_KEY) + "\n" + std::to_string(gameState) + "\n" +
                      GAME_TITLE + "\n";
  return writeWholeFile(hostOpen(MODULE_LIST, HOST_CREATE_BINARY), entry);
}

// The state number of the first entry for key in the module list, walked
// three lines at a time.
uint16_t findModuleState(const char* key) {
  HostFile* file = hostOpen(MODULE_LIST, HOST_READ_TEXT);
  if (file == nullptr) return NO_MODULE_STATE;
  char line[LIST_LINE_SIZE];
  uint16_t state = NO_MODULE_STATE;
  while (hostReadLine(file, line, sizeof line) != 0) {
    if (hostSameText(withoutLineEnd(line).c_str(), key)) {
      if (hostReadLine(file, line, sizeof line) != 0) state = parseStateNumber(withoutLineEnd(line));
      break;
    }
    if (hostReadLine(file, line, sizeof line) == 0 || hostReadLine(file, line, sizeof line) == 0)
      break;
  }
  hostClose(file);
  return state;
}

uint16_t prepareHandOff(int channel, int16_t recordNo, std::string& why) {
  uint16_t shopState = findModuleState(GAME_SHOP_KEY);
  if (shopState == NO_MODULE_STATE) {
    why = std::string("no usable ") + GAME_SHOP_KEY + " entry in " + MODULE_LIST;
    return NO_MODULE_STATE;
  }
  std::string name = handOffName(channel);
  std::string contents = std::string(GAME_KEY) + "\n" + std::to_string(recordNo) + "\n";
  // At its own spelling: the shop opens the name as spelled first, and a
  // look for another spelling would list the folder at every visit.
  if (!writeWholeFile(hostCreateAsSpelled(name.c_str()), contents)) {
    why = "cannot write " + name;
    return NO_MODULE_STATE;
  }
  return shopState;
}
