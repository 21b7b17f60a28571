/*
 * Runs the list against real files in a temporary directory, with the threads replaced by two
 * queues and the clock by a plain variable. A test can therefore stop between a change, its write
 * and the word back, and look at memory and file at each point. Calls to refresh(true) stand where
 * the file was just edited, because an ordinary look may be skipped within a second of the last.
 */
#include "bbs/defence/ban_list.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "common/time_text.h"
#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

class BanListTest : public ::testing::Test {
 protected:
  // Jobs off the loop and back on it wait until the test runs them: a
  // change is in force before it reaches the file.
  BanList::Hooks hooks() {
    return BanList::Hooks{[this](BanList::Job job) { offLoop.push_back(std::move(job)); },
                          [this](BanList::Job job) { onLoop.push_back(std::move(job)); },
                          [this](std::string_view line) { logged += std::string(line) + "\n"; },
                          [this] { return now; }};
  }
  // Goes round until both queues are empty, because a write job posts its outcome to the other
  // queue. Each job is taken off before it runs, so it may add to the queue it came from.
  void runJobs() {
    while (!offLoop.empty() || !onLoop.empty()) {
      for (auto* queue : {&offLoop, &onLoop}) {
        while (!queue->empty()) {
          BanList::Job job = std::move(queue->front());
          queue->pop_front();
          job();
        }
      }
    }
  }
  fs::path banned() const { return temp.path() / BANNED_FILE_NAME; }
  fs::path allowed() const { return temp.path() / ALLOWED_FILE_NAME; }
  static IpAddress ip(const char* text) { return *parseIpAddress(text); }

  TempDir temp;
  std::deque<BanList::Job> offLoop, onLoop;
  std::string logged;
  std::chrono::system_clock::time_point now = *parseUtcTime("2026-12-24T08:00:00Z");
};

TEST_F(BanListTest, ReadsBansAndAllowedAddressesAndReportsMalformedLines) {
  writeFile(banned(),
            "# the sysop's bans\n"
            "10.0.0.0/8 # lab\n"
            "192.0.2.7 until=2026-12-24T07:00:00Z # over\n"
            "192.0.2.8 until=2026-12-24T09:00:00Z # still\n"
            "nonsense here\n");
  writeFile(allowed(), "10.1.0.0/16 # the sysop's network\n");
  BanList list(temp.path(), hooks());
  EXPECT_TRUE(list.banOf(ip("10.9.9.9")));
  EXPECT_EQ(list.banOf(ip("10.9.9.9"))->reason, "lab");
  EXPECT_FALSE(list.banOf(ip("192.0.2.7")));
  EXPECT_TRUE(list.banOf(ip("192.0.2.8")));
  EXPECT_FALSE(list.banOf(ip("192.0.2.9")));
  EXPECT_TRUE(list.allowed(ip("10.1.2.3")));
  EXPECT_FALSE(list.allowed(ip("10.2.0.1")));
  EXPECT_EQ(list.bans().size(), 2u);
  // Comments count as lines too, so the number matches what an editor shows.
  EXPECT_NE(logged.find("BANNED.TXT line 5 is not ADDRESS[/BITS]"), std::string::npos) << logged;
}

