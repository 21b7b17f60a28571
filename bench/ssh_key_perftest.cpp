// SSH keystrokes against telnet's and against the floor of SSH, in one
// run: one caller at the shop's main menu of gunmo-bbs over SSH, one over
// telnet on the same server, and one at the bare libssh echo server
// (bench/ssh_echo_server.c), each a block of keys in turn, three rounds of
// blocks, so that each ratio compares work done at the same moment. Each
// figure is min/median/max of the three: the round trip of a key over SSH
// against telnet's, and the server's CPU per key against the echo
// server's. The system calls per key of both servers are counted apart,
// under strace, once (strace slows what it traces, so never while timing).
// The targets come last, or "not measured" and why.
#include <libssh/libssh.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_bbs.h"
#include "bench/key_blocks.h"
#include "bench/loopback.h"
#include "bench/loopback_bbs.h"
#include "bench/samples.h"
#include "testsupport/temp_dir.h"

#if !defined(GUNMO_BBS_PROGRAM) || !defined(GUNMO_SSH_ECHO_PROGRAM)
#error "GUNMO_BBS_PROGRAM and GUNMO_SSH_ECHO_PROGRAM name the programs"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BLOCKS = 3;
constexpr int KEYS_PER_BLOCK = 300;
constexpr int COUNTED_KEYS = 200;
constexpr std::string_view MENU_KEY = "x";  // message 6 and the shop's main menu again
constexpr std::chrono::milliseconds ANSWER_LIMIT{20000};

// A caller through libssh's client: a pty and a shell, blocking reads with
// a bound. The host key is not checked: both ends are this bench's own.
class SshCaller {
 public:
  SshCaller(uint16_t port, const std::string& user, const std::string& password) {
    session_ = ssh_new();
    if (session_ == nullptr) throw std::runtime_error("libssh has no memory for a session");
    int portNumber = port;
    int noConfig = 0;
    ssh_options_set(session_, SSH_OPTIONS_HOST, "127.0.0.1");
    ssh_options_set(session_, SSH_OPTIONS_PORT, &portNumber);
    ssh_options_set(session_, SSH_OPTIONS_USER, user.c_str());
    ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    if (ssh_connect(session_) != SSH_OK) fail("cannot connect");
    if (ssh_userauth_password(session_, nullptr, password.c_str()) != SSH_AUTH_SUCCESS) {
      fail("the password was refused");
    }
    channel_ = ssh_channel_new(session_);
    if (channel_ == nullptr || ssh_channel_open_session(channel_) != SSH_OK ||
        ssh_channel_request_pty_size(channel_, "ansi", 80, 25) != SSH_OK ||
        ssh_channel_request_shell(channel_) != SSH_OK) {
      fail("no shell");
    }
  }
  ~SshCaller() {
    if (channel_ != nullptr) {
      ssh_channel_close(channel_);
      ssh_channel_free(channel_);
    }
    ssh_disconnect(session_);
    ssh_free(session_);
  }
  SshCaller(const SshCaller&) = delete;
  SshCaller& operator=(const SshCaller&) = delete;

  void send(std::string_view keys) {
    if (ssh_channel_write(channel_, keys.data(), static_cast<uint32_t>(keys.size())) !=
        static_cast<int>(keys.size())) {
      fail("a write failed");
    }
  }
  // Reads until `marker` has come; what came up to its end is taken out.
  void readUntil(std::string_view marker) {
    Clock::time_point deadline = Clock::now() + ANSWER_LIMIT;
    size_t found;
    while ((found = received_.find(marker)) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) fail("no \"" + std::string(marker) + "\" came");
      char bytes[4096];
      int got = ssh_channel_read_timeout(channel_, bytes, sizeof bytes, 0, static_cast<int>(left.count()));
      if (got < 0 || (got == 0 && ssh_channel_is_eof(channel_))) fail("the call ended");
      received_.append(bytes, static_cast<size_t>(got));
    }
    received_.erase(0, found + marker.size());
  }
  double roundTrip(std::string_view keys, std::string_view answerEnd) {
    Clock::time_point start = Clock::now();
    send(keys);
    readUntil(answerEnd);
    return secondsBetween(start, Clock::now());
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("SSH caller: " + what + ": " + ssh_get_error(session_));
  }
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  std::string received_;
};

uint16_t sshPortOf(const BbsProcess& bbs) {
  std::ifstream log(bbs.logPath());
  std::string line;
  while (std::getline(log, line)) {
    size_t at = line.find("ssh on 127.0.0.1:");
    if (at != std::string::npos) return static_cast<uint16_t>(std::stoi(line.substr(at + 17)));
  }
  throw std::runtime_error("the BBS's log names no SSH port: " + bbs.logPath());
}

// The system calls of every thread of `server` while `keys` keys go, per
// key, under strace -c; nullopt (with why) where strace cannot attach.
std::optional<double> systemCallsPerKey(pid_t server, int keys, const std::function<void()>& oneKey,
                                        const std::string& folder, std::string& why) {
  std::string counts = folder + "/strace-" + std::to_string(server) + ".txt";
  std::vector<std::string> arguments = {"strace", "-f", "-qq", "-c", "-o", counts, "-p",
                                        std::to_string(server)};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t tracer = -1;
  if (::posix_spawnp(&tracer, "strace", nullptr, nullptr, argv.data(), environ) != 0) {
    why = "strace is not installed";
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // its attach to every thread
  for (int i = 0; i < keys; ++i) oneKey();
  ::kill(tracer, SIGINT);
  int status = 0;
  ::waitpid(tracer, &status, 0);
  std::ifstream in(counts);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() >= 5 && words.back() == "total") return std::stod(words[3]) / keys;
  }
  why = "strace could not attach (ptrace not permitted?)";
  return std::nullopt;
}

