/*
 * Fills a BBS directory for first use and builds the sample player records that may go into it.
 * initBbsDirectory works in two phases: it lists what is already there and gathers the default
 * files' names and bytes in memory, then starts writing once no name clashes. The sample table
 * feeds both the player file and the users file, which are tied together by the player's name. The
 * SSH host key and the metrics token follow, each kept if present, and then the report. Each
 * failure ends the run with one line on err and status 1.
 */
#include "bbs/tools/init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "bbs/console/metrics_token.h"
#include "common/descriptor_bytes.h"
#include "bbs/game/game.h"
#include "bbs/auth/names.h"
#include "bbs/ssh/host_key.h"
#include "bbs/login/users.h"
#include "common/beneath.h"
#include "shop/catalogue.h"

// The position in this table is the record number in the player file, so reordering it moves the
// records and breaks the test that reads record 1 byte by byte. Gold has to fit a signed 32-bit
// field: 2000000000 stays below the limit of 2147483647.
const SamplePlayer samplePlayers[SAMPLE_PLAYER_COUNT] = {
    {"Rico Suave", 0, 300, 10},             // can just afford a cigar
    {"`@Luz `$Dorada", 3, 5000, 12},        // colour codes in the name
    {"Tony Montana", 8, 1500000, 40},       // something to sell
    {"El Pobre", 0, 0, 5},                  // cannot buy anything
    {"Don Magnate", 0, 2000000000, 20},     // near the top of the gold field
    {"Ana", 1, 50, 8},                      // a cheap weapon and little gold
};

// The record starts zeroed, so whatever is not set here stays zero. The index must lie in 0 to 5,
// since it goes straight into the table.
PlayerRecord samplePlayerRecord(int index) {
  PlayerRecord record{};
  const SamplePlayer& sample = samplePlayers[index];
  // The name is stored as a length byte followed by the characters, with no terminator. Colour
  // codes count towards the length: "`@Luz `$Dorada" gives 14.
  size_t nameLength = std::strlen(sample.name);
  record.bytes[PLAYER_NAME] = static_cast<uint8_t>(nameLength);
  std::memcpy(&record.bytes[PLAYER_NAME + 1], sample.name, nameLength);

  // Weapon 0 takes its name and strength from baseCatalogue; the other numbers index shopCatalogue
  // directly.
  const WeaponEntry& weapon =
      sample.weaponNumber == 0 ? baseCatalogue[0] : shopCatalogue[sample.weaponNumber];
  setPlayerWeaponNumber(record, sample.weaponNumber);
  setPlayerWeaponName(record, weapon.name, static_cast<uint8_t>(weapon.nameLength));
  setPlayerGold(record, sample.gold);
  // The stored strength includes the weapon's: record 1 has 12 of its own and 22 from the weapon,
  // so 34.
  setPlayerStrength(record, static_cast<uint16_t>(sample.baseStrength + weapon.strength));

  record.bytes[SAMPLE_MARK_AFTER_NAME] = 0xA5;
  // Differs from record to record, so a record that ends up in another's place can be told apart.
  record.bytes[SAMPLE_MARK_AFTER_GOLD] = static_cast<uint8_t>(index + 1);
  record.bytes[SAMPLE_MARK_LAST] = 0x5A;
  return record;
}

// Records follow one another without header or separator, so record i begins at i * 236 and six
// make 1416 bytes. The explicit length in append matters because records contain zero bytes.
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

// The name of an entry in the listing that the host would take for name
// (DOS names: any case), if there is one.
std::optional<std::string> findEntry(const std::vector<std::string>& listing,
                                     const std::string& name) {
  // Folds A to Z whatever the locale; other bytes must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const std::string& entry : listing) {
    // The sizes are compared first because std::equal reads as many characters from name as entry
    // has.
    if (entry.size() == name.size() &&
        std::equal(entry.begin(), entry.end(), name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return entry;
    }
  }
  return std::nullopt;
}

