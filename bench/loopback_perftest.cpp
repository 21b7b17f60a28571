// Over loopback, against what a caller sees, with the servers on one CPU
// and the callers (this process) on another (bench/loopback.h):
//  - a keystroke's round trip at the shop's main menu through gunmo-bbs
//    serve at 1, 16 and 256 callers, against the bare C echo server and
//    the same client, round by round;
//  - a whole visit over telnet against its floor (bench/visit_floor.c, run
//    in this run on the servers' CPU) plus 8 echo round trips, and the
//    server's CPU for it against the echo server's for 8 keys plus the
//    floor's;
//  - visits per second at 1, 16 and 256 callers, as rate ratios;
//  - the server's peak memory with 256 callers on and logins going on;
//  - a login's name step at 100,000 users and 32,767 players against 10.
// The Google Benchmark table goes to standard error; standard output gets
// the placement and one line per figure.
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
#include <thread>
#include <vector>

#include "bbs/login/users.h"
#include "bench/bench_bbs.h"
#include "bench/loopback.h"
#include "bench/loopback_bbs.h"
#include "bench/samples.h"
#include "gamelink/player.h"
#include "testsupport/temp_dir.h"

#if !defined(GUNMO_BBS_PROGRAM) || !defined(GUNMO_ECHO_PROGRAM) || !defined(GUNMO_FLOOR_PROGRAM)
#error "GUNMO_BBS_PROGRAM, GUNMO_ECHO_PROGRAM and GUNMO_FLOOR_PROGRAM name the programs"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int REPETITIONS = 3;
constexpr int MOST_CALLERS = 256;
constexpr int FLOOR_VISITS = 2000;
constexpr int LOGIN_USERS = 2;             // "Login N", hashed at the cost of new passwords
constexpr int LOGIN_LOOPS = LOGIN_USERS;   // callers logging in at once for the memory figure
constexpr int LOGIN_ROUNDS = 6;
constexpr long MEMORY_BUDGET_KB = 160 * 1024;
constexpr int LARGE_USERS = 100000;
constexpr int LARGE_PLAYERS = 32767;
constexpr int NAME_STEPS = 200;
const std::vector<int> CALLER_COUNTS = {1, 16, 256};
constexpr std::string_view MENU_KEY = "x";  // message 6 and the main menu again

int roundsFor(int callers) { return callers >= 256 ? 30 : callers >= 16 ? 150 : 1500; }
int visitRoundsFor(int callers) { return callers >= 256 ? 3 : callers >= 16 ? 15 : 150; }

std::string visitName(int callers) { return "visits over telnet, " + std::to_string(callers) + " callers"; }

std::string sampleName(bool echo, int callers) {
  return std::string(echo ? "echo" : "keystroke") + " round trip, " + std::to_string(callers) +
         " callers";
}

std::string makeBbsDirectory(const std::string& parent, const std::string& name, int players,
                             int users) {
  return ::makeBbsDirectory(GUNMO_BBS_PROGRAM, parent, name, players, users, LOGIN_USERS);
}

// Options of serve for every server of the bench (BbsProcess adds those
// for hundreds of callers from one address): the character set always
// given (the server would otherwise ask the caller's terminal); and
// whether the write-back syncs, as the help tells.
std::vector<std::string> serveOptions(bool& syncs) {
  std::string help;
  runProgram({GUNMO_BBS_PROGRAM, "serve", "--help"}, &help);
  std::vector<std::string> options = {"--charset", "cp437"};
  syncs = help.find("--no-sync") != std::string::npos;  // the write-back syncs unless told not to
  return options;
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
  Placement placement;
  std::unique_ptr<TempDir> folder;          // the temporary folder of every BBS directory
  std::string parent;                       // its path
  std::vector<std::string> options;         // for every serve
  bool syncs = false;
  std::unique_ptr<EchoServer> echo;
  std::string directory;
  std::unique_ptr<BbsProcess> bbs;
  std::vector<LoopbackCaller> callers;      // at the shop's main menu
  std::vector<LoopbackCaller> echoCallers;  // connected to the echo server
  long long echoCpu = 0, echoKeys = 0;      // the echo server's CPU over the 1-caller rounds
  long long bbsCpu = 0, bbsVisits = 0;      // the BBS's over the 1-caller visits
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
      long long cpuBefore = cpuNanoseconds(setup->echo->pid());
      for (double trip : roundTrip(echo, MENU_KEY, std::string_view())) addSample(echoName, trip);
      if (callers == 1) {
        setup->echoCpu += cpuNanoseconds(setup->echo->pid()) - cpuBefore;
        ++setup->echoKeys;
      }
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
      long long cpuBefore = cpuNanoseconds(setup->bbs->pid());
      Clock::time_point start = Clock::now();
      for (const VisitStep& step : VISIT_STEPS) roundTrip(taking, step.keys, step.answerEnd);
      double seconds = secondsBetween(start, Clock::now());
      if (callers == 1) {
        setup->bbsCpu += cpuNanoseconds(setup->bbs->pid()) - cpuBefore;
        ++setup->bbsVisits;
      }
      state.SetIterationTime(seconds);
      addSample(visitName(callers), seconds / callers);
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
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

std::string rateText(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f/s", perSecond);
  return text;
}

std::string mibText(long kb) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kb) / 1024.0);
  return text;
}

