// A BBS directory for the benchmarks: a temporary folder on the real disk
// with the shipped message file, IGMLIST.DAT and QVURN\PLAYER.DAT, a
// stand-in host over it with GUNMO loaded, and a game of the bench's own
// that only registers and takes players back, so that the game's work and
// its files stay outside what is timed.
//
// Ownership: one BenchBbs at a time (the host allows one). It owns the
// folder, the disk and the host; its destructor stops the host and removes
// the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/recording_disk.h"
#include "host/disk.h"
#include "host/standin.h"
#include "testsupport/temp_dir.h"

struct BenchBbsOptions {
  int channels = 1;             // host channels, one visitor each
  int playerRecords = 10;       // records in QVURN\PLAYER.DAT
  int entriesBeforeGame = 0;    // other modules' entries in IGMLIST.DAT ahead of the game's
  int entriesAfterGame = 0;     // and behind it, before GUNMO's own
  bool recordOperations = false;  // the host's disk writes down every operation
  DiskSync sync = DiskSync::OnClose;  // as serve (--no-sync: Never)
};

// The fields every visitor starts each visit with, and what a visit
// (buy weapon 1, sell it, leave) leaves in the file.
constexpr int32_t BENCH_START_GOLD = 1000000;
constexpr uint16_t BENCH_START_STRENGTH = 100;
constexpr int32_t BENCH_END_GOLD = BENCH_START_GOLD - 250 + 100;
constexpr uint16_t BENCH_END_STRENGTH = BENCH_START_STRENGTH + 6 - 5;

// The keys of one visit after the entry: buy weapon 1, yes, sell, yes, quit.
constexpr const char BENCH_VISIT_KEYS[] = "b1\ry" "sy" "q";

class BenchBbs {
 public:
  explicit BenchBbs(const BenchBbsOptions& options);
  ~BenchBbs();
  BenchBbs(const BenchBbs&) = delete;
  BenchBbs& operator=(const BenchBbs&) = delete;

  // Puts the files in the folder; the host starts in the constructor.
  static void fillFolder(const std::string& folder, const BenchBbsOptions& options);

  // What the game does before a visit, with plain file calls: the visitor's
  // record back to its start fields and TEMP<channel>.TMP written.
  void prepareVisit(int channel);
  // The game passes the channel to GUNMO; the entry runs.
  void enter(int channel);
  // One character from the caller.
  void key(int channel, char character) { host_->receive(channel, static_cast<uint8_t>(character)); }
  // enter() and every key of BENCH_VISIT_KEYS.
  void visit(int channel);

  // Hand-backs the game has taken on the channel.
  int handBacks(int channel) const;
  // Whether the visitor's record in the file holds what a visit leaves.
  bool recordAfterVisit(int channel) const;
  // Bytes sent to the channel's caller, and the last send.
  int64_t bytesSent() const;
  const std::string& lastSend() const;

  Host& host() { return *host_; }
  // The recorder, when recordOperations was set.
  RecordingDisk* recorder() { return recorder_.get(); }
  const std::string& folder() const { return folder_; }
  // The record the channel's visitor uses.
  int16_t recordOf(int channel) const;
  // Full names on the disk, for the floor.
  std::string handOffPath(int channel) const;
  std::string playerPath() const;
  std::string moduleListPath() const;

 private:
  class Observer;
  TempDir temp_{"gunmo-bench"};
  std::string folder_ = temp_.path().string();
  int playerRecords_;
  std::unique_ptr<RealDisk> disk_;
  std::unique_ptr<RecordingDisk> recorder_;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<Host> host_;
};

// A player record with the start fields, named after its number.
std::string benchPlayerRecord(int recordNo);

// Seconds between two points of the steady clock.
inline double secondsBetween(std::chrono::steady_clock::time_point start,
                             std::chrono::steady_clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}
