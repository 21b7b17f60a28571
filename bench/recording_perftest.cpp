// What recordings and the live view cost a caller, at 16 callers at the
// shop: the keystroke round trip (median) and the server's CPU per visit,
// for a server with serve --record against the same without, and for a
// server with a sysop watching one of its callers against the same with
// nobody watching. The three servers run side by side on the servers' CPU
// and get their rounds in turn, so each meets the same moments of a shared
// machine. The watcher's reader runs on a third CPU, where there is one, so
// that it takes no time from the callers whose round trips are measured.
// Prints one line per figure with its ratio.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bbs/control/control_socket.h"
#include "bbs/auth/passwords.h"
#include "bbs/login/users.h"
#include "bench/bench_bbs.h"
#include "bench/loopback.h"
#include "bench/samples.h"
#include "gamelink/player.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CALLERS = 16;
constexpr int KEY_ROUNDS = 300;   // rounds of 16 keys, per server
constexpr int VISIT_ROUNDS = 20;  // rounds of 16 visits, per server
constexpr const char* PASSWORD = "bench";
constexpr std::string_view NAME_PROMPT = "Your name: ";
constexpr std::string_view PASSWORD_PROMPT = "Password: ";
constexpr std::string_view GAME_PROMPT = "Your choice: ";
constexpr std::string_view SHOP_MENU_END = "\x1b[0;37m? \x1b[1;37m";
constexpr std::string_view QUESTION_END = "(y/N) \x1b[1;37m";
constexpr std::string_view MENU_KEY = "x";  // message 6 and the shop's menu again

// A visit from the game's menu: in, buy weapon 1, yes, sell, yes, out.
const std::pair<std::string_view, std::string_view> VISIT[] = {
    {"v", SHOP_MENU_END}, {"b", "Which number, amigo? \x1b[1;37m"}, {"1", "1"}, {"\r\n", QUESTION_END},
    {"y", SHOP_MENU_END}, {"s", QUESTION_END},                      {"y", SHOP_MENU_END}, {"q", GAME_PROMPT},
};

std::string makeDirectory(const std::string& parent, const std::string& name) {
  std::string folder = parent + "/" + name;
  if (runProgram({GUNMO_BBS_PROGRAM, "init", folder}) != 0) throw std::runtime_error("init failed");
  std::string records;
  for (int i = 0; i < CALLERS; ++i) records += benchPlayerRecord(i);
  std::ofstream(folder + "/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc) << records;
  std::optional<std::string> cheap = hashPassword(PASSWORD, minimumPasswordCost());
  if (!cheap) throw std::runtime_error("cannot hash a password");
  std::string lines;
  for (int i = 0; i < CALLERS; ++i) lines += "Caller " + std::to_string(i) + "\t" + *cheap + "\n";
  std::ofstream(folder + "/" + USERS_FILE_NAME, std::ios::binary | std::ios::trunc) << lines;
  std::filesystem::permissions(folder + "/" + USERS_FILE_NAME, std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_write);
  return folder;
}

// A CPU this process may use that is neither the servers' nor the callers';
// -1 when there is none. Asked before placeCallers() narrows the process.
int thirdCpu(const cpu_set_t& allowed, const Placement& placement) {
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &allowed) && cpu != placement.serverCpu && cpu != placement.callerCpu) return cpu;
  }
  return -1;
}

// The sysop's `watch` of one channel: what the BBS streams is read and
// thrown away on a thread of its own, as fast as it comes, on `cpu` (the
// callers' own when it is -1).
class Watcher {
 public:
  Watcher(const std::string& directory, int channel, int cpu) {
    std::string error;
    fd_ = connectControlSocket(directory, error);
    if (fd_ < 0) throw std::runtime_error("watch: " + error);
    std::string request = nlohmann::json{{"command", "watch"}, {"channel", channel}}.dump() + "\n";
    sendAll(fd_, request);
    reader_ = std::thread([this, cpu] {
      if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = ::sched_setaffinity(0, sizeof one, &one) == 0 && ::sched_getcpu() == cpu;
      }
      started_ = true;
      char buffer[65536];
      while (::recv(fd_, buffer, sizeof buffer, 0) > 0) received_ += 1;
    });
  }
  ~Watcher() {
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
  }
  long reads() const { return received_.load(); }
  // Once the reader has started: whether it runs on the CPU it was given.
  bool pinned() const {
    while (!started_) std::this_thread::yield();
    return pinned_;
  }

 private:
  int fd_ = -1;
  std::thread reader_;
  std::atomic<long> received_{0};
  std::atomic<bool> started_{false}, pinned_{false};
};

