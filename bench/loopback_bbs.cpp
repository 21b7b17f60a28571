/*
 * Prepares a BBS directory with players and users, logs callers in up to the shop's menu, and runs
 * the floor program alone or as several workers at once. The directory comes first: its user lines
 * carry the names and password that enterShop later types. Both floor runners share floorArguments
 * for the command line and floorFiguresOf for the one line of results, and turn a failed run into
 * an exception.
 */
#include "bench/loopback_bbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  // The temporary stream closes at the end of the statement, so the records are flushed before
  // anything else uses the folder.
  std::ofstream(folder + "/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc) << records;
  std::optional<std::string> cheap = hashPassword(BENCH_PASSWORD, minimumPasswordCost());
  // Each hash is computed once and shared by all its lines, so 100,000 users cost one hashing. The
  // dearer one is skipped when no login users are wanted.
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

// Each prompt is awaited before the next input goes out, and readUntil removes it from the buffer.
// Caller i must be among the directory's users; "v" is a single key and needs no line end.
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

namespace {

std::vector<std::string> floorArguments(const std::string& program, const std::string& folder,
                                        int worker, int visits, bool sync) {
  // The worker number goes in twice, as channel and as record: worker 3 with 2000 visits gets "3 3
  // 2000" after the folder.
  std::vector<std::string> arguments = {program, folder, std::to_string(worker),
                                        std::to_string(worker), std::to_string(visits)};
  if (sync) arguments.push_back("--sync");
  return arguments;
}

FloorFigures floorFiguresOf(const std::string& said) {
  long long wall = 0, cpuNs = 0;
  int calls = 0;
  if (std::sscanf(said.c_str(), "floor wall_ns %lld cpu_ns %lld calls %d", &wall, &cpuNs, &calls) != 3) {
    throw std::runtime_error("the visit's floor failed: " + said);
  }
  // The program reports nanoseconds: a wall_ns of 1500000 becomes 0.0015 s.
  return {static_cast<double>(wall) * 1e-9, static_cast<double>(cpuNs) * 1e-9, calls};
}

}  // namespace

FloorFigures runFloor(const std::string& program, const std::string& folder, int visits, bool sync,
                      int cpu) {
  std::string said;
  if (runProgram(floorArguments(program, folder, 0, visits, sync), &said, cpu) != 0) {
    throw std::runtime_error("the visit's floor failed: " + said);
  }
  return floorFiguresOf(said);
}

FloorFigures runFloorWorkers(const std::string& program, const std::string& folder, int workers,
                             int visits, bool sync, int cpu) {
  struct Worker {
    pid_t pid = -1;
    int output = -1;
    std::string said;
  };
  std::vector<Worker> running(static_cast<size_t>(workers));
  // All workers are started before any is read, so that their visits overlap.
  for (int i = 0; i < workers; ++i) {
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    Worker& worker = running[static_cast<size_t>(i)];
    worker.output = said[0];
    worker.pid = startPinned(floorArguments(program, folder, i, visits, sync), cpu, said[1], -1);
    ::close(said[1]);
  }
  FloorFigures mean;
  std::string failed;
  for (Worker& worker : running) {
    char buffer[512];
    ssize_t got;
    while ((got = ::read(worker.output, buffer, sizeof buffer)) > 0) {
      worker.said.append(buffer, static_cast<size_t>(got));
    }
    ::close(worker.output);
    int status = 0;
    if (::waitpid(worker.pid, &status, 0) != worker.pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      failed = worker.said;
      // Going on instead of throwing here lets the remaining workers be read and reaped too.
      continue;
    }
    FloorFigures one = floorFiguresOf(worker.said);
    // Each worker adds its share of the mean: four workers at 2 ms add 0.5 ms each, giving 2 ms.
    mean.wallSeconds += one.wallSeconds / workers;
    mean.cpuSeconds += one.cpuSeconds / workers;
    mean.calls = one.calls;
  }
  // calls stays 0 when no worker gave figures, which includes a call with no workers.
  if (!failed.empty() || mean.calls == 0) throw std::runtime_error("a floor worker failed: " + failed);
  return mean;
}
