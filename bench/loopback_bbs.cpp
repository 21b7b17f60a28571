#include "bench/loopback_bbs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "bbs/login/users.h"
#include "bench/bench_bbs.h"
#include "gamelink/player.h"

std::string makeBbsDirectory(const std::string& program, const std::string& parent,
                             const std::string& name, int players, int users, int loginUsers) {
  std::string folder = parent + "/" + name;
  if (runProgram({program, "init", folder}) != 0) {
    throw std::runtime_error("gunmo-bbs init " + folder + " failed");
  }
  std::string records;
  records.reserve(static_cast<size_t>(players) * PLAYER_RECORD_SIZE);
  for (int i = 0; i < players; ++i) records += benchPlayerRecord(i);
  std::ofstream(folder + "/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc) << records;
  std::optional<std::string> cheap = hashPassword(BENCH_PASSWORD, minimumPasswordCost());
  std::optional<std::string> real =
      loginUsers > 0 ? hashPassword(BENCH_PASSWORD, interactivePasswordCost()) : cheap;
  if (!cheap || !real) throw std::runtime_error("cannot hash a password");
  std::string lines;
  for (int i = 0; i < users; ++i) lines += "Caller " + std::to_string(i) + "\t" + *cheap + "\n";
  for (int i = 0; i < loginUsers; ++i) lines += "Login " + std::to_string(i) + "\t" + *real + "\n";
  std::string usersPath = folder + "/" + USERS_FILE_NAME;
  std::ofstream(usersPath, std::ios::binary | std::ios::trunc) << lines;
  ::chmod(usersPath.c_str(), 0600);
  return folder;
}

void enterShop(LoopbackCaller& caller, int i) {
  readUntil(caller, NAME_PROMPT);
  sendAll(caller.fd, "Caller " + std::to_string(i) + "\r\n");
  readUntil(caller, PASSWORD_PROMPT);
  sendAll(caller.fd, std::string(BENCH_PASSWORD) + "\r\n");
  readUntil(caller, GAME_PROMPT);
  sendAll(caller.fd, "v");
  readUntil(caller, SHOP_MENU_END);
  caller.inShop = true;
}

FloorFigures runFloor(const std::string& program, const std::string& folder, int visits, bool sync,
                      int cpu) {
  std::vector<std::string> arguments = {program, folder, "0", "0", std::to_string(visits)};
  if (sync) arguments.push_back("--sync");
  std::string said;
  long long wall = 0, cpuNs = 0;
  int calls = 0;
  if (runProgram(arguments, &said, cpu) != 0 ||
      std::sscanf(said.c_str(), "floor wall_ns %lld cpu_ns %lld calls %d", &wall, &cpuNs, &calls) != 3) {
    throw std::runtime_error("the visit's floor failed: " + said);
  }
  return {static_cast<double>(wall) * 1e-9, static_cast<double>(cpuNs) * 1e-9, calls};
}
