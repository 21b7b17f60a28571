// The keystroke round trip of callers at the shop's menu while others log
// in all the time, against the same with nobody logging in: password
// hashes (Argon2id at the interactive cost, 64 MiB each) run on the
// server's worker pool, off the event loop, so the keystrokes' p99 should
// stay within 1.5x. The server runs unpinned, as a sysop runs it: its pool
// takes CPUs beside the loop's. Prints one line with its ratio; on a
// machine of fewer than 3 CPUs, "not measured" and why.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bbs/auth/passwords.h"
#include "bbs/login/users.h"
#include "bench/bench_bbs.h"
#include "bench/loopback.h"
#include "gamelink/player.h"
#include "testsupport/temp_dir.h"

// Handed to posix_spawn, so that the server gets this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int CALLERS = 8;       // at the shop's menu, timed
constexpr int LOGGERS = 4;       // logging in and hanging up, over and over
constexpr std::chrono::seconds PHASE{6};          // of keystrokes, each phase
// The pause starts after the last answer of a round, so a slow round delays the next one instead
// of overlapping it.
constexpr std::chrono::milliseconds TYPING{5};    // between one round of keys and the next
constexpr const char* PASSWORD = "bench secret";
constexpr std::string_view NAME_PROMPT = "Your name: ";
constexpr std::string_view PASSWORD_PROMPT = "Password: ";
constexpr std::string_view GAME_PROMPT = "Your choice: ";
// The colour codes are part of the marker: roundTrip compares raw bytes at the end of what has
// arrived.
constexpr std::string_view SHOP_MENU_END = "\x1b[0;37m? \x1b[1;37m";
constexpr std::string_view MENU_KEY = "x";  // message 6 and the shop's menu again

std::string makeDirectory(const std::filesystem::path& parent) {
  std::string folder = (parent / "bbs").string();
  if (runProgram({GUNMO_BBS_PROGRAM, "init", folder}) != 0) throw std::runtime_error("init failed");
  std::string records;
  for (int i = 0; i < CALLERS + LOGGERS; ++i) {
    std::string record = benchPlayerRecord(i);
    std::string name = i < CALLERS ? "Caller " + std::to_string(i)
                                   : "Login " + std::to_string(i - CALLERS);
    record[PLAYER_NAME] = static_cast<char>(name.size());
    record.replace(PLAYER_NAME + 1, name.size(), name);
    records += record;
  }
  std::ofstream(folder + "/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc) << records;
  std::optional<std::string> cheap = hashPassword(PASSWORD, minimumPasswordCost());
  std::optional<std::string> real = hashPassword(PASSWORD, interactivePasswordCost());
  if (!cheap || !real) throw std::runtime_error("cannot hash a password");
  std::string lines;
  for (int i = 0; i < CALLERS; ++i) lines += "Caller " + std::to_string(i) + "\t" + *cheap + "\n";
  for (int i = 0; i < LOGGERS; ++i) lines += "Login " + std::to_string(i) + "\t" + *real + "\n";
  std::ofstream(folder + "/" + USERS_FILE_NAME, std::ios::binary | std::ios::trunc) << lines;
  ::chmod((folder + "/" + USERS_FILE_NAME).c_str(), 0600);
  return folder;
}

// gunmo-bbs serve, unpinned, the test support's one way; its log beside
// its directory. Throws when it does not serve.
class Server : public ServeProcess {
 public:
  explicit Server(const std::string& folder) : ServeProcess(options(folder)) {
    if (port() == 0) throw std::runtime_error(error());
  }

 private:
  static ServeOptions options(const std::string& folder) {
    ServeOptions options;
    options.program = GUNMO_BBS_PROGRAM;
    options.arguments = {"--dir", folder, "--channels", "32", "--idle-seconds", "3600",
                         "--charset", "cp437",
                         // Every caller comes from 127.0.0.1, on purpose.
                         "--per-address", "0", "--new-players-per-hour", "0", "--ban-after", "0"};
    options.logFile = folder + ".log";
    return options;
  }
};

// Takes a copy, so sorting leaves the caller's samples in order. The 0.5 rounds to the nearest
// index: 100 samples give 0.99 * 99 + 0.5 = 98.51, index 98, the second largest. There must be at
// least one sample.
double p99(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<size_t>(0.99 * static_cast<double>(samples.size() - 1) + 0.5)];
}

std::vector<double> keystrokes(std::vector<LoopbackCaller*>& callers) {
  std::vector<double> samples;
  // The time is checked between rounds, so a round that has begun is finished and its trips count
  // even when they end past PHASE.
  for (Clock::time_point end = Clock::now() + PHASE; Clock::now() < end;) {
    for (double trip : roundTrip(callers, MENU_KEY, SHOP_MENU_END)) samples.push_back(trip);
    std::this_thread::sleep_for(TYPING);
  }
  return samples;
}

}  // namespace

int main() {
  unsigned cpus = std::thread::hardware_concurrency();
  if (cpus < 3) {
    std::printf("keystroke p99 at the shop's menu while others log in: not measured: %u CPUs; "
                "the hashes need one beside the event loop's and the callers'\n",
                cpus);
    return 0;
  }
  try {
    TempDir parent("gunmo-login-load");
    std::string folder = makeDirectory(parent.path());
    Server server(folder);
    std::vector<LoopbackCaller> callers(CALLERS);
    std::vector<LoopbackCaller*> timed;
    for (int i = 0; i < CALLERS; ++i) {
      LoopbackCaller& caller = callers[static_cast<size_t>(i)];
      caller.fd = connectLoopback(server.port());
      readUntil(caller, NAME_PROMPT);
      sendAll(caller.fd, "Caller " + std::to_string(i) + "\r\n");
      readUntil(caller, PASSWORD_PROMPT);
      sendAll(caller.fd, std::string(PASSWORD) + "\r\n");
      readUntil(caller, GAME_PROMPT);
      sendAll(caller.fd, "v");
      readUntil(caller, SHOP_MENU_END);
      timed.push_back(&caller);
    }
    std::vector<double> quiet = keystrokes(timed);

    std::atomic<bool> stop{false};
    std::atomic<long> logins{0};
    std::vector<std::thread> loggers;
    for (int i = 0; i < LOGGERS; ++i) {
      loggers.emplace_back([&, i] {
        while (!stop) {
          LoopbackCaller logger;
          logger.fd = connectLoopback(server.port());
          readUntil(logger, NAME_PROMPT);
          sendAll(logger.fd, "Login " + std::to_string(i) + "\r\n");
          readUntil(logger, PASSWORD_PROMPT);
          sendAll(logger.fd, std::string(PASSWORD) + "\r\n");
          readUntil(logger, GAME_PROMPT, std::chrono::seconds(60));
          ::close(logger.fd);
          ++logins;
        }
      });
    }
    Clock::time_point start = Clock::now();
    std::vector<double> busy = keystrokes(timed);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    for (std::thread& logger : loggers) logger.join();
    double quietP99 = p99(quiet) * 1000, busyP99 = p99(busy) * 1000;
    std::printf("keystroke p99 at the shop's menu, %d callers, while %d log in over and over "
                "(%ld logins in %.1f s): %.3f ms / without logins: %.3f ms = %.2fx "
                "(target 1.50x)\n",
                CALLERS, LOGGERS, logins.load(), seconds, busyP99, quietP99, busyP99 / quietP99);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "login_load_perftest: %s\n", error.what());
    return 1;
  }
}
