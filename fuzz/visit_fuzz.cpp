// Any 236 bytes as the visitor's player record, taken through a visit of
// arbitrary keys and lines: byte 236 sets the scene (which record, a file
// cut short, turned away at the door) and every byte after it is one
// character from the caller, so every sub-state, the line escape and "b"
// with any line are reached. When the player is back in the game, the next
// byte hands them over again, to the record it picks.
//
// Checked at every character: the working copy changes only by a whole
// purchase or a whole sale as the catalogues price them (gold is neither
// lost nor created, the bytes outside the shop's fields never change), the
// file changes only when the player leaves and then only in the visited
// record, which becomes the working copy; a second visitor on channel 1
// and their record are never touched.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "frame/channel_state.h"
#include "fuzz/fuzz_bench.h"
#include "fuzz/fuzz_check.h"
#include "gamelink/player.h"
#include "shop/catalogue.h"

using namespace fuzzbench;

namespace {

constexpr int RECORDS = 4;
constexpr size_t SIZE = PLAYER_RECORD_SIZE;

std::string copyOf(int channel) {
  return std::string(reinterpret_cast<const char*>(players[channel].bytes), SIZE);
}

std::string recordAt(const std::string& file, int recordNo) {
  size_t offset = static_cast<size_t>(recordNo) * SIZE;
  return offset + SIZE <= file.size() ? file.substr(offset, SIZE) : std::string();
}

std::string withWeapon(std::string record, uint16_t number, const WeaponEntry& weapon) {
  setWord16(record, PLAYER_WEAPON_NUMBER, number);
  int length = weapon.nameLength & 0xFF;
  if (length > PLAYER_WEAPON_NAME_ROOM) length = PLAYER_WEAPON_NAME_ROOM;
  record[PLAYER_WEAPON_NAME] = static_cast<char>(length);
  std::memcpy(&record[PLAYER_WEAPON_NAME + 1], weapon.name, static_cast<size_t>(length));
  if (length < PLAYER_WEAPON_NAME_ROOM) record[PLAYER_WEAPON_NAME + 1 + length] = '\0';
  return record;
}

// The copy after a purchase or a sale of `before`, or "" when `after` is
// neither. A purchase or sale is the only change a key may make.
std::string legalChange(const std::string& before, const std::string& after) {
  const uint16_t weaponBefore = word16(before, PLAYER_WEAPON_NUMBER);
  const uint16_t weaponAfter = word16(after, PLAYER_WEAPON_NUMBER);
  const int32_t gold = word32(before, PLAYER_GOLD);
  const uint16_t strength = word16(before, PLAYER_STRENGTH);
  if (weaponBefore == 0 && weaponAfter >= 1 && weaponAfter < WEAPON_ROWS) {
    const WeaponEntry& bought = shopCatalogue[weaponAfter];
    if (gold < bought.price) return "";
    std::string expected = withWeapon(before, weaponAfter, bought);
    setWord32(expected, PLAYER_GOLD, gold - bought.price);
    setWord16(expected, PLAYER_STRENGTH, static_cast<uint16_t>(strength + bought.strength));
    return expected;
  }
  if (weaponBefore >= 1 && weaponBefore < WEAPON_ROWS && weaponAfter == 0) {
    const WeaponEntry& sold = baseCatalogue[weaponBefore];
    const int32_t paid = sold.price / 2;
    if (gold > INT32_MAX - paid) return "";
    std::string expected = withWeapon(before, 0, baseCatalogue[0]);
    setWord32(expected, PLAYER_GOLD, gold + paid);
    setWord16(expected, PLAYER_STRENGTH, static_cast<uint16_t>(strength - sold.strength));
    return expected;
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string visitor(SIZE, '\0');
  std::memcpy(visitor.data(), data, size < SIZE ? size : SIZE);
  const uint8_t scene = size > SIZE ? data[SIZE] : 0;
  const uint8_t* keys = size > SIZE + 1 ? data + SIZE + 1 : nullptr;
  const size_t keyCount = size > SIZE + 1 ? size - SIZE - 1 : 0;

  const int visited = scene & 3;
  const int otherVisited = (visited + 1) % RECORDS;
  std::string file;
  for (int i = 0; i < RECORDS; ++i) file += i == visited ? visitor : noiseRecord(static_cast<uint32_t>(i));
  if (scene & 4) file.resize(file.size() - 100);  // the last record cut short

  Bench bench(2);
  bench.disk.put(PLAYER_FILE, file);
  bench.start();
  FUZZ_CHECK(bench.gunmoState() != 0);
  if (scene & 8) bench.host->setOption(0, 1, false);

  // The second visitor waits at the menu throughout.
  bench.handOff(1, "QVURN\n" + std::to_string(otherVisited) + "\n");
  FUZZ_CHECK(bench.inShop(1));
  const std::string otherCopy = copyOf(1);

  int recordNo = visited;
  auto enter = [&](int number) {
    recordNo = number;
    bench.handOff(0, "QVURN\n" + std::to_string(number) + "\n");
    FUZZ_CHECK(bench.disk.get(PLAYER_FILE) == file);
    if (bench.inShop(0)) {
      std::string expected = recordAt(file, number);
      FUZZ_CHECK(copyOf(0) == (expected.empty() ? std::string(SIZE, '\0') : expected));
    }
  };
  enter(visited);

  for (size_t i = 0; i < keyCount; ++i) {
    if (!bench.inShop(0)) {
      // Back in the game (or at the host's top level): visit again, any
      // record but the one the second visitor holds.
      int number = keys[i] % (RECORDS - 1);
      enter(number >= otherVisited ? number + 1 : number);
      continue;
    }
    const std::string before = copyOf(0);
    bench.host->receive(0, keys[i]);
    const std::string after = copyOf(0);
    if (after != before) FUZZ_CHECK(after == legalChange(before, after));

    const std::string now = *bench.disk.get(PLAYER_FILE);
    if (now != file) {
      // Only leaving writes, only the visited record, and only what the copy holds.
      FUZZ_CHECK(!bench.inShop(0));
      FUZZ_CHECK(now.size() == file.size());
      for (int r = 0; r < RECORDS; ++r) {
        if (r != recordNo) FUZZ_CHECK(recordAt(now, r) == recordAt(file, r));
      }
      FUZZ_CHECK(recordAt(now, recordNo) == after);
      file = now;
    }
    const VisitRecord& visit = visits[0];
    FUZZ_CHECK(std::memchr(visit.name, '\0', sizeof visit.name) != nullptr);
    FUZZ_CHECK(std::memchr(visit.gameKey, '\0', sizeof visit.gameKey) != nullptr);
  }

  FUZZ_CHECK(bench.inShop(1));
  FUZZ_CHECK(copyOf(1) == otherCopy);
  FUZZ_CHECK(recordAt(*bench.disk.get(PLAYER_FILE), otherVisited) == recordAt(file, otherVisited));
  return 0;
}
