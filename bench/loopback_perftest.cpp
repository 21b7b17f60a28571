// Over loopback: the round trip of a keystroke at the shop's main menu
// through gunmo-bbs serve (telnet, the host, the game's stand-in, GUNMO),
// against a bare TCP echo server and the same client, at 1, 16 and 256
// callers at once; and the server's peak memory with 256 callers on.
// The Google Benchmark table goes to standard error; standard output gets
// one line per figure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bbs/users.h"
#include "bench/bench_bbs.h"
#include "bench/loopback.h"
#include "bench/samples.h"

#ifndef GUNMO_BBS_PROGRAM
#error "GUNMO_BBS_PROGRAM names the gunmo-bbs program"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int REPETITIONS = 3;
constexpr int MOST_CALLERS = 256;
const std::vector<int> CALLER_COUNTS = {1, 16, 256};
constexpr const char* PASSWORD = "bench";
constexpr std::string_view MENU_KEY = "x";  // message 6 and the main menu again

// Where the server's texts end: what the caller waits for.
constexpr std::string_view NAME_PROMPT = "Your name: ";
constexpr std::string_view PASSWORD_PROMPT = "Password: ";
constexpr std::string_view GAME_PROMPT = "Your choice: ";
constexpr std::string_view SHOP_MENU_END = "\x1b[0;37m? \x1b[1;37m";  // message 5's end

// A whole visit from the game's menu, a key (or line) and the end of its
// answer at a time: in, buy weapon 1, yes, sell, yes, out.
struct VisitStep {
  std::string_view keys;
  std::string_view answerEnd;
};
constexpr std::string_view QUESTION_END = "(y/N) \x1b[1;37m";  // messages 10 and 16
const VisitStep VISIT_STEPS[] = {
    {"v", SHOP_MENU_END},
    {"b", "Which number, amigo? \x1b[1;37m"},
    {"1", "1"},  // the echo of the typed digit
    {"\r\n", QUESTION_END},
    {"y", SHOP_MENU_END},
    {"s", QUESTION_END},
    {"y", SHOP_MENU_END},
    {"q", GAME_PROMPT},
};

int roundsFor(int callers) { return callers >= 256 ? 30 : callers >= 16 ? 150 : 1500; }
int visitRoundsFor(int callers) { return callers >= 256 ? 3 : callers >= 16 ? 15 : 150; }

std::string visitName(int callers) { return "visits over telnet, " + std::to_string(callers) + " callers"; }

std::string sampleName(bool echo, int callers) {
  return std::string(echo ? "echo" : "keystroke") + " round trip, " + std::to_string(callers) +
         " callers";
}

// A BBS directory from gunmo-bbs init, with a player and a password for
// every caller. The passwords are hashed at libsodium's lowest cost, which
// the server's check takes from the hash: logging 256 callers in is quick
// and leaves no mark on the server's memory.
std::string makeBbsDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gunmo-loopback-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a folder from " + pattern);
  std::string folder = std::string(name.data()) + "/bbs";
  if (runProgram({GUNMO_BBS_PROGRAM, "init", folder}) != 0) {
    throw std::runtime_error("gunmo-bbs init " + folder + " failed");
  }
  std::string players;
  for (int i = 0; i < MOST_CALLERS; ++i) players += benchPlayerRecord(i);
  std::ofstream(folder + "/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc) << players;
  std::optional<std::string> hash = hashPassword(PASSWORD, minimumPasswordCost());
  if (!hash) throw std::runtime_error("cannot hash a password");
  std::string users;
  for (int i = 0; i < MOST_CALLERS; ++i) users += "Caller " + std::to_string(i) + "\t" + *hash + "\n";
  std::string usersPath = folder + "/" + USERS_FILE_NAME;
  std::ofstream(usersPath, std::ios::binary | std::ios::trunc) << users;
  ::chmod(usersPath.c_str(), 0600);
  return folder;
}