int run() {
  Placement placement = placeCallers();
  TempDir folder("gunmo-ssh-keys");
  const std::string parent = folder.path().string();
  std::string directory = makeBbsDirectory(GUNMO_BBS_PROGRAM, parent, "bbs", 2, 2);
  BbsProcess bbs(GUNMO_BBS_PROGRAM, directory, 4, placement.serverCpu,
                 {"--charset", "cp437", "--ssh", "127.0.0.1:0"});
  PortServer echo({GUNMO_SSH_ECHO_PROGRAM, directory + "/SSH_HOST_KEY"}, placement.serverCpu);
  std::printf("placement: callers on CPU %d; BBS on %s; bare libssh echo server on %s\n",
              placement.callerCpu, checkedPlacement(bbs.pid(), placement.serverCpu).c_str(),
              checkedPlacement(echo.pid(), placement.serverCpu).c_str());

  LoopbackCaller telnet;
  telnet.fd = connectLoopback(bbs.port());
  enterShop(telnet, 0);
  SshCaller ssh(sshPortOf(bbs), "Caller 1", BENCH_PASSWORD);
  ssh.readUntil(GAME_PROMPT);
  ssh.roundTrip("v", SHOP_MENU_END);
  SshCaller bare(echo.port(), "anyone", "anything");

  std::vector<LoopbackCaller*> telnetCallers = {&telnet};
  auto telnetKey = [&] { return roundTrip(telnetCallers, MENU_KEY, SHOP_MENU_END).front(); };
  auto sshKey = [&] { return ssh.roundTrip(MENU_KEY, SHOP_MENU_END); };
  auto bareKey = [&] { return bare.roundTrip(MENU_KEY, MENU_KEY); };

  std::vector<SideFigures> figures = timeKeyBlocks(
      {{bbs.pid(), telnetKey}, {bbs.pid(), sshKey}, {echo.pid(), bareKey}}, BLOCKS, KEYS_PER_BLOCK);
  const SideFigures& overTelnet = figures[0];
  const SideFigures& overSsh = figures[1];
  const SideFigures& atEcho = figures[2];
  std::vector<double> tripRatio = ratiosOf(overSsh.trips, overTelnet.trips);
  std::vector<double> cpuRatio = ratiosOf(overSsh.cpuPerKey, atEcho.cpuPerKey);
  std::printf("keystroke round trip at the shop's menu, 1 caller, over SSH: %s; over telnet: %s; "
              "ratio %s\n",
              durationsText(overSsh.trips).c_str(), durationsText(overTelnet.trips).c_str(),
              ratioText(spread(tripRatio)).c_str());
  std::printf("server CPU per key, 1 caller, the BBS over SSH: %s; the bare libssh echo server: %s; "
              "ratio %s\n",
              durationsText(overSsh.cpuPerKey).c_str(), durationsText(atEcho.cpuPerKey).c_str(),
              ratioText(spread(cpuRatio)).c_str());

  std::string why;
  auto pressOnly = [](const std::function<double()>& key) { return [key] { key(); }; };
  // Counted one after another, each only when the one before could be;
  // -1 where not counted. Plain doubles, not optionals: GCC 12 at -O3 takes
  // reads of the optionals set in this chain for reads of unset ones (a
  // false -Wmaybe-uninitialized).
  auto count = [&](pid_t server, const std::function<double()>& key) {
    std::optional<double> counted = systemCallsPerKey(server, COUNTED_KEYS, pressOnly(key), parent, why);
    return counted.value_or(-1.0);
  };
  const double sshCalls = count(bbs.pid(), sshKey);
  const double bareCalls = sshCalls >= 0 ? count(echo.pid(), bareKey) : -1.0;
  const double telnetCalls = bareCalls >= 0 ? count(bbs.pid(), telnetKey) : -1.0;
  const bool callsCounted = sshCalls >= 0 && bareCalls >= 0;
  if (callsCounted && telnetCalls >= 0) {
    std::printf("system calls per key, every thread of the server (strace -c, %d keys): the BBS over "
                "SSH %.1f, over telnet %.1f; the bare libssh echo server %.1f\n",
                COUNTED_KEYS, sshCalls, telnetCalls, bareCalls);
  } else {
    std::printf("system calls per key: not measured: %s\n", why.c_str());
  }

  std::string notMeasured;
  if (std::thread::hardware_concurrency() < 4) notMeasured = "fewer than 4 CPUs";
  printTarget("SSH keystroke round trip <= 1.2x telnet's at 1 caller", notMeasured,
              spread(tripRatio).middle, 1.2, "x");
  printTarget("SSH server CPU per key <= 1.2x the bare libssh echo server's", notMeasured,
              spread(cpuRatio).middle, 1.2, "x");
  printTarget("SSH system calls per key <= the bare libssh echo server's + 2 (as a difference)",
              callsCounted ? notMeasured : "strace: " + why,
              callsCounted ? sshCalls - bareCalls : 0, 2, " more");
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ssh_key_perftest: %s\n", error.what());
    return 1;
  }
}