TEST_F(BanListTest, ABanHoldsAtOnceAndIsAppendedWithItsExpiryKeepingEveryOtherLine) {
  const std::string old = "# mine\nnonsense here\n10.0.0.1";  // no line end at the end
  writeFile(banned(), old);
  BanList list(temp.path(), hooks());
  list.ban(*parseNetwork("192.0.2.5"), now + std::chrono::hours(1), "10 wrong passwords");
  EXPECT_TRUE(list.banOf(ip("192.0.2.5")));
  EXPECT_EQ(readFile(banned()), old);  // not written yet
  EXPECT_NE(logged.find("banned 192.0.2.5 until 2026-12-24T09:00:00Z: 10 wrong passwords\n"),
            std::string::npos)
      << logged;
  runJobs();
  // The old text ended without a line end, so one is put in before the new ban. The malformed line
  // is still there.
  EXPECT_EQ(readFile(banned()),
            old + "\n192.0.2.5 until=2026-12-24T09:00:00Z # 10 wrong passwords\n");
  struct stat status {};
  ASSERT_EQ(::stat(banned().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // A new list, as after a restart, reads it back.
  BanList again(temp.path(), hooks());
  EXPECT_TRUE(again.banOf(ip("192.0.2.5")));
  // Moves the clock to exactly the expiry, the first moment at which the ban no longer holds.
  now += std::chrono::hours(1);
  EXPECT_FALSE(again.banOf(ip("192.0.2.5")));
}

TEST_F(BanListTest, ABanWrittenDropsTheBansWhoseTimeIsOver) {
  writeFile(banned(),
            "# mine\n"
            "192.0.2.7 until=2026-12-24T07:00:00Z # over\n"
            "192.0.2.8 until=2026-12-24T09:00:00Z # still\n"
            "192.0.2.9 # for good\n");
  BanList list(temp.path(), hooks());
  list.ban(*parseNetwork("192.0.2.10"), now + std::chrono::minutes(10), "new");
  runJobs();
  EXPECT_EQ(readFile(banned()),
            "# mine\n"
            "192.0.2.8 until=2026-12-24T09:00:00Z # still\n"
            "192.0.2.9 # for good\n"
            "192.0.2.10 until=2026-12-24T08:10:00Z # new\n");
}

TEST_F(BanListTest, UnbanLiftsTheEntriesHoldingTheAddressOrExactlyTheNetworkNamed) {
  writeFile(banned(), "# keep\n10.0.0.0/8\n10.0.0.5 # one\n192.0.2.1\n");
  BanList list(temp.path(), hooks());
  EXPECT_EQ(list.unban("10.0.0.0/8"), 1);
  EXPECT_TRUE(list.banOf(ip("10.0.0.5")));
  EXPECT_FALSE(list.banOf(ip("10.0.0.6")));
  EXPECT_EQ(list.unban("10.0.0.5"), 1);
  // Zero entries is an answer for a valid address. The next check is for an empty result, which
  // means the text was no address.
  EXPECT_EQ(list.unban("10.0.0.5"), 0);
  EXPECT_FALSE(list.unban("not an address"));
  runJobs();
  // The three valid unbans have each had their job run on the file in turn, and the comment is
  // left in place.
  EXPECT_EQ(readFile(banned()), "# keep\n192.0.2.1\n");
}

TEST_F(BanListTest, ASysopsEditIsReadAgainAndAChangeNotYetWrittenSurvivesIt) {
  BanList list(temp.path(), hooks());
  EXPECT_FALSE(list.banOf(ip("192.0.2.1")));
  list.ban(*parseNetwork("192.0.2.9"), std::nullopt, "by hand");
  // The sysop's edit lands while the ban's job is still queued, so the file read next does not
  // contain the ban.
  writeFile(banned(), "192.0.2.1 # the sysop\n");
  list.refresh(true);
  EXPECT_TRUE(list.banOf(ip("192.0.2.1")));
  EXPECT_TRUE(list.banOf(ip("192.0.2.9")));  // still on its way to the file
  runJobs();
  // The job works on the file as it finds it when it runs, so the sysop's line is kept and the ban
  // follows it.
  EXPECT_EQ(readFile(banned()), "192.0.2.1 # the sysop\n192.0.2.9 # by hand\n");
  EXPECT_NE(logged.find("banned 192.0.2.9 for good: by hand"), std::string::npos);
}

// At the forced look the ban is in the file and in unwritten_ as well. Applying it again must not
// add a second entry, which the count of one and the single lifted entry both show.
TEST_F(BanListTest, AReloadBetweenABansWriteAndItsWordBackHoldsItOnce) {
  BanList list(temp.path(), hooks());
  list.ban(*parseNetwork("192.0.2.9"), std::nullopt, "bots");
  // Runs the writes alone; their outcomes gather in onLoop until runJobs.
  while (!offLoop.empty()) {  // written, but the loop has not heard so yet
    offLoop.front()();
    offLoop.pop_front();
  }
  list.refresh(true);
  runJobs();
  EXPECT_EQ(list.bans().size(), 1u);
  EXPECT_EQ(list.unban("192.0.2.9"), 1);
}

TEST_F(BanListTest, ALockHeldElsewhereLeavesTheFileAloneAndTheBanInForce) {
  writeFile(banned(), "192.0.2.1\n");
  int lock = ::open((banned().string() + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  // A flock belongs to the open file, so a lock taken through this descriptor keeps out another
  // opening of the same file even within one process.
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  BanList::Hooks given = hooks();
  BanList list(temp.path(), given);
  list.ban(*parseNetwork("192.0.2.2"), std::nullopt, "x");
  // The worker tries for a while, then gives up.
  runJobs();
  ::close(lock);
  EXPECT_EQ(readFile(banned()), "192.0.2.1\n");
  EXPECT_NE(logged.find("is held by someone else"), std::string::npos) << logged;
  // Changes the file so that the list reads it again. The ban is not in it, and holds because its
  // failed write left it in unwritten_.
  writeFile(banned(), "192.0.2.1\n# touched\n");
  list.refresh(true);
  EXPECT_TRUE(list.banOf(ip("192.0.2.2")));
}

// First a FIFO and then a symbolic link stand where the list was. Neither may be read, and the ban
// learned from the real file must outlast the FIFO.
TEST_F(BanListTest, AFifoOrALinkInPlaceOfTheListIsNotReadAndLiftsNoBan) {
  writeFile(banned(), "192.0.2.1\n");
  BanList list(temp.path(), hooks());
  EXPECT_TRUE(list.banOf(ip("192.0.2.1")));
  fs::remove(banned());
  ASSERT_EQ(::mkfifo(banned().c_str(), 0600), 0);
  list.refresh(true);  // would block for good if it opened the FIFO to wait for a writer
  EXPECT_TRUE(list.banOf(ip("192.0.2.1")));
  EXPECT_NE(logged.find("is not a regular file"), std::string::npos) << logged;
  fs::remove(banned());
  writeFile(temp.path() / "elsewhere", "192.0.2.3\n");
  fs::create_symlink(temp.path() / "elsewhere", banned());
  list.refresh(true);
  // The link's target bans this address, so a ban here would mean the link had been followed.
  EXPECT_FALSE(list.banOf(ip("192.0.2.3")));
}

}  // namespace
