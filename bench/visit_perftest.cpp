// In-process benchmarks of the shop through the stand-in host on a real
// disk, each against its floor:
//  - one keystroke at the main menu, against copying out the bytes it sends;
//  - a whole visit (entry, buy, sell, leave) from a hand-off file in place
//    to the injected event of the hand-back, against the same file
//    operations as plain POSIX calls (bench/file_floor.h);
//  - the visit as PLAYER.DAT and IGMLIST.DAT grow, and with many callers
//    at once, against the smallest of each.
// The Google Benchmark table goes to standard error; standard output gets
// one line per figure. `--operations` prints the file operations of one
// visit as the host's disk sees them, and those of the floor, and exits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_bbs.h"
#include "bench/file_floor.h"
#include "bench/samples.h"
#include "frame/channel_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int REPETITIONS = 5;
constexpr int VISITS_PER_RUN = 400;
constexpr int KEYS_PER_RUN = 20000;
constexpr char MENU_KEY = 'x';  // a key the main menu does not know: message 6 and the menu

const std::vector<int> PLAYER_FILE_SIZES = {10, 1000, 30000};
const std::vector<int> MODULE_LIST_SIZES = {1, 100, 300};
const std::vector<int> CALLER_COUNTS = {1, 16, 256};

FloorFiles floorFilesOf(const BenchBbs& bbs, int channel) {
  FloorFiles files;
  files.handOff = bbs.handOffPath(channel);
  files.player = bbs.playerPath();
  files.moduleList = bbs.moduleListPath();
  files.recordNo = bbs.recordOf(channel);
  files.listBytes = moduleListBytesTo(files.moduleList, "QVURN");
  return files;
}

// Runs the timed visits of one run and records each under `name`.
void timeVisits(benchmark::State& state, BenchBbs& bbs, const std::string& name) {
  int expected = bbs.handBacks(0);
  for (auto _ : state) {
    bbs.prepareVisit(0);
    Clock::time_point start = Clock::now();
    bbs.visit(0);
    Clock::time_point end = Clock::now();
    state.SetIterationTime(secondsBetween(start, end));
    addSample(name, secondsBetween(start, end));
    if (bbs.handBacks(0) != ++expected) {
      state.SkipWithError("the visit did not end in a hand-back");
      return;
    }
  }
  if (!bbs.recordAfterVisit(0)) state.SkipWithError("the record is not what a visit leaves");
}

void visitWith(benchmark::State& state, const BenchBbsOptions& options, const std::string& name) {
  BenchBbs bbs(options);
  timeVisits(state, bbs, name);
}

void keystroke(benchmark::State& state) {
  BenchBbs bbs(BenchBbsOptions{});
  bbs.prepareVisit(0);
  bbs.enter(0);
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bbs.key(0, MENU_KEY);
    Clock::time_point end = Clock::now();
    state.SetIterationTime(secondsBetween(start, end));
    addSample("keystroke", secondsBetween(start, end));
  }
  if (bbs.host().user(0).subState != SUB_MENU || bbs.lastSend().empty()) {
    state.SkipWithError("the key did not leave the caller at the main menu");
  }
}

// What a keystroke must do at the least: hand its bytes on.
void keystrokeFloor(benchmark::State& state) {
  std::string response;
  {
    BenchBbs bbs(BenchBbsOptions{});
    bbs.prepareVisit(0);
    bbs.enter(0);
    bbs.key(0, MENU_KEY);
    response = bbs.lastSend();
  }
  std::string delivered;
  delivered.reserve(response.size());
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    delivered.assign(response);
    benchmark::DoNotOptimize(delivered.data());
    benchmark::ClobberMemory();
    Clock::time_point end = Clock::now();
    state.SetIterationTime(secondsBetween(start, end));
    addSample("keystroke floor", secondsBetween(start, end));
  }
}

void visitFloorBenchmark(benchmark::State& state) {
  BenchBbs bbs(BenchBbsOptions{});
  FloorFiles files = floorFilesOf(bbs, 0);
  for (auto _ : state) {
    bbs.prepareVisit(0);
    Clock::time_point start = Clock::now();
    bool ok = visitFloor(files);
    Clock::time_point end = Clock::now();
    state.SetIterationTime(secondsBetween(start, end));
    addSample("visit floor", secondsBetween(start, end));
    if (!ok) {
      state.SkipWithError("a file operation of the floor failed");
      return;
    }
  }
}

// All callers' visits run at once, a step of each in turn, as a host
// interleaves its channels. The sample is the time per visit.
void visitsAtOnce(benchmark::State& state, int callers, const std::string& name) {
  BenchBbsOptions options;
  options.channels = callers;
  options.playerRecords = callers < 10 ? 10 : callers;
  BenchBbs bbs(options);
  int rounds = 0;
  for (auto _ : state) {
    for (int channel = 0; channel < callers; ++channel) bbs.prepareVisit(channel);
    Clock::time_point start = Clock::now();
    for (int channel = 0; channel < callers; ++channel) bbs.enter(channel);
    for (const char* key = BENCH_VISIT_KEYS; *key; ++key) {
      for (int channel = 0; channel < callers; ++channel) bbs.key(channel, *key);
    }
    Clock::time_point end = Clock::now();
    state.SetIterationTime(secondsBetween(start, end));
    addSample(name, secondsBetween(start, end) / callers);
    ++rounds;
  }
  for (int channel = 0; channel < callers; ++channel) {
    if (bbs.handBacks(channel) != rounds || !bbs.recordAfterVisit(channel)) {
      state.SkipWithError("a visit did not end as it should");
      return;
    }
  }
  state.counters["visits_per_second"] =
      benchmark::Counter(static_cast<double>(rounds) * callers, benchmark::Counter::kIsRate);
}

