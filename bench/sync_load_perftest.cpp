// Visits with the write-back's sync against the same without it (serve
// --no-sync), and against their floor, at 1, 16 and 256 callers. Every
// block of work runs in turn with the others it is held against — the
// synced server's visits, the unsynced one's, the visit's floor
// (bench/visit_floor.c, with its sync, as many workers at once as callers,
// up to 16) and the bare echo server's round
// trips — and three such rounds of blocks are made, so that each ratio
// compares work done at the same moment of a shared machine; each figure is
// printed as min/median/max over the three. The file system of the BBS
// directories and a bare fdatasync's time there come first. The targets
// are printed last, or "not measured" and why: on fewer than 4 CPUs, or
// with the directories on tmpfs, where a sync costs nothing.
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_bbs.h"
#include "bench/loopback.h"
#include "bench/loopback_bbs.h"
#include "bench/samples.h"
#include "testsupport/temp_dir.h"

#if !defined(GUNMO_BBS_PROGRAM) || !defined(GUNMO_ECHO_PROGRAM) || !defined(GUNMO_FLOOR_PROGRAM)
#error "GUNMO_BBS_PROGRAM, GUNMO_ECHO_PROGRAM and GUNMO_FLOOR_PROGRAM name the programs"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int BLOCKS = 3;
constexpr int MOST_CALLERS = 256;
const std::vector<int> CALLER_COUNTS = {1, 16, 256};
constexpr int FLOOR_BLOCK_VISITS = 300;
constexpr int ECHO_ROUNDS = 30;
constexpr int BARE_SYNCS = 200;
constexpr unsigned CPUS_WANTED = 4;

// Visits a caller makes in one block.
int roundsFor(int callers) { return callers >= 256 ? 2 : callers >= 16 ? 12 : 150; }

// The floor's visit at N callers is made by as many workers at once, up to
// 16 (the target's count; more processes than that measure the scheduler).
int floorWorkersFor(int callers) { return std::min(callers, 16); }
int floorVisitsFor(int workers) { return std::max(20, FLOOR_BLOCK_VISITS / workers); }

std::string rateText(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f/s", perSecond);
  return text;
}

std::string fileSystemOf(const std::string& folder) {
  struct statfs status {};
  if (::statfs(folder.c_str(), &status) != 0) return "unknown";
  switch (static_cast<unsigned long>(status.f_type)) {
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x794C7630: return "overlayfs";
    case 0x2FC12FC1: return "zfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "type 0x%lx", static_cast<unsigned long>(status.f_type));
      return text;
    }
  }
}

// A write of a record's size and its fdatasync, with nothing around them.
double bareSyncSeconds(const std::string& folder) {
  std::string path = folder + "/bare-sync.dat";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot make " + path);
  std::string record(236, 'r');
  std::vector<double> times;
  for (int i = 0; i < BARE_SYNCS; ++i) {
    Clock::time_point start = Clock::now();
    if (::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()) ||
        ::fdatasync(fd) != 0) {
      ::close(fd);
      throw std::runtime_error("a bare write and sync failed in " + folder);
    }
    times.push_back(secondsBetween(start, Clock::now()));
  }
  ::close(fd);
  ::unlink(path.c_str());
  return median(times);
}

// The program served: GUNMO_BENCH_BBS names another build of it (to hold
// one version's figures against another's), else the one built here.
std::string bbsProgram() {
  const char* other = std::getenv("GUNMO_BENCH_BBS");
  return other && *other ? other : GUNMO_BBS_PROGRAM;
}

// One server and its callers, at the game's menu between visits.
struct Served {
  std::unique_ptr<BbsProcess> bbs;
  std::vector<LoopbackCaller> callers;

  Served(const std::string& directory, int cpu, std::vector<std::string> options) {
    bbs = std::make_unique<BbsProcess>(bbsProgram(), directory, MOST_CALLERS, cpu, options);
    callers.resize(MOST_CALLERS);
    std::vector<LoopbackCaller*> all;
    for (int i = 0; i < MOST_CALLERS; ++i) {
      LoopbackCaller& caller = callers[static_cast<size_t>(i)];
      caller.fd = connectLoopback(bbs->port());
      enterShop(caller, i);
      all.push_back(&caller);
    }
    roundTrip(all, "q", GAME_PROMPT);
  }
  ~Served() {
    for (LoopbackCaller& caller : callers) {
      if (caller.fd >= 0) ::close(caller.fd);
    }
  }

