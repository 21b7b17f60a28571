/*
 * Tests the pool with real threads: the cap and priority of hash jobs, the default thread count,
 * the order of file jobs, what the destructor drops and the count of waiting hashes. Jobs report
 * through atomics, promises and a plain vector, and the test thread waits at most 20 seconds for a
 * future. What a job touches is declared before the pool, whose destructor joins the threads while
 * it still exists.
 */
#include "bbs/auth/worker_pool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

namespace {

using std::chrono::milliseconds;

TEST(WorkerPool, AtMostTwoHashesAtOnceOnThreadsOfTheLowestPriority) {
  std::atomic<int> running{0}, most{0}, done{0};
  std::atomic<bool> lowered{true};
  std::promise<void> finished;
  // After what the jobs touch, so its threads are joined before that goes.
  WorkerPool pool(8);
  EXPECT_EQ(pool.hashThreads(), MAX_HASHES_AT_ONCE);
  constexpr int kJobs = 8;
  for (int i = 0; i < kJobs; ++i) {
    pool.hash([&] {
      int now = ++running;
      int seen = most.load();
      // Raises most to now unless another job has set it as high already; a failed exchange loads
      // the current value into seen, so the comparison is made afresh.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      auto thread = static_cast<id_t>(::syscall(SYS_gettid));
      if (::getpriority(PRIO_PROCESS, thread) != 19) lowered = false;
      std::this_thread::sleep_for(milliseconds(20));
      --running;
      if (++done == kJobs) finished.set_value();
    });
  }
  ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(most.load(), MAX_HASHES_AT_ONCE);
  EXPECT_TRUE(lowered);
}

TEST(WorkerPool, TheDefaultLeavesTwoCpusAndKeepsAtLeastOneThread) {
  int cpus = static_cast<int>(std::thread::hardware_concurrency());
  int expected = cpus - 2 < 1 ? 1 : (cpus - 2 > MAX_HASHES_AT_ONCE ? MAX_HASHES_AT_ONCE : cpus - 2);
  EXPECT_EQ(WorkerPool::defaultHashThreads(), expected);
  EXPECT_EQ(WorkerPool(0).hashThreads(), expected);
}

TEST(WorkerPool, FileJobsRunOneAtATimeInTheOrderGiven) {
  std::vector<int> order;
  std::promise<void> finished;
  {
    WorkerPool pool(1);
    for (int i = 0; i < 50; ++i) {
      pool.file([&order, &finished, i] {
        order.push_back(i);  // one thread: no lock needed, and TSan-clean
        if (i == 49) finished.set_value();
      });
    }
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(20)),
              std::future_status::ready);
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(WorkerPool, GoingAwayDropsTheJobsStillWaitingAndJoins) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(1);
    for (int i = 0; i < 100; ++i) {
      pool.hash([&ran] {
        std::this_thread::sleep_for(milliseconds(20));
        ++ran;
      });
    }
    // Long enough for one or two of the 20 ms jobs, so nearly all of the 100 are still queued when
    // the pool goes.
    std::this_thread::sleep_for(milliseconds(30));
  }
  int after = ran.load();
  EXPECT_LT(after, 100);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(ran.load(), after);  // nothing runs once the pool is gone
}

}  // namespace

namespace {

TEST(WorkerPool, HashesWaitingCountsThoseNotYetBegun) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> begun;
  // Made last, so it goes first: its worker may still be inside wait() on
  // the futures above when the test ends.
  WorkerPool pool(1);
  pool.hash([&] {
    begun.set_value();
    released.wait();
  });
  // Once the first job has begun it is out of the queue and holds the only hash thread, so the
  // next three must all wait.
  ASSERT_EQ(begun.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  for (int i = 0; i < 3; ++i) pool.hash([released] { released.wait(); });
  EXPECT_EQ(pool.hashesWaiting(), 3u);
  // Must come before the pool is destroyed: its join would otherwise wait for ever on the job
  // blocked in released.wait().
  release.set_value();
}

}  // namespace