// Logs caller i in and takes them into the shop, to its main menu.
void enterShop(LoopbackCaller& caller, int i) {
  readUntil(caller, NAME_PROMPT);
  sendAll(caller.fd, "Caller " + std::to_string(i) + "\r\n");
  readUntil(caller, PASSWORD_PROMPT);
  sendAll(caller.fd, std::string(PASSWORD) + "\r\n");
  readUntil(caller, GAME_PROMPT);
  sendAll(caller.fd, "v");
  readUntil(caller, SHOP_MENU_END);
  caller.inShop = true;
}

// Takes the callers to the shop's main menu, or out of it to the game's.
void moveCallers(std::vector<LoopbackCaller*>& callers, bool toShop) {
  std::vector<LoopbackCaller*> moving;
  for (LoopbackCaller* caller : callers) {
    if (caller->inShop != toShop) moving.push_back(caller);
  }
  if (moving.empty()) return;
  roundTrip(moving, toShop ? "v" : "q", toShop ? SHOP_MENU_END : GAME_PROMPT);
  for (LoopbackCaller* caller : moving) caller->inShop = toShop;
}

struct Setup {
  std::unique_ptr<EchoServer> echo;
  std::string directory;
  std::unique_ptr<BbsProcess> bbs;
  std::vector<LoopbackCaller> callers;      // at the shop's main menu
  std::vector<LoopbackCaller> echoCallers;  // connected to the echo server
  long peakOneCallerKb = -1;
};

Setup* setup = nullptr;