// The floor of a visit, run now on the servers' CPU in a BBS directory of
// its own made like the server's.
FloorFigures runFloor() {
  std::string folder = makeBbsDirectory(setup->parent, "floor", MOST_CALLERS, 0);
  fs::copy_file(setup->directory + "/IGMLIST.DAT", folder + "/IGMLIST.DAT",
                fs::copy_options::overwrite_existing);
  return ::runFloor(GUNMO_FLOOR_PROGRAM, folder, FLOOR_VISITS, setup->syncs, setup->placement.serverCpu);
}

void printVisitAgainstFloor() {
  const std::vector<double>& single = samplesOf(visitName(1));
  const std::vector<double>& echoes = samplesOf(sampleName(true, 1));
  if (single.empty() || echoes.empty() || setup->bbsVisits == 0 || setup->echoKeys == 0) return;
  FloorFigures floor = runFloor();
  double visit = median(single);
  double wire = floor.wallSeconds + VISIT_KEYS * median(echoes);
  printFigure("visit over telnet, 1 caller, median", durationText(visit),
              "floor " + durationText(floor.wallSeconds) + " + 8 echo round trips", durationText(wire),
              visit / wire);
  double serverCpu = static_cast<double>(setup->bbsCpu) * 1e-9 / static_cast<double>(setup->bbsVisits);
  double echoCpu = static_cast<double>(setup->echoCpu) * 1e-9 / static_cast<double>(setup->echoKeys);
  double cpuFloor = floor.cpuSeconds + VISIT_KEYS * echoCpu;
  printFigure("server CPU per visit", durationText(serverCpu),
              "floor's " + durationText(floor.cpuSeconds) + " + echo's for 8 keys", durationText(cpuFloor),
              serverCpu / cpuFloor);
  std::printf("  (the floor: %d plain calls a visit%s; bench/README.md lists them)\n", floor.calls,
              setup->syncs ? ", fdatasync included" : ", no sync: this server has none");
}

void printSummary() {
  std::printf("placement: callers on CPU %d; BBS on %s; echo server on %s\n", setup->placement.callerCpu,
              checkedPlacement(setup->bbs->pid(), setup->placement.serverCpu).c_str(),
              checkedPlacement(setup->echo->pid(), setup->placement.serverCpu).c_str());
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
  printVisitAgainstFloor();
  const std::vector<double>& single = samplesOf(visitName(1));
  for (int callers : CALLER_COUNTS) {
    const std::vector<double>& perVisit = samplesOf(visitName(callers));
    if (single.empty() || perVisit.empty()) continue;
    double rate = 1.0 / median(perVisit), singleRate = 1.0 / median(single);
    printFigure("visits per second over telnet, " + std::to_string(callers) +
                    (callers == 1 ? " caller" : " callers"),
                rateText(rate), "1 caller", rateText(singleRate), rate / singleRate);
  }
}