  // `rounds` whole visits by the first `count` callers at once; the time
  // of a round (what each of them waits for a visit) and visits a second.
  struct Block {
    double visitSeconds;
    double visitsPerSecond;
  };
  Block visits(int count, int rounds) {
    std::vector<LoopbackCaller*> taking;
    for (int i = 0; i < count; ++i) taking.push_back(&callers[static_cast<size_t>(i)]);
    std::vector<double> roundTimes;
    Clock::time_point start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
      Clock::time_point roundStart = Clock::now();
      for (const VisitStep& step : VISIT_STEPS) roundTrip(taking, step.keys, step.answerEnd);
      roundTimes.push_back(secondsBetween(roundStart, Clock::now()));
    }
    double seconds = secondsBetween(start, Clock::now());
    return {median(roundTimes), count * rounds / seconds};
  }
};

struct Figures {
  std::vector<double> syncedRate, unsyncedRate, rateRatio;
  std::vector<double> syncedVisit, floorVisit, visitRatio;
};

void printTarget(const std::string& what, const std::string& notMeasured, double ratio, double bound,
                 bool atMost) {
  if (!notMeasured.empty()) {
    std::printf("target: %s: not measured: %s\n", what.c_str(), notMeasured.c_str());
    return;
  }
  bool met = atMost ? ratio <= bound : ratio >= bound;
  std::printf("target: %s: %.2fx (%s)\n", what.c_str(), ratio, met ? "met" : "NOT met");
}