void registerAll() {
  auto add = [](const std::string& name, std::function<void(benchmark::State&)> run, int iterations) {
    benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) { run(state); })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  };
  add("keystroke", keystroke, KEYS_PER_RUN);
  add("keystroke floor", keystrokeFloor, KEYS_PER_RUN);
  add("visit", [](benchmark::State& s) { visitWith(s, BenchBbsOptions{}, "visit"); }, VISITS_PER_RUN);
  add("visit floor", visitFloorBenchmark, VISITS_PER_RUN);
  for (int records : PLAYER_FILE_SIZES) {
    std::string name = "visit, PLAYER.DAT of " + std::to_string(records) + " records";
    BenchBbsOptions options;
    options.playerRecords = records;
    add(name, [=](benchmark::State& s) { visitWith(s, options, name); }, VISITS_PER_RUN);
  }
  for (int entries : MODULE_LIST_SIZES) {
    std::string last = "visit, IGMLIST.DAT of " + std::to_string(entries) + " entries, game's last";
    std::string first = "visit, IGMLIST.DAT of " + std::to_string(entries) + " entries, game's first";
    BenchBbsOptions before;
    before.entriesBeforeGame = entries - 1;
    BenchBbsOptions after;
    after.entriesAfterGame = entries - 1;
    add(last, [=](benchmark::State& s) { visitWith(s, before, last); }, VISITS_PER_RUN);
    add(first, [=](benchmark::State& s) { visitWith(s, after, first); }, VISITS_PER_RUN);
  }
  for (int callers : CALLER_COUNTS) {
    std::string name = "visits, " + std::to_string(callers) + " callers at once";
    int rounds = callers >= 256 ? 6 : callers >= 16 ? 40 : VISITS_PER_RUN;
    add(name, [=](benchmark::State& s) { visitsAtOnce(s, callers, name); }, rounds);
  }
}

bool ran(const std::string& name) { return !samplesOf(name).empty(); }

void printSummary() {
  if (ran("keystroke") && ran("keystroke floor")) {
    double key = median(samplesOf("keystroke"));
    double floor = median(samplesOf("keystroke floor"));
    printFigure("keystroke at the main menu, in process, median", durationText(key),
                "floor: its bytes copied out", durationText(floor), key / floor);
  }
  if (ran("visit") && ran("visit floor")) {
    double visit = median(samplesOf("visit"));
    double floor = median(samplesOf("visit floor"));
    printFigure("visit (entry, buy, sell, leave), in process, median", durationText(visit),
                "floor: its file operations", durationText(floor), visit / floor);
  }
  auto growth = [](const std::vector<std::string>& names, const std::string& smallestWhat) {
    if (names.empty() || !ran(names.front())) return;
    double smallest = median(samplesOf(names.front()));
    for (const std::string& name : names) {
      if (!ran(name)) continue;
      double cost = median(samplesOf(name));
      printFigure(name + ", median", durationText(cost), smallestWhat, durationText(smallest),
                  cost / smallest);
    }
  };
  std::vector<std::string> players, last, first;
  for (int records : PLAYER_FILE_SIZES) {
    players.push_back("visit, PLAYER.DAT of " + std::to_string(records) + " records");
  }
  for (int entries : MODULE_LIST_SIZES) {
    last.push_back("visit, IGMLIST.DAT of " + std::to_string(entries) + " entries, game's last");
    first.push_back("visit, IGMLIST.DAT of " + std::to_string(entries) + " entries, game's first");
  }
  growth(players, "10 records");
  growth(first, "1 entry");
  growth(last, "1 entry");
  std::string one = "visits, 1 callers at once";
  if (ran(one)) {
    double single = median(samplesOf(one));
    for (int callers : CALLER_COUNTS) {
      std::string name = "visits, " + std::to_string(callers) + " callers at once";
      if (!ran(name)) continue;
      double perVisit = median(samplesOf(name));
      char rate[32], singleRate[32];
      std::snprintf(rate, sizeof rate, "%.0f/s", 1.0 / perVisit);
      std::snprintf(singleRate, sizeof singleRate, "%.0f/s", 1.0 / single);
      printFigure("visits per second, " + std::to_string(callers) + (callers == 1 ? " caller" : " callers") +
                      ", in process",
                  rate, "1 caller", singleRate, perVisit / single);
    }
  }
}

// One visit through a disk that writes its operations down, then the floor's.
int printOperations() {
  BenchBbsOptions options;
  options.recordOperations = true;
  BenchBbs bbs(options);
  bbs.prepareVisit(0);
  bbs.recorder()->clear();
  bbs.visit(0);
  std::vector<std::string> seen = bbs.recorder()->operations();
  std::printf("File operations of one visit, as the host's disk sees them (paths from %s):\n",
              bbs.folder().c_str());
  for (const std::string& line : seen) std::printf("  %s\n", line.c_str());
  std::printf("\nThe floor, plain POSIX calls:\n");
  for (const std::string& line : visitFloorOperations(floorFilesOf(bbs, 0))) {
    std::printf("  %s\n", line.c_str());
  }
  return bbs.handBacks(0) == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--operations") == 0) return printOperations();
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  registerAll();
  benchmark::ConsoleReporter table;
  table.SetOutputStream(&std::cerr);
  table.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  printSummary();
  return 0;
}
