/*
 * Sets up a new BBS directory: the shipped default files, a game folder whose PLAYER.DAT holds
 * sample players, and an SSH host key. The player records are built in memory from a table and the
 * shop's catalogues, then written like the shipped files through one list of planned files. That
 * list is checked in full against the disk before anything is created, so a name already taken, in
 * any mix of upper and lower case, stops the run with the directory unchanged.
 */
#include "bbs/init.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "bbs/game.h"
#include "bbs/ssh/host_key.h"
#include "shop/catalogue.h"

const SamplePlayer samplePlayers[SAMPLE_PLAYER_COUNT] = {
    {"Rico Suave", 0, 300, 10},             // can just afford a cigar
    {"`@Luz `$Dorada", 3, 5000, 12},        // colour codes in the name
    {"Tony Montana", 8, 1500000, 40},       // something to sell
    {"El Pobre", 0, 0, 5},                  // cannot buy anything
    {"Don Magnate", 0, 2000000000, 20},     // near the top of the gold field
    {"Ana", 1, 50, 8},                      // a cheap weapon and little gold
};

// The index must be below SAMPLE_PLAYER_COUNT; it is not checked. Bytes not set here stay zero.
PlayerRecord samplePlayerRecord(int index) {
  PlayerRecord record{};
  const SamplePlayer& sample = samplePlayers[index];
  size_t nameLength = std::strlen(sample.name);
  // A length byte, then the characters without a closing zero. Colour codes count too: "`@Luz
  // `$Dorada" is stored with length 14.
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(nameLength);
  std::memcpy(&record.bytes[PLAYER_NAME + 1], sample.name, nameLength);

  const WeaponEntry& weapon =
      sample.weaponNumber == 0 ? baseCatalogue[0] : shopCatalogue[sample.weaponNumber];
  setPlayerWeaponNumber(record, sample.weaponNumber);
  setPlayerWeaponName(record, weapon.name, static_cast<uint8_t>(weapon.nameLength));
  setPlayerGold(record, sample.gold);
  // The record holds the total, base plus weapon, so changing a sample's weapon changes its stored
  // strength as well.
  setPlayerStrength(record, static_cast<uint16_t>(sample.baseStrength + weapon.strength));

  record.bytes[SAMPLE_MARK_AFTER_NAME] = 0xA5;
  // Differs by player, from 1 for Rico Suave to 6 for Ana; the other two marks are the same in
  // each record.
  record.bytes[SAMPLE_MARK_AFTER_GOLD] = static_cast<uint8_t>(index + 1);
  record.bytes[SAMPLE_MARK_LAST] = 0x5A;
  return record;
}

std::string samplePlayerFile() {
  std::string file;
  for (int index = 0; index < SAMPLE_PLAYER_COUNT; ++index) {
    PlayerRecord record = samplePlayerRecord(index);
    file.append(reinterpret_cast<const char*>(record.bytes), PLAYER_RECORD_SIZE);
  }
  return file;
}

namespace {

namespace fs = std::filesystem;

bool sameName(const std::string& first, const std::string& second) {
  if (first.size() != second.size()) return false;
  for (size_t i = 0; i < first.size(); ++i) {
    // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII byte can
    // be.
    if (std::tolower(static_cast<unsigned char>(first[i])) !=
        std::tolower(static_cast<unsigned char>(second[i])))
      return false;
  }
  return true;
}

// The entry of folder that the host would take for name: the exact
// spelling first, then any spelling.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (fs::exists(folder / name, error)) return folder / name;
  // A folder not made yet has no entries, so the check for existing files can run before the game
  // folder is created.
  if (!fs::is_directory(folder, error)) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (sameName(entry.path().filename().string(), name)) return entry.path();
  }
  return std::nullopt;
}

// Borrows its bytes: whatever they point into must outlive the plan.
struct PlannedFile {
  fs::path path;
  std::string shownName;  // as the sysop knows it, such as QVURN\PLAYER.DAT
  const char* bytes;
  size_t size;
};

// Creates the file; never replaces one that appeared in the meantime.
bool writeNewFile(const PlannedFile& file) {
  // The "x" makes fopen fail if the file exists.
  std::FILE* stream = std::fopen(file.path.c_str(), "wbx");
  if (stream == nullptr) return false;
  bool written = std::fwrite(file.bytes, 1, file.size, stream) == file.size;
  // Closes even after a short write, and counts a failed close, since buffered bytes may reach the
  // disk only then.
  return std::fclose(stream) == 0 && written;
}

}  // namespace

// Returns 0 on success, or 1 after one line on err. Files written before a later failure are left
// in place.
int initBbsDirectory(const fs::path& dir, std::ostream& out, std::ostream& err) {
  std::error_code error;
  if (fs::exists(dir, error) && !fs::is_directory(dir, error)) {
    err << "gunmo-bbs init: " << dir.string() << " exists and is not a directory\n";
    return 1;
  }
  // A game folder already there under another spelling is used as it is, rather than a second one
  // made beside it.
  fs::path gameFolder = findEntry(dir, GAME_KEY).value_or(dir / GAME_KEY);
  if (fs::exists(gameFolder, error) && !fs::is_directory(gameFolder, error)) {
    err << "gunmo-bbs init: " << gameFolder.string() << " exists and is not a directory\n";
    return 1;
  }

  // Must stay alive and unchanged until the files are written, as the plan points into it.
  std::string players = samplePlayerFile();
  std::vector<PlannedFile> planned;
  for (size_t i = 0; i < shippedDefaultCount; ++i) {
    const ShippedFile& shipped = shippedDefaults[i];
    planned.push_back({dir / shipped.name, shipped.name,
                       reinterpret_cast<const char*>(shipped.bytes), shipped.size});
  }
  planned.push_back({gameFolder / "PLAYER.DAT", std::string(GAME_KEY) + "\\PLAYER.DAT",
                     players.data(), players.size()});

  for (const PlannedFile& file : planned) {
    std::optional<fs::path> existing = findEntry(file.path.parent_path(), file.path.filename().string());
    if (existing) {
      err << "gunmo-bbs init: " << existing->string() << " exists; not overwriting it\n";
      return 1;
    }
  }

  // Makes dir too when missing, as the game folder lies inside it; folders already there are no
  // error.
  fs::create_directories(gameFolder, error);
  if (error) {
    err << "gunmo-bbs init: cannot make " << gameFolder.string() << ": " << error.message() << "\n";
    return 1;
  }
  for (const PlannedFile& file : planned) {
    if (!writeNewFile(file)) {
      err << "gunmo-bbs init: cannot write " << file.path.string() << ": "
          << std::strerror(errno) << "\n";
      return 1;
    }
  }

  // Made here rather than at the first `serve --ssh`, so the sysop can
  // publish its fingerprint before anyone calls.
  std::string keyError;
  std::optional<HostKey> key = loadOrMakeHostKey(dir, keyError);
  if (!key) {
    err << "gunmo-bbs init: SSH host key: " << keyError << "\n";
    return 1;
  }
  out << "Made the BBS directory " << dir.string() << ":";
  for (const PlannedFile& file : planned) out << " " << file.shownName;
  // Listed only if made in this run; a key that was already there is loaded, and its fingerprint
  // still shown.
  if (key->made) out << " " << SSH_HOST_KEY_FILE_NAME;
  out << " (" << SAMPLE_PLAYER_COUNT << " sample players)\n";
  out << "SSH host key fingerprint: " << key->fingerprint << "\n";
  return 0;
}
