// LASTCALL.TXT and the server's writer of it: the time format, hostile
// files, and writes at most once an interval with the rest at the end.
#include "bbs/login/last_calls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bbs/login/last_call_log.h"
#include "bbs/testing/test_support.h"
#include "common/beneath.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Checks the format both ways around one known time, then texts that each break one rule. Month 13
// and hour 24 have the right shape but are carried into the next year or day, so only the
// comparison with the rewritten text refuses them.
TEST(LastCallText, IsUtcToTheSecondAndOnlyThatIsRead) {
  EXPECT_EQ(lastCallText(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(lastCallText(1798097400), "2026-12-24T07:30:00Z");
  EXPECT_EQ(parseLastCallText("2026-12-24T07:30:00Z"), std::optional<std::time_t>(1798097400));
  for (const char* bad : {"", "2026-12-24 07:30:00Z", "2026-12-24T07:30:00", "2026-02-31T00:00:00Z",
                          "2026-13-01T00:00:00Z", "2026-12-24T24:00:00Z", "+026-12-24T07:30:00Z",
                          "2026-12-24T07:30:00Z ", "2026-1x-24T07:30:00Z"}) {
    EXPECT_FALSE(parseLastCallText(bad)) << bad;
  }
}

class LastCallsTest : public ::testing::Test {
 protected:
  fs::path file() const { return temp.path() / LAST_CALL_FILE_NAME; }
  // Opens the directory anew each time, so a test sees what is on disk and not what an earlier
  // object holds.
  std::optional<LastCalls> load(std::string& error) {
    HeldDirectory dir(temp.path());
    return LastCalls::load(dir, error);
  }
  TempDir temp;
};

TEST_F(LastCallsTest, WrittenAndReadBackWithTheLoginsNames) {
  std::string error;
  std::optional<LastCalls> calls = load(error);
  ASSERT_TRUE(calls) << error;  // a missing file is none
  EXPECT_EQ(calls->size(), 0u);
  calls->note("Rico Suave", 1000);
  // The byte 0x82 is an accented e in code page 437; it must come back unchanged.
  calls->note("Jos\x82", 2000);
  // Shares a key with the first note, so 3000 replaces 1000 and the three notes leave two entries.
  calls->note("RICO SUAVE", 3000);  // the same caller
  HeldDirectory dir(temp.path());
  ASSERT_TRUE(calls->save(dir, error)) << error;
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  std::optional<LastCalls> again = load(error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->size(), 2u);
  EXPECT_EQ(again->of("rico suave"), std::optional<std::time_t>(3000));
  EXPECT_EQ(again->of("Jos\x82"), std::optional<std::time_t>(2000));
  EXPECT_FALSE(again->of("Ana"));
}

TEST_F(LastCallsTest, MalformedLinesAreSkipped) {
  // Only Ana and Tony count. The others lack a tab, a name, a valid time or a printable name, and
  // Tony's line shows that the last one needs no line end.
  writeFile(file(), "Ana\t2026-12-24T07:30:00Z\n"
                    "no tab here\n"
                    "\t2026-12-24T07:30:00Z\n"
                    "Bad\tyesterday\n"
                    "Ctl\x01\t2026-12-24T07:30:00Z\n"
                    "Tony\t2026-12-24T07:31:00Z");
  std::string error;
  std::optional<LastCalls> calls = load(error);
  ASSERT_TRUE(calls) << error;
  EXPECT_EQ(calls->size(), 2u);
  EXPECT_EQ(calls->of("Tony"), parseLastCallText("2026-12-24T07:31:00Z"));
}

TEST_F(LastCallsTest, AHostileFileIsRefusedNotFollowed) {
  std::string error;
  // The link's target is a well-formed file, so loading could succeed only by following the link.
  writeFile(temp.path() / "elsewhere", "Ana\t2026-12-24T07:30:00Z\n");
  fs::create_symlink(temp.path() / "elsewhere", file());
  EXPECT_FALSE(load(error));
  fs::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_FALSE(load(error));  // and it did not wait for a writer
  fs::remove(file());
  // One byte past the limit, the smallest size that must be refused.
  writeFile(file(), std::string(LAST_CALL_FILE_LIMIT + 1, 'x'));
  EXPECT_FALSE(load(error));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

// Runs the writer on a real event loop with a 300 ms interval in place of the default minute.
TEST_F(LastCallsTest, TheLogWritesAtOnceThenAtMostOnceAnInterval) {
  boost::asio::io_context io;
  std::vector<std::string> logged;
  const milliseconds interval{300};
  LastCallLog log(io, temp.path(), [&](std::string_view line) { logged.emplace_back(line); },
                  interval);
  log.called("Rico Suave");
  EXPECT_NE(readFile(file()).find("Rico Suave\t"), std::string::npos);
  // These two come within the interval of Rico's write, so they wait for the timer, which cannot
  // fire before the loop runs.
  log.called("Ana");
  log.called("Tony");
  EXPECT_EQ(readFile(file()).find("Ana\t"), std::string::npos) << "written within the interval";
  // Returns early once the timer's handler has run, as the loop then has no work left. Pepe's call
  // therefore comes soon after that write and is held back until flush().
  io.run_for(interval * 3);
  EXPECT_NE(readFile(file()).find("Ana\t"), std::string::npos);
  EXPECT_NE(readFile(file()).find("Tony\t"), std::string::npos);

  // At the end what is left is written, and no timer keeps the loop.
  log.called("Pepe");
  log.flush();
  EXPECT_NE(readFile(file()).find("Pepe\t"), std::string::npos);
  // The loop stopped when it ran out of work; without restart() the next run() would return at
  // once and the time measured would prove nothing.
  io.restart();
  auto start = std::chrono::steady_clock::now();
  // Runs the cancelled wait's handler and returns; a timer still pending would keep it here for
  // about the interval.
  io.run();
  EXPECT_LT(std::chrono::steady_clock::now() - start, interval);
  EXPECT_TRUE(logged.empty());
}

}  // namespace
