/*
 * Plays small recordings from a temporary directory into string streams and compares status,
 * output, errors and pauses. Nothing sleeps, because the wait function handed to the player just
 * notes the seconds it was asked for. The fixture's file puts a marker and a window change between
 * output events, so pauses across skipped events are covered too.
 */
#include "bbs/recording/play.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "bbs/recording/cast_format.h"
#include "bbs/testing/test_support.h"

namespace {

struct Played {
  int status = -1;
  std::string out, err;
  std::vector<double> waits;
};

Played play(const std::string& file, PlaySettings settings, const std::string& codeset = "UTF-8") {
  Played played;
  std::ostringstream out, err;
  TerminalText text(codeset);
  played.status = playRecording(file, settings, text, out, err, [&](double s) { played.waits.push_back(s); });
  played.out = out.str();
  played.err = err.str();
  return played;
}

class Play : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = (dir.path() / "call.cast").string();
  void SetUp() override {
    writeFile(file, castHeaderLine({80, 25, 0, "ANSI", "Al on channel 1 (telnet) from ::1"}) +
                        castEventLine(1, "o", "\x1b[1m╔═╗") + castEventLine(2, "m", "handed to the shop") +
                        castEventLine(11, "o", " £x") + castEventLine(11.5, "r", "100x30") +
                        castEventLine(12, "o", "!"));
  }
};

TEST_F(Play, EventsComeAtTheirPaceFasterOrWithPausesCut) {
  Played normal = play(file, {});
  EXPECT_EQ(normal.status, 0) << normal.err;
  EXPECT_EQ(normal.out, "\x1b[1m╔═╗ £x!");
  // Output comes at 1, 11 and 12 seconds; the marker at 2 and the window change at 11.5 must not
  // split the pauses.
  EXPECT_EQ(normal.waits, (std::vector<double>{1, 10, 1}));
  EXPECT_EQ(play(file, {2.0, std::nullopt}).waits, (std::vector<double>{0.5, 5, 0.5}));
  EXPECT_EQ(play(file, {1.0, 3.0}).waits, (std::vector<double>{1, 3, 1}));
}

TEST_F(Play, TheTerminalsSetGetsWhatItCanShow) {
  // Each character the set lacks becomes a single '?', not one for each of its UTF-8 bytes.
  EXPECT_EQ(play(file, {}, "ANSI_X3.4-1968").out, "\x1b[1m??? ?x!");
  EXPECT_EQ(play(file, {}, "CP437").out, "\x1b[1m\xC9\xCD\xBB \x9Cx!");
}

TEST_F(Play, FaultsNameTheFileAndWhatCameBeforeACutLineIsPlayed) {
  // The third line ends inside its string with no newline. getline still returns it, so the parser
  // refuses it after "before" has been written.
  writeFile(file, castHeaderLine({}) + castEventLine(0, "o", "before") + "[1.0, \"o\", \"aft");
  Played cut = play(file, {});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.out, "before");
  EXPECT_EQ(cut.err, "gunmo-bbs play: " + file + ": line 3 is not an event\n");

  writeFile(file, "{\"version\": 1}\n");
  EXPECT_EQ(play(file, {}).err, "gunmo-bbs play: " + file + ": not an asciicast version 2 recording\n");
  // A directory can be opened for reading, so it is the file type check that refuses it.
  EXPECT_EQ(play(dir.path().string(), {}).err, "gunmo-bbs play: " + dir.path().string() + ": not a regular file\n");
  EXPECT_EQ(play(file + ".none", {}).err, "gunmo-bbs play: " + file + ".none: No such file or directory\n");
}

}  // namespace