int run() {
  Placement placement = placeCallers();
  TempDir folder("gunmo-sync-load");
  const std::string parent = folder.path().string();

  const std::string fileSystem = fileSystemOf(parent);
  const double bareSync = bareSyncSeconds(parent);
  const unsigned cpus = std::thread::hardware_concurrency();
  std::printf("sync figures: the BBS directories on %s (%s); a bare write and fdatasync of a record "
              "there: %s (median of %d)\n",
              fileSystem.c_str(), parent.c_str(), durationText(bareSync).c_str(), BARE_SYNCS);
  std::string notMeasured;
  if (cpus < CPUS_WANTED) {
    notMeasured = "this machine has " + std::to_string(cpus) + " CPUs, " +
                  std::to_string(CPUS_WANTED) + " wanted";
  } else if (fileSystem == "tmpfs") {
    notMeasured = "the BBS directory is on tmpfs, where a sync costs nothing";
  }

  std::string syncedDir = makeBbsDirectory(GUNMO_BBS_PROGRAM, parent, "synced", MOST_CALLERS, MOST_CALLERS);
  std::string unsyncedDir =
      makeBbsDirectory(GUNMO_BBS_PROGRAM, parent, "unsynced", MOST_CALLERS, MOST_CALLERS);
  std::string floorDir = makeBbsDirectory(GUNMO_BBS_PROGRAM, parent, "floor", MOST_CALLERS, 0);
  EchoServer echo(GUNMO_ECHO_PROGRAM, placement.serverCpu);
  Served synced(syncedDir, placement.serverCpu, {"--charset", "cp437"});
  Served unsynced(unsyncedDir, placement.serverCpu, {"--charset", "cp437", "--no-sync"});
  fs::copy_file(syncedDir + "/IGMLIST.DAT", floorDir + "/IGMLIST.DAT",
                fs::copy_options::overwrite_existing);
  std::vector<LoopbackCaller> echoCallers(MOST_CALLERS);
  for (LoopbackCaller& caller : echoCallers) caller.fd = connectLoopback(echo.port());
  std::printf("server: %s\n", bbsProgram().c_str());
  std::printf("placement: callers on CPU %d; synced BBS on %s; --no-sync BBS on %s; echo server on %s\n",
              placement.callerCpu, checkedPlacement(synced.bbs->pid(), placement.serverCpu).c_str(),
              checkedPlacement(unsynced.bbs->pid(), placement.serverCpu).c_str(),
              checkedPlacement(echo.pid(), placement.serverCpu).c_str());

  std::vector<Figures> figures(CALLER_COUNTS.size());
  for (int block = 0; block < BLOCKS; ++block) {
    for (size_t c = 0; c < CALLER_COUNTS.size(); ++c) {
      const int count = CALLER_COUNTS[c];
      Served::Block withSync = synced.visits(count, roundsFor(count));
      Served::Block withoutSync = unsynced.visits(count, roundsFor(count));
      const int workers = floorWorkersFor(count);
      FloorFigures floor = runFloorWorkers(GUNMO_FLOOR_PROGRAM, floorDir, workers,
                                           floorVisitsFor(workers), true, placement.serverCpu);
      std::vector<LoopbackCaller*> echoing;
      for (int i = 0; i < count; ++i) echoing.push_back(&echoCallers[static_cast<size_t>(i)]);
      std::vector<double> echoRounds;
      for (int round = 0; round < ECHO_ROUNDS; ++round) {
        std::vector<double> trips = roundTrip(echoing, "x", std::string_view());
        echoRounds.push_back(*std::max_element(trips.begin(), trips.end()));
      }
      double wire = floor.wallSeconds + VISIT_KEYS * median(echoRounds);
      Figures& f = figures[c];
      f.syncedRate.push_back(withSync.visitsPerSecond);
      f.unsyncedRate.push_back(withoutSync.visitsPerSecond);
      f.rateRatio.push_back(withSync.visitsPerSecond / withoutSync.visitsPerSecond);
      f.syncedVisit.push_back(withSync.visitSeconds);
      f.floorVisit.push_back(wire);
      f.visitRatio.push_back(withSync.visitSeconds / wire);
    }
  }

  std::printf("(each figure min/median/max of %d blocks, made in turn with what it is held against)\n",
              BLOCKS);
  for (size_t c = 0; c < CALLER_COUNTS.size(); ++c) {
    const Figures& f = figures[c];
    std::string who = std::to_string(CALLER_COUNTS[c]) + (CALLER_COUNTS[c] == 1 ? " caller" : " callers");
    Spread synced3 = spread(f.syncedRate), unsynced3 = spread(f.unsyncedRate);
    std::printf("visits per second, %s, with sync: %s/%s/%s; with --no-sync: %s/%s/%s; ratio %s\n",
                who.c_str(), rateText(synced3.low).c_str(), rateText(synced3.middle).c_str(),
                rateText(synced3.high).c_str(), rateText(unsynced3.low).c_str(),
                rateText(unsynced3.middle).c_str(), rateText(unsynced3.high).c_str(),
                ratioText(spread(f.rateRatio)).c_str());
    Spread visit3 = spread(f.syncedVisit), floor3 = spread(f.floorVisit);
    const int workers = floorWorkersFor(CALLER_COUNTS[c]);
    std::printf("visit time, %s at once, with sync: %s/%s/%s; the floor's visit at %d worker%s "
                "at once + 8 echo round trips at %s: %s/%s/%s; ratio %s\n",
                who.c_str(), durationText(visit3.low).c_str(), durationText(visit3.middle).c_str(),
                durationText(visit3.high).c_str(), workers, workers == 1 ? "" : "s", who.c_str(),
                durationText(floor3.low).c_str(),
                durationText(floor3.middle).c_str(), durationText(floor3.high).c_str(),
                ratioText(spread(f.visitRatio)).c_str());
  }
  printTarget("visits per second at 16 callers with sync >= 0.8x --no-sync's", notMeasured,
              spread(figures[1].rateRatio).middle, 0.8, false);
  printTarget("visits per second at 256 callers with sync >= 0.8x --no-sync's", notMeasured,
              spread(figures[2].rateRatio).middle, 0.8, false);
  printTarget("visit time at 16 callers <= 1.5x (the floor's visit at 16 workers at once, their syncs "
              "group-committed, + 8 echo round trips at 16 callers)",
              notMeasured, spread(figures[1].visitRatio).middle, 1.5, true);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "sync_load_perftest: %s\n", error.what());
    return 1;
  }
}
