/*
 * Builds a throwaway BBS folder with its player records and module list, starts a host over it,
 * and drives visits by channel. A small game in this file takes the first module state and hands
 * visitors to GUNMO by way of a TEMP file and the user record; it counts those that come back in
 * the file-level handBacks vector, which the constructor resets. For a visit, prepareVisit comes
 * first, then enter and the keys (visit does both), and recordAfterVisit last. The observer keeps
 * one byte total and one last send for all channels together.
 */
#include "bench/bench_bbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/channel_state.h"
#include "frame/startup.h"
#include "gamelink/player.h"

#ifndef GUNMO_DEFAULTS_DIR
#error "GUNMO_DEFAULTS_DIR names the folder of the shipped gunmo.mcv"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* GAME_KEY_NAME = "QVURN";

// The bench's game: registers before GUNMO and counts the players it gets back.
namespace bench_game {
ModuleDescriptor descriptor = {};
std::vector<int> handBacks;
int onInput() {
  // Other input is ignored, and a channel at or past the vector's size is not counted, so the
  // vector must be sized before visitors come.
  if (hostUser->subState == SUB_RETURNED && hostChannel < static_cast<int>(handBacks.size())) {
    ++handBacks[static_cast<size_t>(hostChannel)];
  }
  return 1;
}
void startup() {
  // The descriptor is static because the host is given its address; clearing it here lets a second
  // BenchBbs in the same process start from zeros.
  descriptor = {};
  std::strcpy(descriptor.description, "Bench game");
  descriptor.input = onInput;
  hostRegister(&descriptor);
}
}  // namespace bench_game

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes the low `width` bytes, lowest first: 1000000 (0x0F4240) in 4 bytes becomes 40 42 0F 00.
// The bytes must already exist in the string, since nothing is appended.
void putLittleEndian(std::string& bytes, int offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[static_cast<size_t>(offset + i)] = static_cast<char>(value >> (8 * i));
}

// The module's state numbers: the game registers first, GUNMO second.
constexpr int GAME_STATE = 1;

}  // namespace

class BenchBbs::Observer : public HostObserver {
 public:
  void sent(int channel, std::string_view bytes) override {
    (void)channel;
    bytesSent += static_cast<int64_t>(bytes.size());
    lastSend.assign(bytes);
  }
  int64_t bytesSent = 0;
  std::string lastSend;
};

