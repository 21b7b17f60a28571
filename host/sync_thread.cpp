/*
 * Makes file syncs on one background thread, so that submitting one does not wait for the disk.
 * submit queues under mutex_ and wakes run, which takes the whole queue as a round, unlocks while
 * syncing it, and hands the results to done_. drain and the destructor clear passing_, after which
 * results are discarded. changed_ signals both new work to run and a finished round to drain,
 * hence notify_all.
 */
#include "host/sync_thread.h"

#include <pthread.h>

#include <map>

SyncThread::SyncThread(std::function<void(std::vector<SyncResult>)> done)
    : done_(std::move(done)) {
  thread_ = std::thread([this] { run(); });
  // Named, so that a trace or top shows its calls apart from the loop's.
  pthread_setname_np(thread_.native_handle(), "gunmo-sync");
}

SyncThread::~SyncThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    passing_ = false;
  }
  changed_.notify_all();
  thread_.join();
}

void SyncThread::submit(uint64_t ticket, std::unique_ptr<PendingSync> sync) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(Waiting{ticket, std::move(sync)});
  }
  changed_.notify_all();
}

std::vector<std::string> SyncThread::drain(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An empty queue is not enough, since run empties it before it syncs. With one sync under way
  // and one queued at the bound, both paths are returned.
  changed_.wait_for(lock, bound, [this] { return queue_.empty() && underWay_.empty(); });
  passing_ = false;
  std::vector<std::string> left = underWay_;
  for (const Waiting& waiting : queue_) left.push_back(waiting.sync->path());
  return left;
}

uint64_t SyncThread::syncsMade() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return syncsMade_;
}

void SyncThread::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::vector<Waiting> round;
    for (Waiting& waiting : queue_) {
      underWay_.push_back(waiting.sync->path());
      round.push_back(std::move(waiting));
    }
    queue_.clear();
    lock.unlock();
    std::vector<SyncResult> results = syncRound(round);
    round.clear();  // the duplicates closed here, not on the callers' thread
    lock.lock();
    underWay_.clear();
    // Runs with mutex_ held, so done_ must not call back into this object. In return, no results
    // are passed on once drain has returned.
    if (passing_) done_(std::move(results));
    changed_.notify_all();
  }
}

// One sync a file, its result for every write-back to that file.
std::vector<SyncResult> SyncThread::syncRound(std::vector<Waiting>& round) {
  std::map<std::string, std::pair<bool, std::string>> byFile;
  std::vector<SyncResult> results;
  uint64_t made = 0;
  // Tickets 2 to 5 for one file and 6 and 7 for another make two syncs but six results.
  for (Waiting& waiting : round) {
    std::string key = waiting.sync->fileKey();
    auto found = byFile.find(key);
    if (found == byFile.end()) {
      std::string error;
      bool ok = waiting.sync->sync(error);
      ++made;
      found = byFile.emplace(key, std::make_pair(ok, error)).first;
    }
    results.push_back(
        SyncResult{waiting.ticket, waiting.sync->path(), found->second.first, found->second.second});
  }
  std::lock_guard<std::mutex> lock(mutex_);
  syncsMade_ += made;
  return results;
}
