/*
 * Checks the recording format by round trip: header and event lines are written, compared with
 * exact text or parsed JSON, then read back by the parsers. File names get the same treatment, as
 * a start time, channel and caller name become a folder and stem from which recordingStart must
 * recover the time. Malformed lines and names must be refused.
 */
#include "bbs/recording/cast_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using std::chrono::system_clock;

TEST(CastFormat, HeaderAndEventsAreAsciicastVersion2) {
  // The name carries an ESC byte and the code page 437 byte 0x82; the title must show them as '?'
  // and é.
  CastHeader header{132, 43, 1798761599, "xterm-256color", castTitle("Al\x1b[2J \x82", 3, "telnet", "127.0.0.1")};
  std::string line = castHeaderLine(header);
  ASSERT_EQ(line.back(), '\n');
  auto json = nlohmann::json::parse(line);
  EXPECT_EQ(json["version"], 2);
  EXPECT_EQ(json["width"], 132);
  EXPECT_EQ(json["height"], 43);
  EXPECT_EQ(json["timestamp"], 1798761599);
  EXPECT_EQ(json["env"]["TERM"], "xterm-256color");
  EXPECT_EQ(json["title"], "Al?[2J é on channel 3 (telnet) from 127.0.0.1");

  EXPECT_EQ(castEventLine(1.5, "o", "\x1b[1m\"═\"\r\n"), "[1.500000, \"o\", \"\\u001b[1m\\\"═\\\"\\r\\n\"]\n");
  auto parsedHeader = parseCastHeader(line);
  ASSERT_TRUE(parsedHeader);
  EXPECT_EQ(parsedHeader->title, json["title"]);
  EXPECT_EQ(parsedHeader->width, 132);
  auto event = parseCastEvent(castEventLine(0.25, "r", "100x30"));
  ASSERT_TRUE(event);
  EXPECT_DOUBLE_EQ(event->seconds, 0.25);
  EXPECT_EQ(event->code, "r");
  EXPECT_EQ(event->text, "100x30");
  // The last of these lacks its closing bracket, as a line cut short would.
  for (const char* bad : {"", "[1.0, \"o\"]", "{\"version\": 1}", "[\"x\", \"o\", \"t\"]", "[1.0, \"o\", \"t\""}) {
    EXPECT_FALSE(parseCastEvent(bad)) << bad;
  }
  EXPECT_FALSE(parseCastHeader("{\"version\": 1, \"width\": 80}"));
}

TEST(CastFormat, TheFileNameHoldsLettersDigitsAndDashesOnly) {
  struct Case {
    const char* name;
    const char* reduced;
  };
  // A run of other characters becomes one dash between kept ones and nothing at either end. A name
  // with nothing left becomes "caller".
  const Case cases[] = {{"Alice", "Alice"},       {"Joe Bob 2", "Joe-Bob-2"}, {"`!Red`0 Baron", "Red-0-Baron"},
                        {"../../etc", "etc"},     {"\x82t\x82", "t"},         {"...", "caller"},
                        {"a/b\\c\x1b", "a-b-c"}};
  for (const Case& test : cases) EXPECT_EQ(recordingFileName(test.name), test.reduced) << test.name;

  auto start = system_clock::from_time_t(1798761599);  // 2026-12-31 23:59:59 UTC
  RecordingPlace place = recordingPlace(start, 7, "Joe Bob");
  EXPECT_EQ(place.folder, "2026-12-31");
  EXPECT_EQ(place.stem, "235959-ch7-Joe-Bob");
  EXPECT_EQ(recordingStart(place.folder, place.stem + ".cast"), start);
  EXPECT_EQ(recordingStart(place.folder, place.stem + "-2.cast"), start);
  // 246060 has the right shape, but hour 24 and minute 60 are out of range.
  for (const char* file : {"235959-ch7-x.txt", "2359-ch7-x.cast", "246060-ch7-x.cast", "235959_ch7-x.cast"}) {
    EXPECT_FALSE(recordingStart("2026-12-31", file)) << file;
  }
  EXPECT_FALSE(recordingStart("2026-13-31", "235959-ch7-x.cast"));
  EXPECT_FALSE(recordingStart("26-12-31", "235959-ch7-x.cast"));
}

}  // namespace
