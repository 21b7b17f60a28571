// In-process benchmarks of the shop through the stand-in host on a real
// disk: a whole visit (entry, buy, sell, leave) from a hand-off file in
// place to the injected event of the hand-back, as PLAYER.DAT grows to the
// most records a game can have and IGMLIST.DAT to 300 entries, and with
// many callers at once, each against the smallest. (The visit against its
// floor is measured over the wire: bench/loopback_perftest.cpp.)
// The Google Benchmark table goes to standard error; standard output gets
// one line per figure. `--operations` prints the file operations of one
// visit as the host's disk sees them, and exits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/bench_bbs.h"
#include "bench/samples.h"
#include "frame/channel_state.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int REPETITIONS = 5;
constexpr int VISITS_PER_RUN = 400;

const std::vector<int> PLAYER_FILE_SIZES = {10, 1000, 32767};
const std::vector<int> MODULE_LIST_SIZES = {1, 100, 300};
const std::vector<int> CALLER_COUNTS = {1, 16, 256};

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
                  rate, "1 caller", singleRate, single / perVisit);  // a rate against a rate
    }
  }
}

// One visit through a disk that writes its operations down.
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
