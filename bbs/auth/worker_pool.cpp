/*
 * Runs queued jobs on background threads: one queue is served by the hash threads, the other by a
 * single file thread. hash and file put a job in under the shared mutex and wake one thread; serve
 * takes the front job out and runs it. The one stopping_ flag, under the same mutex, ends both
 * kinds of loop and turns new jobs away.
 */
#include "bbs/auth/worker_pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The lowest priority for the calling thread alone: on Linux a thread's
// nice value is its own (setpriority with its thread id).
void lowerThisThread() {
  auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, thread, 19);
}

}  // namespace

int WorkerPool::defaultHashThreads() {
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0, which gives -2 here and so 1 thread; 3 CPUs give 1 and 8
  // give 2.
  return std::clamp(cpus - 2, 1, MAX_HASHES_AT_ONCE);
}

WorkerPool::WorkerPool(int hashThreads) {
  int count = hashThreads > 0 ? std::min(hashThreads, MAX_HASHES_AT_ONCE) : defaultHashThreads();
  for (int i = 0; i < count; ++i) {
    hashers_.emplace_back([this] { serve(hashes_, true); });
  }
  filer_ = std::thread([this] { serve(files_, true); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    hashes_.jobs.clear();
    files_.jobs.clear();
  }
  hashes_.ready.notify_all();
  files_.ready.notify_all();
  for (std::thread& thread : hashers_) thread.join();
  filer_.join();
}

size_t WorkerPool::hashesWaiting() {
  std::lock_guard<std::mutex> hold(mutex_);
  return hashes_.jobs.size();
}

void WorkerPool::hash(Job job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    hashes_.jobs.push_back(std::move(job));
  }
  hashes_.ready.notify_one();
}

void WorkerPool::file(Job job) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (stopping_) return;
    files_.jobs.push_back(std::move(job));
  }
  files_.ready.notify_one();
}

void WorkerPool::serve(Queue& queue, bool lowPriority) {
  if (lowPriority) lowerThisThread();
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      queue.ready.wait(hold, [&] { return stopping_ || !queue.jobs.empty(); });
      if (stopping_) return;
      job = std::move(queue.jobs.front());
      queue.jobs.pop_front();
    }
    // Runs with the mutex released, so that jobs can be added meanwhile, even by this job; an
    // exception leaving it would end the process.
    job();
  }
}
