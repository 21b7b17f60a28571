/*
 * Each test drives a RecordingWriter in a temporary directory and reads the cast files back from
 * disk. Most put the writer in an inner block, because its destructor writes what is queued and
 * closes the files, so the checks after the block see finished files. The flush test instead reads
 * while the writer is alive and the call is open. The fixed start time in startOf makes each
 * file's path known beforehand, and linesOf and eventsOf turn a file into comparable events.
 */
#include "bbs/recording/recording_writer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "bbs/recording/cast_format.h"
#include "bbs/screen/screen_state.h"
#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// The writer's thread adds lines while the test's thread may look, hence the mutex on both sides.
// The callback keeps a pointer to this object, so a Logged is declared before the writer that uses
// it and outlives it.
struct Logged {
  std::mutex mutex;
  std::vector<std::string> lines;
  RecordingWriter::Log log() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  bool has(std::string_view part) {
    std::lock_guard lock(mutex);
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

RecordingStart startOf(int channel, const std::string& name) {
  RecordingStart start;
  // One second before midnight UTC: a day folder or file name made from local time would differ
  // from the expected path wherever local time is not UTC.
  start.time = system_clock::from_time_t(1798761599);  // 2026-12-31 23:59:59 UTC
  start.channel = channel;
  start.name = name;
  start.kind = "telnet";
  start.address = "127.0.0.1";
  start.term = "ANSI";
  return start;
}

std::vector<std::string> linesOf(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<CastEvent> eventsOf(const std::vector<std::string>& lines) {
  std::vector<CastEvent> events;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto event = parseCastEvent(lines[i]);
    EXPECT_TRUE(event) << lines[i];
    if (event) events.push_back(*event);
  }
  return events;
}

TEST(RecordingWriter, ACallIsOneFileOfItsOutputInUtf8WithItsWindowChangesAndMarkers) {
  TempDir dir;
  Logged logged;
  // The last four bytes of the first piece are code page 437 line drawing; they must come back as
  // the UTF-8 text "╔══╗".
  const char* sent[] = {"\x1b[2J\x1b[1;33m\xC9\xCD\xCD\xBB", "\r\n\x1b[0mGold: 100", "\x1b[5;1HChoice: "};
  {
    RecordingWriter writer(dir.path(), {}, logged.log());
    auto id = writer.begin(startOf(3, "Joe Bob"));
    writer.output(id, sent[0], true);
    writer.marker(id, "handed to the shop");
    writer.output(id, sent[1], true);
    writer.resize(id, 100, 30);
    writer.output(id, sent[2], true);
    writer.end(id, "the caller hung up");
  }
  fs::path file = dir.path() / "RECORDS/2026-12-31/235959-ch3-Joe-Bob.cast";
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(::stat((dir.path() / "RECORDS").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  std::vector<std::string> lines = linesOf(file);
  ASSERT_FALSE(lines.empty());
  auto header = parseCastHeader(lines[0]);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title, "Joe Bob on channel 3 (telnet) from 127.0.0.1");
  EXPECT_EQ(header->term, "ANSI");
  EXPECT_EQ(header->timestamp, 1798761599);
  std::vector<CastEvent> events = eventsOf(lines);
  std::vector<std::pair<std::string, std::string>> seen;
  double last = 0;
  for (const CastEvent& event : events) {
    seen.emplace_back(event.code, event.text);
    // Equal times are allowed, since two events may fall on the same instant; only going backwards
    // is wrong.
    EXPECT_GE(event.seconds, last);
    last = event.seconds;
  }
  // Output, markers and window changes share one order, the order of the calls above, and end()
  // adds the last marker.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"o", "\x1b[2J\x1b[1;33m╔══╗"}, {"m", "handed to the shop"}, {"o", "\r\n\x1b[0mGold: 100"},
      {"r", "100x30"},                 {"o", "\x1b[5;1HChoice: "},    {"m", "the caller hung up"}};
  EXPECT_EQ(seen, expected);

  // Played back, the output draws the screen the caller's terminal drew.
  ScreenState caller, played;
  // One screen gets the raw bytes and the other the recorded UTF-8. Only "o" events are fed to it:
  // the text of a marker or a window change is not something the terminal drew.
  for (const char* bytes : sent) caller.feedCp437(bytes);
  for (const CastEvent& event : events) {
    if (event.code == "o") played.feed(event.text);
  }
  // Neither screen was given the window change, so both are brought to its size before comparing.
  // ScreenState takes rows first, while the writer's resize takes columns first.
  caller.resize(30, 100);
  played.resize(30, 100);
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 100; ++column) {
      ASSERT_EQ(caller.cell(row, column), played.cell(row, column)) << row << ',' << column;
    }
  }
}

