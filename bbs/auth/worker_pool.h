// Work kept off the event loop: password hashes, which take tens of
// milliseconds and 64 MiB each, and the changes of the defence's files,
// which wait for the disk.
//
// Hashes run on at most min(2, CPUs - 2) threads (at least 1), at the
// lowest priority, so that at most two hashes are ever in memory at once
// and the loop's thread keeps a CPU. File changes run on one thread of
// their own, one at a time, in the order given. A job reports back by
// posting to the event loop itself.
//
// Ownership: the server owns the pool, and destroys it before its event
// loop: the destructor drops the jobs still waiting, lets the running ones
// end and joins the threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

constexpr int MAX_HASHES_AT_ONCE = 2;

class WorkerPool {
 public:
  using Job = std::function<void()>;
  // hashThreads <= 0: min(MAX_HASHES_AT_ONCE, CPUs - 2), at least 1.
  explicit WorkerPool(int hashThreads = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void hash(Job job);
  void file(Job job);
  int hashThreads() const { return static_cast<int>(hashers_.size()); }
  // Hashes given and not yet begun (for the metrics).
  size_t hashesWaiting();
  static int defaultHashThreads();

 private:
  struct Queue {
    std::deque<Job> jobs;
    std::condition_variable ready;
  };
  void serve(Queue& queue, bool lowPriority);

  std::mutex mutex_;
  bool stopping_ = false;
  Queue hashes_;
  Queue files_;
  std::vector<std::thread> hashers_;
  std::thread filer_;
};
