// The sync thread: syncs that wait together are done as one a file (group
// commit), every write-back gets its result, and a drain is bounded.
#include "host/sync_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// A sync that counts itself, fails when told to, and may wait at a gate.
struct Gate {
  std::promise<void> entered;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

class CountedSync : public PendingSync {
 public:
  CountedSync(std::string file, std::atomic<int>& made, bool fails = false, Gate* gate = nullptr)
      : file_(std::move(file)), made_(made), fails_(fails), gate_(gate) {}
  const std::string& path() const override { return file_; }
  std::string fileKey() override { return file_; }
  bool sync(std::string& error) override {
    if (gate_) {
      gate_->entered.set_value();
      gate_->opened.wait();
    }
    ++made_;
    if (fails_) error = "no room";
    return !fails_;
  }

 private:
  std::string file_;
  std::atomic<int>& made_;
  bool fails_;
  Gate* gate_;
};

struct Results {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SyncResult> all;
  void add(std::vector<SyncResult> round) {
    std::lock_guard<std::mutex> lock(mutex);
    for (SyncResult& result : round) all.push_back(std::move(result));
    arrived.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return all.size() >= count; });
  }
};

TEST(SyncThreadTest, SyncsWaitingTogetherAreOneSyncAFile) {
  std::atomic<int> made{0};
  Results results;
  Gate gate;
  SyncThread thread([&](std::vector<SyncResult> round) { results.add(std::move(round)); });
  thread.submit(1, std::make_unique<CountedSync>("PLAYER.DAT", made, false, &gate));
  gate.entered.get_future().wait();
  // These queue while the first is under way; the bans file's sync fails.
  for (uint64_t ticket = 2; ticket <= 5; ++ticket) {
    thread.submit(ticket, std::make_unique<CountedSync>("PLAYER.DAT", made));
  }
  thread.submit(6, std::make_unique<CountedSync>("BANNED.TXT", made, true));
  thread.submit(7, std::make_unique<CountedSync>("BANNED.TXT", made));
  gate.open.set_value();
  ASSERT_TRUE(results.waitFor(7));
  EXPECT_EQ(made.load(), 3);  // the first, then PLAYER.DAT and BANNED.TXT once each
  EXPECT_EQ(thread.syncsMade(), 3u);
  std::map<uint64_t, SyncResult> byTicket;
  for (const SyncResult& result : results.all) byTicket[result.ticket] = result;
  ASSERT_EQ(byTicket.size(), 7u);
  for (uint64_t ticket = 1; ticket <= 5; ++ticket) EXPECT_TRUE(byTicket[ticket].ok) << ticket;
  for (uint64_t ticket : {6, 7}) {
    EXPECT_FALSE(byTicket[ticket].ok);  // one sync: one result for both
    EXPECT_EQ(byTicket[ticket].error, "no room");
    EXPECT_EQ(byTicket[ticket].path, "BANNED.TXT");
  }
}

TEST(SyncThreadTest, ADrainWaitsForTheSyncsWithinItsBoundAndNamesWhatIsLeft) {
  std::atomic<int> made{0};
  Results results;
  Gate gate;
  SyncThread thread([&](std::vector<SyncResult> round) { results.add(std::move(round)); });
  thread.submit(1, std::make_unique<CountedSync>("A.DAT", made));
  ASSERT_TRUE(results.waitFor(1));
  thread.submit(2, std::make_unique<CountedSync>("STUCK.DAT", made, false, &gate));
  thread.submit(3, std::make_unique<CountedSync>("AFTER.DAT", made));
  std::vector<std::string> left = thread.drain(std::chrono::milliseconds(100));
  EXPECT_EQ(left, (std::vector<std::string>{"STUCK.DAT", "AFTER.DAT"}));
  gate.open.set_value();  // the destructor waits for the sync under way, no more
}

TEST(SyncThreadTest, ADrainOfAnIdleThreadLeavesNothing) {
  std::atomic<int> made{0};
  SyncThread thread([](std::vector<SyncResult>) {});
  thread.submit(1, std::make_unique<CountedSync>("A.DAT", made));
  EXPECT_TRUE(thread.drain(std::chrono::seconds(10)).empty());
  EXPECT_EQ(made.load(), 1);
}

}  // namespace
