// Any bytes as the hand-off file TEMP0.TMP, taken through the shop's entry
// and straight out again. Whatever the file holds: it is gone afterwards,
// the visit record's texts stay terminated inside their fields, a loaded
// visit names the folder of a valid key, the working copy is the record the
// file holds (or nothing), and leaving without a purchase leaves every
// file as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "frame/channel_state.h"
#include "fuzz/fuzz_bench.h"
#include "fuzz/fuzz_check.h"
#include "gamelink/handoff.h"
#include "host/dosname.h"

using namespace fuzzbench;

namespace {

bool terminatedWithin(const char* text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Two games' folders, so that keys other than the game's own find a file.
void putPlayerFiles(FakeDisk& disk) {
  std::string qvurn;
  for (uint32_t i = 0; i < 4; ++i) qvurn += noiseRecord(i);
  disk.put(PLAYER_FILE, qvurn);
  disk.put("Game2/PLAYER.DAT", noiseRecord(7) + noiseRecord(8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bench bench(2);
  putPlayerFiles(bench.disk);
  bench.start();
  FUZZ_CHECK(bench.gunmoState() != 0);

  std::map<std::string, std::string> before;
  for (const char* path : {PLAYER_FILE, "Game2/PLAYER.DAT", "IGMLIST.DAT", "gunmo.mcv"}) {
    before[path] = *bench.disk.get(path);
  }

  bench.handOff(0, std::string(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(!bench.disk.get("TEMP0.TMP"));

  const VisitRecord& visit = visits[0];
  FUZZ_CHECK(terminatedWithin(visit.name, sizeof visit.name));
  FUZZ_CHECK(terminatedWithin(visit.gameKey, sizeof visit.gameKey));
  FUZZ_CHECK(terminatedWithin(visit.playerPath, sizeof visit.playerPath));

  if (bench.inShop(0)) {
    FUZZ_CHECK(bench.host->user(0).subState == SUB_MENU);
    const char* lineFeed = std::strchr(visit.gameKey, '\n');
    FUZZ_CHECK(lineFeed != nullptr && lineFeed[1] == '\0');
    const int keyLength = static_cast<int>(lineFeed - visit.gameKey);
    FUZZ_CHECK(isGameKeyName(visit.gameKey, keyLength));
    FUZZ_CHECK(std::string(visit.playerPath) ==
               std::string(visit.gameKey, static_cast<size_t>(keyLength)) + "\\PLAYER.DAT");
    FUZZ_CHECK(visit.playerNo >= 0);

    // The copy is the file's record, or zeros when there is no whole one.
    std::string copy(reinterpret_cast<const char*>(players[0].bytes), 236);
    std::string expected(236, '\0');
    std::optional<std::string> path = resolveDosName(bench.disk, visit.playerPath, false);
    if (path) {
      std::string file = bench.disk.get(*path).value_or("");
      size_t offset = static_cast<size_t>(visit.playerNo) * 236;
      if (offset + 236 <= file.size()) expected = file.substr(offset, 236);
    }
    FUZZ_CHECK(copy == expected);
    // Only a record read whole may be written back.
    if (expected != std::string(236, '\0')) FUZZ_CHECK(visit.playerLoaded == 1);
    if (visit.playerLoaded == 0) FUZZ_CHECK(copy == std::string(236, '\0'));

    bench.type(0, "q");
    FUZZ_CHECK(!bench.inShop(0));
  } else {
    // A file that was there but not valid: its error text, and back to the game.
    FUZZ_CHECK(bench.seen.sentTo(0).find("Error:") != std::string::npos);
  }

  for (const auto& [path, bytes] : before) FUZZ_CHECK(bench.disk.get(path) == bytes);
  return 0;
}
