// Any bytes as IGMLIST.DAT when a player leaves the shop: the first byte
// picks the game's key, the rest is the module list. The hand-back must do
// exactly what an independent walk of the list says: hand the channel to
// the state number of the first entry under the key (unless that is the
// shop's own), or leave the channel
// where it was with the error text, and never touch the list.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/channel_state.h"
#include "fuzz/fuzz_bench.h"
#include "fuzz/fuzz_check.h"

using namespace fuzzbench;

namespace {

const char* const KEYS[] = {"QVURN", "qvurn", "Game2", "A", "LONGKEY8"};
constexpr size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];
constexpr size_t LINE_LIMIT = 499;  // characters of one read of the walk

// The list as the walk reads it: text mode drops a carriage return before a
// line feed; each read ends after a line feed or at the limit.
std::vector<std::string> reads(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    line += c;
    if (c == '\n' || line.size() == LINE_LIMIT) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// What a C string comparison sees of a read: up to its first zero byte.
std::string asText(const std::string& read) { return read.substr(0, read.find('\0')); }

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Blanks, 0 to 32767 in digits, blanks and line ends: the state number.
std::optional<uint16_t> stateNumber(const std::string& read) {
  // The front of a longer line: the module sees a full text without its line feed.
  std::string text = asText(read);
  if (text.size() >= LINE_LIMIT && text.back() != '\n') return std::nullopt;
  size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos || text[at] < '0' || text[at] > '9') return std::nullopt;
  long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    if (value > 32767) return std::nullopt;
  }
  if (text.find_first_not_of(" \t\r\n", at) != std::string::npos) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// The state the channel must be handed to, or nullopt for "no entry". The
// shop's own state number is no game's.
std::optional<uint16_t> expectedState(const std::string& list, const std::string& keyLine,
                                      uint16_t shopState) {
  std::vector<std::string> lines = reads(list);
  for (size_t i = 0; i < lines.size(); i += 3) {
    std::string key = asText(lines[i]);
    if (key.empty() || !sameText(key, keyLine)) continue;
    if (i + 1 >= lines.size()) return std::nullopt;
    std::optional<uint16_t> state = stateNumber(lines[i + 1]);
    if (state == shopState) return std::nullopt;
    return state;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string key = KEYS[data[0] % KEY_COUNT];
  const std::string list(reinterpret_cast<const char*>(data + 1), size - 1);

  Bench bench(2);
  bench.start();
  FUZZ_CHECK(bench.gunmoState() != 0);
  bench.disk.put("IGMLIST.DAT", list);
  bench.handOff(0, key + "\n1\n");
  FUZZ_CHECK(bench.inShop(0));
  bench.take(0);
  bench.seen.calls.clear();

  bench.type(0, "q");
  FUZZ_CHECK(!bench.seen.calls.empty());
  const CallSeen& leave = bench.seen.calls.front();
  FUZZ_CHECK(leave.module == "GUNMO");
  const std::string said = bench.take(0);

  std::optional<uint16_t> expected = expectedState(list, key + "\n", bench.gunmoState());
  if (expected) {
    FUZZ_CHECK(leave.returned == 1);
    FUZZ_CHECK(leave.moduleState == *expected);
    FUZZ_CHECK(leave.subState == SUB_RETURNED);
    FUZZ_CHECK(said.find("Couldn't find info") == std::string::npos);
  } else {
    FUZZ_CHECK(leave.returned == 0);
    FUZZ_CHECK(leave.moduleState == bench.gunmoState());
    FUZZ_CHECK(leave.subState == SUB_MENU);
    FUZZ_CHECK(said.find("Couldn't find info about " + key + "\n in the IGMLIST.DAT file.") !=
               std::string::npos);
    // Nothing was injected: the next call is the host's, not the game's.
    for (size_t i = 1; i < bench.seen.calls.size(); ++i) {
      FUZZ_CHECK(bench.seen.calls[i].module != "QVURN");
    }
  }
  FUZZ_CHECK(bench.disk.get("IGMLIST.DAT") == list);
  return 0;
}
