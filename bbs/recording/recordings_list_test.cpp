/*
 * Checks the title parser on its own, then the whole path from files on disk to listings, table
 * and JSON. makeRecording writes each file from a real header line and hand-picked events, so a
 * test decides exactly how a recording ends.
 */
#include "bbs/recording/recordings_list.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bbs/recording/cast_format.h"
#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// The events are appended as given, which lets a test add a broken line after the good ones.
void makeRecording(const fs::path& dir, const std::string& path, const std::string& title,
                   const std::string& events) {
  fs::create_directories((dir / path).parent_path());
  writeFile(dir / path, castHeaderLine({80, 25, 0, "ANSI", title}) + events);
}

TEST(RecordingsList, TitlesAreReadFromTheRight) {
  struct Case {
    const char* title;
    bool read;
    const char* name;
    int channel;
    const char* kind;
    const char* address;
  };
  // The second title has the separator twice, and the last one must win. Refused titles must leave
  // the listing at its defaults: empty texts and channel -1.
  const Case cases[] = {
      {"Al on channel 3 (telnet) from 127.0.0.1", true, "Al", 3, "telnet", "127.0.0.1"},
      {"Al on channel 1 on channel 12 (ssh) from ::1", true, "Al on channel 1", 12, "ssh", "::1"},
      {"Al on channel x (ssh) from ::1", false, "", -1, "", ""},
      {"just a title", false, "", -1, "", ""},
  };
  for (const Case& test : cases) {
    RecordingListing listing;
    EXPECT_EQ(parseCastTitle(test.title, listing), test.read) << test.title;
    EXPECT_EQ(listing.name, test.name);
    EXPECT_EQ(listing.channel, test.channel);
    EXPECT_EQ(listing.kind, test.kind);
    EXPECT_EQ(listing.address, test.address);
  }
}

TEST(RecordingsList, CallsAreListedOldestFirstFilteredAndSafeForTheScreen) {
  TempDir dir;
  // Files are made newest first, so a list in order of creation would fail the checks below.
  makeRecording(dir.path(), "RECORDS/2026-12-31/101500-ch2-Al.cast", "Al on channel 2 (telnet) from 10.0.0.1",
                castEventLine(0.5, "o", "hi") + castEventLine(75.25, "m", "the caller hung up"));
  // The name carries a clear-screen sequence, and the last event is output, so this call has no
  // ending.
  makeRecording(dir.path(), "RECORDS/2026-12-30/235900-ch1-Bo.cast", "B\x1b[2Jo on channel 1 (ssh) from ::1",
                castEventLine(3, "o", "still on"));
  // The last line stops inside its text, as a write cut short would; the marker before it must
  // still be found.
  makeRecording(dir.path(), "RECORDS/2026-12-29/120000-ch1-al.cast", "al on channel 1 (web) from 10.0.0.2",
                castEventLine(1, "m", "the sysop stopped the BBS") + "[2.0, \"o\", \"cut");

  auto all = listRecordings(dir.path(), {});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].path, "RECORDS/2026-12-29/120000-ch1-al.cast");
  EXPECT_EQ(all[0].ended, "the sysop stopped the BBS");  // the cut line after it is not an event
  // The listing keeps the name as it was recorded; only the table replaces the escape character.
  EXPECT_EQ(all[1].name, "B\x1b[2Jo");
  EXPECT_EQ(all[1].ended, std::nullopt);
  EXPECT_DOUBLE_EQ(all[2].seconds, 75.25);

  std::string table = recordingTable(all);
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  EXPECT_NE(table.find("B?[2Jo"), std::string::npos);
  EXPECT_NE(table.find("0:01:15"), std::string::npos);
  EXPECT_NE(table.find("(no end)"), std::string::npos);

  // "AL" must match both "al" and "Al"; the oldest comes first, so the second is the call of the
  // 31st.
  auto named = listRecordings(dir.path(), {std::string("AL"), std::nullopt});
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[1].path, "RECORDS/2026-12-31/101500-ch2-Al.cast");
  // Midnight of the 30th keeps that day's 23:59 call and drops the one of the 29th.
  auto since = listRecordings(dir.path(), {std::nullopt, parseDay("2026-12-30")});
  ASSERT_EQ(since.size(), 2u);
  EXPECT_EQ(since[0].channel, 1);

  auto json = nlohmann::json::parse(recordingJson(since));
  EXPECT_EQ(json[1]["file"], "RECORDS/2026-12-31/101500-ch2-Al.cast");
  EXPECT_EQ(json[1]["start"], "2026-12-31T10:15:00Z");
  EXPECT_EQ(json[1]["kind"], "telnet");
  EXPECT_EQ(json[1]["address"], "10.0.0.1");
  EXPECT_EQ(json[1]["ended"], "the caller hung up");
  EXPECT_TRUE(json[0]["ended"].is_null());
  EXPECT_FALSE(parseDay("2026-12-3"));
  EXPECT_FALSE(parseDay("yesterday"));
}

}  // namespace