// Callers log in and hang up, LOGIN_LOOPS at a time with the password cost
// that new passwords get, on the lines of as many callers who leave, while
// the others stay on; then the server's peak memory, against the budget.
void printMemoryWithLogins() {
  for (int i = 0; i < LOGIN_LOOPS; ++i) {
    LoopbackCaller& leaving = setup->callers[setup->callers.size() - 1 - static_cast<size_t>(i)];
    ::close(leaving.fd);
    leaving.fd = -1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // their lines are free again
  Clock::time_point start = Clock::now();
  std::vector<LoopbackCaller> loggers(LOGIN_LOOPS);
  int logins = 0;
  for (int round = 0; round < LOGIN_ROUNDS; ++round) {
    for (int i = 0; i < LOGIN_LOOPS; ++i) {
      loggers[static_cast<size_t>(i)].fd = connectLoopback(setup->bbs->port());
      loggers[static_cast<size_t>(i)].received.clear();
    }
    for (int i = 0; i < LOGIN_LOOPS; ++i) readUntil(loggers[static_cast<size_t>(i)], NAME_PROMPT);
    for (int i = 0; i < LOGIN_LOOPS; ++i) {
      sendAll(loggers[static_cast<size_t>(i)].fd, "Login " + std::to_string(i) + "\r\n");
    }
    for (int i = 0; i < LOGIN_LOOPS; ++i) readUntil(loggers[static_cast<size_t>(i)], PASSWORD_PROMPT);
    for (int i = 0; i < LOGIN_LOOPS; ++i) sendAll(loggers[static_cast<size_t>(i)].fd, std::string(BENCH_PASSWORD) + "\r\n");
    for (int i = 0; i < LOGIN_LOOPS; ++i) {
      readUntil(loggers[static_cast<size_t>(i)], GAME_PROMPT, std::chrono::seconds(60));
      ::close(loggers[static_cast<size_t>(i)].fd);
      ++logins;
    }
  }
  double seconds = secondsBetween(start, Clock::now());
  long peak = procStatusKb(setup->bbs->pid(), "VmHWM");
  if (peak <= 0) return;
  printFigure("peak memory (VmHWM), 256 callers on, " + std::to_string(logins) + " logins in " +
                  durationText(seconds),
              mibText(peak), "budget", mibText(MEMORY_BUDGET_KB),
              static_cast<double>(peak) / static_cast<double>(MEMORY_BUDGET_KB));
}

// The time from a name sent to the password prompt, on a fresh call each.
double nameStep(const BbsProcess& bbs, const std::string& name) {
  std::vector<double> steps;
  for (int i = 0; i < NAME_STEPS; ++i) {
    LoopbackCaller caller;
    caller.fd = connectLoopback(bbs.port());
    readUntil(caller, NAME_PROMPT);
    Clock::time_point start = Clock::now();
    sendAll(caller.fd, name + "\r\n");
    readUntil(caller, PASSWORD_PROMPT);
    steps.push_back(secondsBetween(start, Clock::now()));
    ::close(caller.fd);
  }
  return median(steps);
}

void printNameStep() {
  std::string small = makeBbsDirectory(setup->parent, "small", 10, 10);
  std::string large = makeBbsDirectory(setup->parent, "large", LARGE_PLAYERS, LARGE_USERS);
  double smallStep, largeStep;
  {
    BbsProcess bbs(GUNMO_BBS_PROGRAM, small, 4, setup->placement.serverCpu, setup->options);
    smallStep = nameStep(bbs, "Caller 9");
  }
  {
    BbsProcess bbs(GUNMO_BBS_PROGRAM, large, 4, setup->placement.serverCpu, setup->options);
    largeStep = nameStep(bbs, "Caller " + std::to_string(LARGE_PLAYERS - 1));
  }
  printFigure("login's name step, 100,000 users and 32,767 players, median", durationText(largeStep),
              "10 and 10", durationText(smallStep), largeStep / smallStep);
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
    made.placement = placeCallers();
    made.options = serveOptions(made.syncs);
    made.folder = std::make_unique<TempDir>("gunmo-loopback");
    made.parent = made.folder->path().string();
    made.echo = std::make_unique<EchoServer>(GUNMO_ECHO_PROGRAM, made.placement.serverCpu);
    made.directory = makeBbsDirectory(made.parent, "bbs", MOST_CALLERS, MOST_CALLERS);
    made.bbs = std::make_unique<BbsProcess>(GUNMO_BBS_PROGRAM, made.directory, MOST_CALLERS,
                                            made.placement.serverCpu, made.options);
    made.callers.resize(MOST_CALLERS);
    made.echoCallers.resize(MOST_CALLERS);
    for (int i = 0; i < MOST_CALLERS; ++i) {
      LoopbackCaller& caller = made.callers[static_cast<size_t>(i)];
      caller.fd = connectLoopback(made.bbs->port());
      enterShop(caller, i);
      made.echoCallers[static_cast<size_t>(i)].fd = connectLoopback(made.echo->port());
    }
    registerAll();
    benchmark::ConsoleReporter table;
    table.SetOutputStream(&std::cerr);
    table.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&table);
    printSummary();
    printMemoryWithLogins();
    printNameStep();
  } catch (const std::exception& error) {
    std::cerr << "loopback_perftest: " << error.what() << '\n';
    status = 1;
  }
  benchmark::Shutdown();
  for (LoopbackCaller& caller : made.callers) {
    if (caller.fd >= 0) ::close(caller.fd);
  }
  for (LoopbackCaller& caller : made.echoCallers) ::close(caller.fd);
  made.bbs.reset();
  made.echo.reset();
  // The server's log outlives the folder when asked for (bench/run does).
  if (const char* keep = std::getenv("GUNMO_BENCH_SERVER_LOG"); keep && *keep && !made.directory.empty()) {
    std::error_code ignored;
    fs::copy_file(made.directory + ".log", keep, fs::copy_options::overwrite_existing, ignored);
  }
  return status;
}