struct Served {
  std::string name;
  std::unique_ptr<BbsProcess> bbs;
  std::vector<LoopbackCaller> callers;
  std::vector<LoopbackCaller*> all;
  std::vector<double> keys;       // round trips
  long long cpu = 0;              // over the visit rounds
  long visits = 0;
};

void logIn(Served& served) {
  served.callers.resize(CALLERS);
  for (int i = 0; i < CALLERS; ++i) {
    LoopbackCaller& caller = served.callers[static_cast<size_t>(i)];
    caller.fd = connectLoopback(served.bbs->port());
    readUntil(caller, NAME_PROMPT);
    sendAll(caller.fd, "Caller " + std::to_string(i) + "\r\n");
    readUntil(caller, PASSWORD_PROMPT);
    sendAll(caller.fd, std::string(PASSWORD) + "\r\n");
    readUntil(caller, GAME_PROMPT);
    served.all.push_back(&caller);
  }
}

void keyRound(Served& served) {
  for (double trip : roundTrip(served.all, MENU_KEY, SHOP_MENU_END)) served.keys.push_back(trip);
}

void visitRound(Served& served) {
  long long before = cpuNanoseconds(served.bbs->pid());
  for (const auto& [keys, end] : VISIT) roundTrip(served.all, keys, end);
  served.cpu += cpuNanoseconds(served.bbs->pid()) - before;
  served.visits += CALLERS;
}

void printAgainst(const std::string& what, const Served& measured, const Served& base) {
  double key = median(measured.keys), baseKey = median(base.keys);
  printFigure(what + ", keystroke round trip, 16 callers, median", durationText(key), base.name,
              durationText(baseKey), key / baseKey);
  double cpu = static_cast<double>(measured.cpu) * 1e-9 / static_cast<double>(measured.visits);
  double baseCpu = static_cast<double>(base.cpu) * 1e-9 / static_cast<double>(base.visits);
  printFigure(what + ", server CPU per visit", durationText(cpu), base.name, durationText(baseCpu), cpu / baseCpu);
}

}  // namespace

int main() {
  std::string parent;
  try {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
      throw std::runtime_error("cannot read this process's CPUs");
    }
    Placement placement = placeCallers();
    int watcherCpu = thirdCpu(allowed, placement);
    std::string pattern = "/tmp/gunmo-recording-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    parent = pattern;
    const std::vector<std::string> options = {"--charset", "cp437"};
    std::vector<std::string> recording = options;
    recording.push_back("--record");
    Served plain, recorded, watched;
    plain.bbs = std::make_unique<BbsProcess>(GUNMO_BBS_PROGRAM, makeDirectory(parent, "plain"), CALLERS,
                                             placement.serverCpu, options);
    recorded.bbs = std::make_unique<BbsProcess>(GUNMO_BBS_PROGRAM, makeDirectory(parent, "recorded"), CALLERS,
                                                placement.serverCpu, recording);
    std::string watchedDirectory = makeDirectory(parent, "watched");
    watched.bbs = std::make_unique<BbsProcess>(GUNMO_BBS_PROGRAM, watchedDirectory, CALLERS,
                                               placement.serverCpu, options);
    Served* servers[] = {&plain, &recorded, &watched};
    for (Served* served : servers) logIn(*served);
    Watcher watcher(watchedDirectory, 0, watcherCpu);
    if (watcherCpu >= 0 && !watcher.pinned()) {
      throw std::runtime_error("cannot pin the watcher's reader to CPU " + std::to_string(watcherCpu));
    }
    std::printf("the watcher's reader: %s\n",
                watcherCpu >= 0 ? ("CPU " + std::to_string(watcherCpu)).c_str()
                                : "the callers' CPU (there is no third): its keystroke figure counts the reader too");

    for (Served* served : servers) roundTrip(served->all, "v", SHOP_MENU_END);
    for (int round = 0; round < KEY_ROUNDS; ++round) {
      for (Served* served : servers) keyRound(*served);
    }
    for (Served* served : servers) roundTrip(served->all, "q", GAME_PROMPT);
    for (int round = 0; round < VISIT_ROUNDS; ++round) {
      for (Served* served : servers) visitRound(*served);
    }
    if (watcher.reads() == 0) throw std::runtime_error("the watcher was sent nothing");
    plain.name = "recording off";
    printAgainst("recording on", recorded, plain);
    plain.name = "nobody watching";
    printAgainst("a watcher on 1 of the callers", watched, plain);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "recording_perftest: %s\n", error.what());
    return 1;
  }
  std::error_code ignored;
  if (!parent.empty()) std::filesystem::remove_all(parent, ignored);
  return 0;
}
