// The syncs that closes of written files leave (host/disk.h's PendingSync),
// done away from the thread that serves callers, so that no caller's key
// waits while another caller's record reaches the disk.
//
// Group commit: the syncs waiting when the thread comes to them are done
// together, one sync a file: a sync of a file carries every write made to it
// before the sync began, so the write-backs of many visits that queue while
// one sync runs all reach the disk with the next one.
//
// Ownership: the SyncThread owns its thread and every sync submitted until
// it is done; its destructor stops the thread once the sync under way (if
// any) has ended, letting the rest go undone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/disk.h"

// How one submitted sync ended.
struct SyncResult {
  uint64_t ticket = 0;
  std::string path;   // the file, as its opener named it
  bool ok = false;
  std::string error;  // why not, when not
};

// Where the host hands the syncs its closes leave; each is answered with
// Host::synced on the host's own thread.
class SyncService {
 public:
  virtual ~SyncService() = default;
  virtual void submit(uint64_t ticket, std::unique_ptr<PendingSync> sync) = 0;
};

class SyncThread : public SyncService {
 public:
  // `done` runs on the sync thread with the results of each round; it must
  // only pass them on (to the host's thread) and return.
  explicit SyncThread(std::function<void(std::vector<SyncResult>)> done);
  ~SyncThread() override;
  SyncThread(const SyncThread&) = delete;
  SyncThread& operator=(const SyncThread&) = delete;

  void submit(uint64_t ticket, std::unique_ptr<PendingSync> sync) override;

  // Waits at most `bound` for every sync submitted to be done; then stops
  // passing results on. The paths of the syncs not done (one a sync).
  std::vector<std::string> drain(std::chrono::milliseconds bound);

  // Syncs made so far: one a file a round, however many were submitted.
  uint64_t syncsMade() const;

 private:
  struct Waiting {
    uint64_t ticket;
    std::unique_ptr<PendingSync> sync;
  };
  void run();
  std::vector<SyncResult> syncRound(std::vector<Waiting>& round);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> queue_;
  std::vector<std::string> underWay_;  // paths of the round being synced
  bool stopping_ = false;
  bool passing_ = true;  // results still go to done_
  uint64_t syncsMade_ = 0;
  std::function<void(std::vector<SyncResult>)> done_;
  std::thread thread_;
};
