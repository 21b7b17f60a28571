#include "bbs/log/log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include "testsupport/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A sink the test steers: it takes bytes, fails as a full disk does, or
// holds every write until it is let go (a reader that never reads).
struct SinkControl {
  std::mutex mutex;
  std::condition_variable changed;
  std::string written;
  bool full = false;      // writes fail with ENOSPC
  bool held = false;      // writes wait
  int writesWaiting = 0;  // writes that are waiting now
};

class SteeredSink : public LogSink {
 public:
  explicit SteeredSink(std::shared_ptr<SinkControl> control) : control_(std::move(control)) {}
  ssize_t write(const char* bytes, size_t count) override {
    std::unique_lock lock(control_->mutex);
    ++control_->writesWaiting;
    control_->changed.notify_all();
    control_->changed.wait(lock, [this] { return !control_->held; });
    --control_->writesWaiting;
    if (control_->full) {
      errno = ENOSPC;
      return -1;
    }
    control_->written.append(bytes, count);
    control_->changed.notify_all();
    return static_cast<ssize_t>(count);
  }

 private:
  std::shared_ptr<SinkControl> control_;
};

LogWriterSettings plainSettings() {
  LogWriterSettings settings;
  settings.withTime = false;
  return settings;
}

// Waits (a few seconds at most) until the sink holds `text`.
bool sinkHas(SinkControl& control, const std::string& text) {
  std::unique_lock lock(control.mutex);
  return control.changed.wait_for(lock, 5s, [&] {
    return control.written.find(text) != std::string::npos;
  });
}

TEST(LogWriter, WritesAfterFailuresGoOnAndReportTheLoss) {
  auto control = std::make_shared<SinkControl>();
  LogWriter writer(std::make_unique<SteeredSink>(control), plainSettings());
  writer.line("one");
  ASSERT_TRUE(sinkHas(*control, "one\n"));
  {
    std::lock_guard lock(control->mutex);
    control->full = true;
  }
  writer.line("two");
  writer.line("three");
  writer.line("four");
  // The three failed lines have been tried: the stop below would count them otherwise.
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(control->mutex);
    control->full = false;
  }
  writer.line("five");
  ASSERT_TRUE(sinkHas(*control, "five\n"));
  EXPECT_EQ(writer.linesLost(), 3u) << "reported, and still counted for the metrics";
  EXPECT_EQ(writer.stop(), 0u);
  std::lock_guard lock(control->mutex);
  EXPECT_EQ(control->written, "one\nlog: 3 lines lost\nfive\n");
}

TEST(LogWriter, AFullQueueDropsAndCountsInItsPlace) {
  auto control = std::make_shared<SinkControl>();
  LogWriterSettings settings = plainSettings();
  settings.queueBytes = 10;  // "line N\n" is 7 bytes: one fits while one is written
  LogWriter writer(std::make_unique<SteeredSink>(control), settings);
  {
    std::lock_guard lock(control->mutex);
    control->held = true;
  }
  writer.line("line 0");
  {
    std::unique_lock lock(control->mutex);
    ASSERT_TRUE(control->changed.wait_for(lock, 5s, [&] { return control->writesWaiting == 1; }));
  }
  writer.line("line 1");  // queued
  for (int n = 2; n < 7; ++n) writer.line("line " + std::to_string(n));  // dropped
  EXPECT_EQ(writer.linesLost(), 5u) << "counted before the report is written";
  {
    std::lock_guard lock(control->mutex);
    control->held = false;
    control->changed.notify_all();
  }
  // Reported once there is room, without waiting for another line.
  ASSERT_TRUE(sinkHas(*control, "line 1\nlog: 5 lines lost\n"));
  writer.line("line 7");
  ASSERT_TRUE(sinkHas(*control, "line 7\n"));
  EXPECT_EQ(writer.linesLost(), 5u);
  EXPECT_EQ(writer.stop(), 0u);
  std::lock_guard lock(control->mutex);
  EXPECT_EQ(control->written, "line 0\nline 1\nlog: 5 lines lost\nline 7\n");
}