TEST(RecordingWriter, OutputTheFullQueueTurnsAwayIsMarkedAsLostAndSplitUtf8IsKeptWhole) {
  TempDir dir;
  Logged logged;
  RecordingSettings settings;
  settings.queueBytes = 100;
  std::string big(150, 'x');
  {
    RecordingWriter writer(dir.path(), settings, logged.log());
    auto id = writer.begin(startOf(1, "Al"));
    // The first two bytes of a three-byte character; the third comes only after the dropped block.
    // The "a" is written at once, and the two bytes must wait across the loss marker to come out
    // whole in events[2].
    writer.output(id, "a\xE2\x95", false);
    writer.output(id, big, false);  // more than the whole queue holds
    writer.output(id, "\x90z", false);
    // The block is refused as a whole: filling the room left in the queue and dropping the rest
    // would have counted fewer than 150.
    EXPECT_EQ(writer.bytesLost(), 150u);
    writer.end(id, "kicked by the sysop");
  }
  std::vector<CastEvent> events = eventsOf(linesOf(dir.path() / "RECORDS/2026-12-31/235959-ch1-Al.cast"));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].text, "a");
  EXPECT_EQ(events[1].code, "m");
  EXPECT_EQ(events[1].text, "150 bytes lost");
  EXPECT_EQ(events[2].text, "\xE2\x95\x90z");
  EXPECT_EQ(events[3].text, "kicked by the sysop");
}

TEST(RecordingWriter, WhatIsQueuedReachesTheFileWithinASecondWithoutTheCallEnding) {
  TempDir dir;
  Logged logged;
  RecordingWriter writer(dir.path(), {}, logged.log());
  auto id = writer.begin(startOf(2, "Al"));
  writer.output(id, "still here", true);
  fs::path file = dir.path() / "RECORDS/2026-12-31/235959-ch2-Al.cast";
  std::vector<std::string> lines;
  // Polls for up to 100 sleeps of 50 ms, about five seconds. Two lines mean the header and the
  // output event; a file that is not there yet just reads as no lines.
  for (int wait = 0; wait < 100 && lines.size() < 2; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lines = linesOf(file);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(parseCastEvent(lines[1])->text, "still here");
  writer.end(id, "done");
}

TEST(RecordingWriter, AHostileRecordsFolderIsNotFollowedAndATakenNameGetsANumber) {
  TempDir dir;
  TempDir elsewhere;
  Logged logged;
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "RECORDS");
  {
    RecordingWriter writer(dir.path(), {}, logged.log());
    auto id = writer.begin(startOf(1, "Al"));
    // No file could be made for this call, yet its id must still be accepted by output() and
    // end().
    writer.output(id, "secret", true);
    writer.end(id, "done");
  }
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_TRUE(logged.has("recording: cannot make RECORDS"));

  // Removes the link itself, not the folder it points to, so a real RECORDS can take its place.
  fs::remove(dir.path() / "RECORDS");
  fs::create_directories(dir.path() / "RECORDS/2026-12-31");
  writeFile(dir.path() / "RECORDS/2026-12-31/235959-ch1-Al.cast", "someone else's");
  {
    RecordingWriter writer(dir.path(), {}, logged.log());
    writer.end(writer.begin(startOf(1, "Al")), "done");
  }
  EXPECT_EQ(readFile(dir.path() / "RECORDS/2026-12-31/235959-ch1-Al.cast"), "someone else's");
  // A call with no output still leaves two lines: the header and the end marker.
  EXPECT_EQ(linesOf(dir.path() / "RECORDS/2026-12-31/235959-ch1-Al-2.cast").size(), 2u);
}

}  // namespace