// A round of keys through the BBS, then one through the echo server, in
// turn, so that both meet the same moment of a shared machine. The time
// is the BBS round's.
void roundTrips(benchmark::State& state, int callers) {
  std::vector<LoopbackCaller*> bbs, echo;
  for (int i = 0; i < callers; ++i) {
    bbs.push_back(&setup->callers[static_cast<size_t>(i)]);
    echo.push_back(&setup->echoCallers[static_cast<size_t>(i)]);
  }
  std::string bbsName = sampleName(false, callers), echoName = sampleName(true, callers);
  try {
    moveCallers(bbs, true);
    for (auto _ : state) {
      Clock::time_point start = Clock::now();
      std::vector<double> trips = roundTrip(bbs, MENU_KEY, SHOP_MENU_END);
      state.SetIterationTime(secondsBetween(start, Clock::now()));
      for (double trip : trips) addSample(bbsName, trip);
      for (double trip : roundTrip(echo, MENU_KEY, std::string_view())) addSample(echoName, trip);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  if (bbs.front()->received.find("Que?") == std::string::npos) {
    state.SkipWithError("the answer to the key is not the shop's");
  }
}

// All callers at once make whole visits, step by step; the sample is the
// time of a round of visits divided by the callers in it.
void visits(benchmark::State& state, int callers) {
  std::vector<LoopbackCaller*> taking;
  for (int i = 0; i < callers; ++i) taking.push_back(&setup->callers[static_cast<size_t>(i)]);
  try {
    moveCallers(taking, false);
    for (auto _ : state) {
      Clock::time_point start = Clock::now();
      for (const VisitStep& step : VISIT_STEPS) roundTrip(taking, step.keys, step.answerEnd);
      double seconds = secondsBetween(start, Clock::now());
      state.SetIterationTime(seconds);
      addSample(visitName(callers), seconds / callers);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  state.counters["visits_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * callers, benchmark::Counter::kIsRate);
}

void registerAll() {
  for (int callers : CALLER_COUNTS) {
    benchmark::RegisterBenchmark(("keystroke round trip and echo, " + std::to_string(callers) +
                                  " callers").c_str(),
                                 [=](benchmark::State& state) { roundTrips(state, callers); })
        ->UseManualTime()
        ->Iterations(roundsFor(callers))
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(visitName(callers).c_str(),
                                 [=](benchmark::State& state) { visits(state, callers); })
        ->UseManualTime()
        ->Iterations(visitRoundsFor(callers))
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  }
}

void printSummary() {
  for (int callers : CALLER_COUNTS) {
    const std::vector<double>& keys = samplesOf(sampleName(false, callers));
    const std::vector<double>& echoes = samplesOf(sampleName(true, callers));
    if (keys.empty() || echoes.empty()) continue;
    std::string who = std::to_string(callers) + (callers == 1 ? " caller" : " callers");
    for (double p : {50.0, 99.0}) {
      double key = percentile(keys, p);
      double echo = percentile(echoes, p);
      printFigure("keystroke round trip over telnet, " + who + ", " + (p == 50 ? "median" : "99th pct"),
                  durationText(key), "echo", durationText(echo), key / echo);
    }
  }
  const std::vector<double>& single = samplesOf(visitName(1));
  for (int callers : CALLER_COUNTS) {
    const std::vector<double>& perVisit = samplesOf(visitName(callers));
    if (single.empty() || perVisit.empty()) continue;
    char rate[32], singleRate[32];
    std::snprintf(rate, sizeof rate, "%.0f/s", 1.0 / median(perVisit));
    std::snprintf(singleRate, sizeof singleRate, "%.0f/s", 1.0 / median(single));
    printFigure("visits per second over telnet, " + std::to_string(callers) +
                    (callers == 1 ? " caller" : " callers"),
                rate, "1 caller", singleRate, median(perVisit) / median(single));
  }
  long peak = procStatusKb(setup->bbs->pid(), "VmHWM");
  if (peak > 0 && setup->peakOneCallerKb > 0) {
    char figure[32], floor[32];
    std::snprintf(figure, sizeof figure, "%.1f MiB", peak / 1024.0);
    std::snprintf(floor, sizeof floor, "%.1f MiB", setup->peakOneCallerKb / 1024.0);
    printFigure("peak memory of the server (VmHWM), 256 callers on", figure, "1 caller on", floor,
                static_cast<double>(peak) / static_cast<double>(setup->peakOneCallerKb));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  Setup made;
  setup = &made;
  int status = 0;
  try {
    pinCallers();
    made.echo = std::make_unique<EchoServer>();  // first, while this process is small
    made.directory = makeBbsDirectory();
    made.bbs = std::make_unique<BbsProcess>(GUNMO_BBS_PROGRAM, made.directory, MOST_CALLERS);
    made.callers.resize(MOST_CALLERS);
    made.echoCallers.resize(MOST_CALLERS);
    for (int i = 0; i < MOST_CALLERS; ++i) {
      LoopbackCaller& caller = made.callers[static_cast<size_t>(i)];
      caller.fd = connectLoopback(made.bbs->port());
      enterShop(caller, i);
      if (i == 0) made.peakOneCallerKb = procStatusKb(made.bbs->pid(), "VmHWM");
      made.echoCallers[static_cast<size_t>(i)].fd = connectLoopback(made.echo->port());
    }
    registerAll();
    benchmark::ConsoleReporter table;
    table.SetOutputStream(&std::cerr);
    table.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&table);
    printSummary();
  } catch (const std::exception& error) {
    std::cerr << "loopback_perftest: " << error.what() << '\n';
    status = 1;
  }
  benchmark::Shutdown();
  for (LoopbackCaller& caller : made.callers) ::close(caller.fd);
  for (LoopbackCaller& caller : made.echoCallers) ::close(caller.fd);
  made.bbs.reset();
  made.echo.reset();
  // The server's log outlives the folder when asked for (bench/run does).
  if (const char* keep = std::getenv("GUNMO_BENCH_SERVER_LOG"); keep && *keep && !made.directory.empty()) {
    std::error_code ignored;
    fs::copy_file(made.directory + ".log", keep, fs::copy_options::overwrite_existing, ignored);
  }
  if (!made.directory.empty()) {
    std::error_code ignored;
    fs::remove_all(fs::path(made.directory).parent_path(), ignored);
  }
  return status;
}