std::string benchPlayerRecord(int recordNo) {
  std::string bytes(PLAYER_RECORD_SIZE, '\0');
  // The filler depends on the record number: byte 2 of record 9 is 2 * 37 + 9 = 83. The real
  // fields overwrite parts of it, so they have to come after.
  for (int i = 0; i < PLAYER_RECORD_SIZE; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>((i * 37 + recordNo) & 0xFF);
  std::string name = "`@Caller `$" + std::to_string(recordNo);
  // Strings are stored as a length byte followed by the characters: for record 7 the name has 12
  // characters, colour codes included, so this byte is 12.
  bytes[PLAYER_NAME] = static_cast<char>(name.size());
  name.copy(&bytes[PLAYER_NAME + 1], name.size());
  putLittleEndian(bytes, PLAYER_WEAPON_NUMBER, 0, 2);
  std::string fists = "Fists!";
  bytes[PLAYER_WEAPON_NAME] = static_cast<char>(fists.size());
  fists.copy(&bytes[PLAYER_WEAPON_NAME + 1], fists.size());
  bytes[PLAYER_WEAPON_NAME + 1 + fists.size()] = '\0';
  putLittleEndian(bytes, PLAYER_GOLD, static_cast<uint32_t>(BENCH_START_GOLD), 4);
  putLittleEndian(bytes, PLAYER_STRENGTH, BENCH_START_STRENGTH, 2);
  return bytes;
}

void BenchBbs::fillFolder(const std::string& folder, const BenchBbsOptions& options) {

  fs::copy_file(fs::path(GUNMO_DEFAULTS_DIR) / "gunmo.mcv", folder + "/gunmo.mcv");
  fs::copy_file(fs::path(GUNMO_DEFAULTS_DIR) / "GUNMO.MDF", folder + "/GUNMO.MDF");
  // An entry is three lines: key, state number, title. Numbers start at 100 to stay clear of
  // GAME_STATE. With 2 entries before the game and 3 after, the calls make IGM0 and IGM1, then
  // IGM2 to IGM4, so no key or state occurs twice.
  auto others = [](int from, int count) {
    std::string entries;
    for (int i = from; i < from + count; ++i) {
      entries += "IGM" + std::to_string(i) + "\n" + std::to_string(100 + i) +
                 "\n`2Another module " + std::to_string(i) + "\n";
    }
    return entries;
  };
  std::string list = others(0, options.entriesBeforeGame);
  // The state written here has to equal the one the host gives the game; the constructor checks
  // that after loading.
  list += std::string(GAME_KEY_NAME) + "\n" + std::to_string(GAME_STATE) + "\n`9Q-VURN\n";
  list += others(options.entriesBeforeGame, options.entriesAfterGame);
  writeFile(folder + "/IGMLIST.DAT", list);
  fs::create_directory(folder + "/" + GAME_KEY_NAME);
  std::string players;
  players.reserve(static_cast<size_t>(options.playerRecords) * PLAYER_RECORD_SIZE);
  for (int i = 0; i < options.playerRecords; ++i) players += benchPlayerRecord(i);
  writeFile(folder + "/" + GAME_KEY_NAME + "/PLAYER.DAT", players);
}

BenchBbs::BenchBbs(const BenchBbsOptions& options)
    : playerRecords_(options.playerRecords) {
  fillFolder(folder_, options);
  // With fewer records than channels, recordOf would go negative for the highest channels.
  if (options.playerRecords < options.channels) {
    throw std::invalid_argument("one player record per channel at least");
  }
  disk_ = std::make_unique<RealDisk>(folder_, options.sync);
  observer_ = std::make_unique<Observer>();
  bench_game::handBacks.assign(static_cast<size_t>(options.channels), 0);
  HostConfig config;
  config.channels = options.channels;
  if (options.recordOperations) recorder_ = std::make_unique<RecordingDisk>(*disk_);
  // The recorder wraps the real disk, so operations still reach the folder. The host gets plain
  // pointers to disk and observer; both members are declared before host_ and so outlive it.
  config.disk = recorder_ ? static_cast<DiskInterface*>(recorder_.get()) : disk_.get();
  config.observer = observer_.get();
  host_ = std::make_unique<Host>(config);
  // Load order decides the state numbers, so the game must come before GUNMO to get state 1.
  host_->load({GAME_KEY_NAME, bench_game::startup});
  host_->load({"GUNMO", _INIT__ARSNL});
  if (host_->stateOf(GAME_KEY_NAME) != GAME_STATE || host_->stateOf("GUNMO") == 0) {
    throw std::runtime_error("the game or GUNMO did not start in " + folder_);
  }
}

// The host first: its modules' shutdown still writes in the folder.
BenchBbs::~BenchBbs() { host_.reset(); }

int16_t BenchBbs::recordOf(int channel) const {
  // The last records, so that the seek goes as far as the file allows.
  return static_cast<int16_t>(playerRecords_ - 1 - channel);
}

std::string BenchBbs::handOffPath(int channel) const {
  return folder_ + "/TEMP" + std::to_string(channel) + ".TMP";
}
std::string BenchBbs::playerPath() const { return folder_ + "/" + GAME_KEY_NAME + "/PLAYER.DAT"; }
std::string BenchBbs::moduleListPath() const { return folder_ + "/IGMLIST.DAT"; }

void BenchBbs::prepareVisit(int channel) {
  int16_t recordNo = recordOf(channel);
  std::string record = benchPlayerRecord(recordNo);
  // Opened without O_CREAT or O_TRUNC: a missing player file is an error, and pwrite replaces this
  // one record while the other visitors' records stay.
  int fd = ::open(playerPath().c_str(), O_WRONLY);
  bool ok = fd >= 0 && ::pwrite(fd, record.data(), record.size(),
                                static_cast<off_t>(recordNo) * PLAYER_RECORD_SIZE) ==
                           static_cast<ssize_t>(record.size());
  if (fd >= 0) ::close(fd);
  std::string handOff = std::string(GAME_KEY_NAME) + "\n" + std::to_string(recordNo) + "\n";
  fd = ::open(handOffPath(channel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failure above skips this write through the short circuit, but the descriptor is still closed
  // before the throw below.
  ok = ok && fd >= 0 && ::write(fd, handOff.data(), handOff.size()) == static_cast<ssize_t>(handOff.size());
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot prepare a visit in " + folder_);
}

void BenchBbs::enter(int channel) {
  HostUserRecord& user = host_->user(channel);
  // Both fields are set before inject, so that the input it raises finds GUNMO's state and the
  // entry step.
  user.moduleState = host_->stateOf("GUNMO");
  user.subState = SUB_ENTRY;
  host_->inject(channel);
}

void BenchBbs::visit(int channel) {
  enter(channel);
  // The loop variable hides the method of the same name, hence this->key.
  for (const char* key = BENCH_VISIT_KEYS; *key; ++key) this->key(channel, *key);
}

// The count runs over all visits since construction, so a caller repeating visits compares
// differences. The channel must be below options.channels.
int BenchBbs::handBacks(int channel) const { return bench_game::handBacks[static_cast<size_t>(channel)]; }

bool BenchBbs::recordAfterVisit(int channel) const {
  std::string file = readFile(playerPath());
  size_t offset = static_cast<size_t>(recordOf(channel)) * PLAYER_RECORD_SIZE;
  // A missing file reads as an empty string and ends here too, as false.
  if (file.size() < offset + PLAYER_RECORD_SIZE) return false;
  PlayerRecord record;
  std::memcpy(record.bytes, file.data() + offset, PLAYER_RECORD_SIZE);
  // Buying and selling leaves 1000000 - 250 + 100 = 999850 gold and strength 100 + 6 - 5 = 101.
  // The hand-off file must also be gone.
  return playerGold(record) == BENCH_END_GOLD && playerStrength(record) == BENCH_END_STRENGTH &&
         playerWeaponNumber(record) == 0 && !fs::exists(handOffPath(channel));
}

int64_t BenchBbs::bytesSent() const { return observer_->bytesSent; }
const std::string& BenchBbs::lastSend() const { return observer_->lastSend; }