TEST(LogWriter, StopGivesUpOnAStuckSinkAndCountsWhatIsLeft) {
  auto control = std::make_shared<SinkControl>();
  LogWriterSettings settings = plainSettings();
  settings.drainTime = 200ms;
  auto writer = std::make_unique<LogWriter>(std::make_unique<SteeredSink>(control), settings);
  {
    std::lock_guard lock(control->mutex);
    control->held = true;
  }
  for (int n = 0; n < 4; ++n) writer->line("line " + std::to_string(n));
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(writer->stop(), 4u);  // three queued, one stuck in its write
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
  writer.reset();
  // The thread, still in its write, outlives the writer; let it end.
  std::lock_guard lock(control->mutex);
  control->held = false;
  control->changed.notify_all();
}

TEST(LogWriter, LongLinesAreCutAndEveryLineIsEscaped) {
  auto control = std::make_shared<SinkControl>();
  LogWriterSettings settings = plainSettings();
  settings.lineBytes = 8;
  LogWriter writer(std::make_unique<SteeredSink>(control), settings);
  writer.line("ab\r\xe2\x80\xa8z");    // the cut falls inside \u{2028}: before it
  writer.line("1234567\xc3\xa9xyz");    // the cut falls inside é: before it
  writer.stop();
  std::lock_guard lock(control->mutex);
  EXPECT_EQ(control->written, "ab\\x0D [cut]\n1234567 [cut]\n");
}

TEST(LogWriter, LinesCarryTheirTime) {
  auto control = std::make_shared<SinkControl>();
  LogWriter writer(std::make_unique<SteeredSink>(control));
  writer.line("hello");
  writer.stop();
  std::lock_guard lock(control->mutex);
  // "YYYY-MM-DD HH:MM:SS hello\n"
  ASSERT_EQ(control->written.size(), 26u);
  EXPECT_EQ(control->written[4], '-');
  EXPECT_EQ(control->written[16], ':');
  EXPECT_EQ(control->written.substr(19), " hello\n");
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
  }
  TempDir temp{"gunmo-log"};
  std::filesystem::path dir = temp.path();
  bool mounted = false;
};

TEST_F(LogFileTest, ReopenFollowsARotatedFile) {
  std::filesystem::path path = dir / "gunmo.log";
  LogWriter writer(logFileSink(path), plainSettings());
  writer.line("before");
  for (int tries = 0; tries < 500 && fileText(path).empty(); ++tries) std::this_thread::sleep_for(10ms);
  std::filesystem::rename(path, dir / "gunmo.log.1");
  writer.reopen();
  writer.line("after");
  writer.stop();
  EXPECT_EQ(fileText(dir / "gunmo.log.1"), "before\n");
  EXPECT_EQ(fileText(path), "after\n");
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(LogFileTest, AFifoWithoutAReaderIsRefusedAtOnce) {
  std::filesystem::path path = dir / "fifo";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_THROW(logFileSink(path), std::runtime_error);
}

// A real full disk: a tiny tmpfs, filled, then given room again.
TEST_F(LogFileTest, AFullDiskLosesLinesThenSaysHowMany) {
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  mounted = true;
  std::filesystem::path path = dir / "gunmo.log";
  LogWriter writer(logFileSink(path), plainSettings());
  writer.line("first");
  for (int tries = 0; tries < 500 && fileText(path).empty(); ++tries) std::this_thread::sleep_for(10ms);
  {
    std::ofstream filler(dir / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }
  // The log's page may still have room: these lines go until it is full.
  std::string longLine(3000, 'y');
  for (int n = 0; n < 40; ++n) writer.line(longLine);
  std::this_thread::sleep_for(300ms);
  std::filesystem::remove(dir / "filler");
  writer.line("last");
  for (int tries = 0; tries < 500 && fileText(path).find("last\n") == std::string::npos; ++tries) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(writer.stop(), 0u);
  std::string text = fileText(path);
  ASSERT_TRUE(text.ends_with("\nlast\n")) << text.substr(0, 40);
  size_t report = text.rfind("\nlog: ", text.size() - 6);
  ASSERT_NE(report, std::string::npos);
  std::string reportLine = text.substr(report + 1, text.size() - 6 - report - 1);
  int kept = 0;
  for (size_t at = text.find(longLine); at != std::string::npos; at = text.find(longLine, at + 1)) {
    ++kept;
  }
  // Every long line is either whole in the file or counted (a torn one is counted).
  EXPECT_EQ(reportLine, lostLinesText(40 - kept));
  EXPECT_LT(kept, 40);
}

}  // namespace
