#include "reliability/loopback_bbs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "bbs/login/users.h"
#include "reliability/shop_model.h"

namespace loopback {

namespace {

constexpr int RECORD = shopmodel::RECORD_SIZE;

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

long countChanged(const std::string& now, const std::string& expected) {
  long changed = static_cast<long>(now.size() > expected.size() ? now.size() - expected.size()
                                                                 : expected.size() - now.size());
  for (size_t i = 0; i < now.size() && i < expected.size(); ++i) changed += now[i] != expected[i];
  return changed;
}

std::string noise(Dice& dice) {
  std::string bytes(RECORD, '\0');
  for (char& byte : bytes) byte = static_cast<char>(dice.below(256));
  return bytes;
}

const char* const BASE_NAMES[] = {"Fists!", "Stick", "Club", "Knife", "Axe", "Sword",
                                  "Pistol", "Musket", "Rifle", "Grenade", "Mortar",
                                  "Cannon", "Tank", "Jet", "Missile", "Nuke"};

}  // namespace

std::string playerRecord(Dice& dice, const std::string& name) {
  uint16_t weapon = dice.chance(40) ? static_cast<uint16_t>(1 + dice.below(15)) : 0;
  int32_t gold = static_cast<int32_t>(dice.next() % 5000000u);
  uint16_t strength = static_cast<uint16_t>(2000 + dice.below(3000));
  return shopmodel::makeRecord(noise(dice), name, weapon, BASE_NAMES[weapon], gold, strength);
}

std::optional<std::string> makeBbs(const std::string& program, const std::filesystem::path& dir,
                                   const std::vector<std::string>& records,
                                   const std::vector<Player>& players, std::string& error) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir.parent_path(), ignored);
  std::string command = "'" + program + "' init '" + dir.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    error = "gunmo-bbs init failed";
    return std::nullopt;
  }
  std::string file;
  for (const std::string& record : records) file += record;
  std::ofstream(dir / "QVURN" / "PLAYER.DAT", std::ios::binary | std::ios::trunc) << file;
  std::ofstream users(dir / USERS_FILE_NAME, std::ios::trunc);
  for (const Player& player : players) {
    std::optional<std::string> hash = hashPassword(player.password, minimumPasswordCost());
    if (!hash) {
      error = "cannot hash a password";
      return std::nullopt;
    }
    users << player.name << '\t' << *hash << '\n';
  }
  users.close();
  if (readWholeFile(dir / "QVURN" / "PLAYER.DAT") != file) {
    error = "cannot write the player file";
    return std::nullopt;
  }
  return file;
}

long bytesChangedFrom(const std::filesystem::path& dir, const std::vector<std::string>& finalRecords,
                      bool appended) {
  std::string expected;
  for (const std::string& record : finalRecords) expected += record;
  std::string now = readWholeFile(dir / "QVURN" / "PLAYER.DAT");
  if (appended && now.size() > expected.size()) now.resize(expected.size());
  return countChanged(now, expected);
}

}  // namespace loopback