// One file to be written, complete in memory before the first write. A slash in path means the
// file belongs in the game folder; the clash check splits the path there.
struct PlannedFile {
  std::string path;       // beneath the BBS directory, such as QVURN/PLAYER.DAT
  std::string shownName;  // as the sysop knows it, such as QVURN\PLAYER.DAT
  std::string bytes;
};

// Creates the file beneath the directory; never replaces one that appeared
// in the meantime, and never follows a symlink planted there.
bool writeNewFile(const HeldDirectory& dir, const PlannedFile& file) {
  // O_EXCL makes the open fail if the name exists by now, which closes the gap between the clash
  // check and this write.
  int fd = dir.openFile(file.path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool written = writeAllBytes(fd, file.bytes);
  // Closed even after a failed write, so the descriptor is not leaked. The result counts too,
  // since some file systems report a write error only at close.
  bool closed = ::close(fd) == 0;
  return written && closed;
}

// Makes dir itself (and its parents when asked); false, with one line to
// err, when it cannot.
bool makeDirectory(const fs::path& dir, bool parents, std::ostream& err) {
  std::error_code error;
  if (fs::is_directory(dir, error)) return true;
  // Looks at the entry itself, not at a link's target, so a dangling symlink is reported as
  // existing instead of passing for a free name.
  if (fs::exists(fs::symlink_status(dir, error))) {
    err << "gunmo-bbs init: " << dir.string() << " exists and is not a directory\n";
    return false;
  }
  // A bare name such as "bbs" has no parent path; its parent is the current directory.
  fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
  if (!fs::is_directory(parent, error)) {
    if (!parents) {
      err << "gunmo-bbs init: there is no folder " << parent.string() << " to make "
          << dir.filename().string() << " in (--parents makes it)\n";
      return false;
    }
    fs::create_directories(parent, error);
    if (error) {
      err << "gunmo-bbs init: cannot make " << parent.string() << ": " << error.message() << "\n";
      return false;
    }
  }
  // Only the last folder is made with mode 0700; missing parents get the default permissions of
  // create_directories.
  if (::mkdir(dir.c_str(), 0700) != 0) {
    err << "gunmo-bbs init: cannot make " << dir.string() << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

}  // namespace

int initBbsDirectory(const fs::path& dir, const InitOptions& options, std::ostream& out,
                     std::ostream& err) {
  if (!makeDirectory(dir, options.parents, err)) return 1;
  HeldDirectory held(dir);
  std::optional<std::vector<std::string>> top = held.valid() ? held.list("") : std::nullopt;
  if (!top) {
    err << "gunmo-bbs init: cannot read " << dir.string() << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  // Keeps the spelling found on disk: an existing "qvurn" is filled rather than joined by a second
  // folder differing in case.
  const std::string gameFolder = findEntry(*top, GAME_KEY).value_or(GAME_KEY);
  std::optional<struct stat> gameStatus = held.status(gameFolder);
  if (gameStatus && !S_ISDIR(gameStatus->st_mode)) {
    err << "gunmo-bbs init: " << (dir / gameFolder).string() << " exists and is not a directory\n";
    return 1;
  }
  // Stays empty when there is no game folder yet, so nothing in it can clash.
  std::vector<std::string> inGameFolder;
  if (gameStatus) {
    std::optional<std::vector<std::string>> listed = held.list(gameFolder);
    if (!listed) {
      err << "gunmo-bbs init: cannot read " << (dir / gameFolder).string() << ": "
          << std::strerror(errno) << "\n";
      return 1;
    }
    inGameFolder = *listed;
  }

  std::vector<PlannedFile> planned;
  for (size_t i = 0; i < shippedDefaultCount; ++i) {
    const ShippedFile& shipped = shippedDefaults[i];
    planned.push_back({shipped.name, shipped.name,
                       std::string(reinterpret_cast<const char*>(shipped.bytes), shipped.size)});
  }
  planned.push_back({gameFolder + "/PLAYER.DAT", std::string(GAME_KEY) + "\\PLAYER.DAT",
                     options.samples ? samplePlayerFile() : std::string()});

  // The whole plan is checked before anything in it is written; checking file by file while
  // writing would leave a half-filled directory on a clash.
  for (const PlannedFile& file : planned) {
    const bool inGame = file.path.find('/') != std::string::npos;
    const std::string name = inGame ? file.path.substr(file.path.find('/') + 1) : file.path;
    if (std::optional<std::string> existing = findEntry(inGame ? inGameFolder : *top, name)) {
      err << "gunmo-bbs init: " << (inGame ? dir / gameFolder / *existing : dir / *existing).string()
          << " exists; not overwriting it\n";
      return 1;
    }
  }
  // Checked apart from the plan because changeUsers writes this file. Without samples it is not
  // written, so an existing one is no reason to refuse.
  if (options.samples && findEntry(*top, USERS_FILE_NAME)) {
    err << "gunmo-bbs init: " << (dir / *findEntry(*top, USERS_FILE_NAME)).string()
        << " exists; not overwriting it\n";
    return 1;
  }

  if (!gameStatus && !held.makeFolder(gameFolder, 0700)) {
    err << "gunmo-bbs init: cannot make " << (dir / gameFolder).string() << ": "
        << std::strerror(errno) << "\n";
    return 1;
  }
  for (const PlannedFile& file : planned) {
    if (!writeNewFile(held, file)) {
      err << "gunmo-bbs init: cannot write " << (dir / file.path).string() << ": "
          << std::strerror(errno) << "\n";
      return 1;
    }
  }
  if (options.samples) {
    // No sample player can be claimed by a caller: each waits for the
    // sysop's passwd.
    std::string error;
    // The flag is filed under the plain name, which is also what the report below tells the sysop
    // to use.
    auto awaitPasswords = [](UsersFile& users) {
      for (const SamplePlayer& sample : samplePlayers) {
        users.setFlag(plainName(sample.name), AWAITING_PASSWORD_FLAG, true);
      }
    };
    if (!changeUsers(dir / USERS_FILE_NAME, awaitPasswords, error)) {
      err << "gunmo-bbs init: cannot write " << (dir / USERS_FILE_NAME).string() << ": " << error
          << "\n";
      return 1;
    }
  }

  // Made here rather than at the first `serve --ssh`, so the sysop can
  // publish its fingerprint before anyone calls.
  std::string keyError;
  // An existing key is loaded and left as it is, so it is not part of the clash check.
  std::optional<HostKey> key = loadOrMakeHostKey(dir, keyError);
  if (!key) {
    err << "gunmo-bbs init: SSH host key: " << keyError << "\n";
    return 1;
  }
  // The scrapers' token too, so that it can be handed out before the
  // first serve --metrics.
  std::optional<MetricsToken> token = loadOrMakeMetricsToken(dir, keyError);
  if (!token) {
    err << "gunmo-bbs init: metrics token: " << keyError << "\n";
    return 1;
  }
  out << "Made the BBS directory " << dir.string() << ":";
  for (const PlannedFile& file : planned) out << " " << file.shownName;
  // A key or token that was already there is left out of the list of things made; the fingerprint
  // below is printed either way.
  if (key->made) out << " " << SSH_HOST_KEY_FILE_NAME;
  if (token->made) out << " " << METRICS_TOKEN_FILE_NAME;
  if (options.samples) {
    out << " " << USERS_FILE_NAME << "\n"
        << SAMPLE_PLAYER_COUNT << " sample players, each awaiting a password before anyone can "
        << "log in with it:";
    for (const SamplePlayer& sample : samplePlayers) out << " \"" << plainName(sample.name) << "\"";
    out << "\nSet one with: gunmo-bbs passwd --dir " << dir.string() << " NAME\n";
  } else {
    out << "\nNo players yet: a caller's first login makes one.\n";
  }
  out << "SSH host key fingerprint: " << key->fingerprint << "\n";
  return 0;
}
