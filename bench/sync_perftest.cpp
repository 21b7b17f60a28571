// What the write-back's sync costs per visit: whole visits in process on a
// real disk (entry, buy, sell, leave, as bench/visit_perftest does), with
// each written file synced in its close (serve's default) and without
// (serve --no-sync), side by side. Prints one line: the time per visit each
// way and their ratio. The folder is made in TMPDIR (default: the current
// folder, so that it lies on the disk the build does and not on a tmpfs,
// where a sync costs nothing); the file system's type is printed with it.
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_bbs.h"

namespace {

constexpr int VISITS = 200;
constexpr int ROUNDS = 5;
constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;

// The median of the rounds' seconds per visit.
double secondsPerVisit(DiskSync sync) {
  BenchBbsOptions options;
  options.sync = sync;
  BenchBbs bbs(options);
  std::vector<double> rounds;
  for (int round = 0; round < ROUNDS; ++round) {
    double total = 0;
    for (int i = 0; i < VISITS; ++i) {
      bbs.prepareVisit(0);
      auto start = std::chrono::steady_clock::now();
      bbs.visit(0);
      total += secondsBetween(start, std::chrono::steady_clock::now());
    }
    if (bbs.handBacks(0) != (round + 1) * VISITS || !bbs.recordAfterVisit(0)) {
      std::fprintf(stderr, "sync_perftest: a visit did not end as it should\n");
      std::exit(1);
    }
    rounds.push_back(total / VISITS);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  if (std::getenv("TMPDIR") == nullptr) setenv("TMPDIR", ".", 1);
  struct statfs where {};
  const char* folder = std::getenv("TMPDIR");
  std::string kind = statfs(folder, &where) != 0                ? "unknown"
                     : where.f_type == TMPFS_MAGIC_NUMBER ? "tmpfs (a sync costs nothing there)"
                                                            : "not tmpfs";
  double synced = secondsPerVisit(DiskSync::OnClose);
  double unsynced = secondsPerVisit(DiskSync::Never);
  std::printf("a visit with its written files synced / with --no-sync: %.1f us / %.1f us = %.2fx"
              " (in %s, %s)\n",
              synced * 1e6, unsynced * 1e6, unsynced > 0 ? synced / unsynced : 0.0, folder,
              kind.c_str());
  return 0;
}
