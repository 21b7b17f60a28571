/*
 * Runs loadHandOff against hand-off files placed on an in-memory disk and checks the result code,
 * the text sent, the channel's visit and player record, and what is left on the disk. The loader
 * is called inside a real module call on the bench's channel, so its formatted text goes out and
 * can be compared. Failure tests first complete a good visit, because only a channel with old data
 * can show that the data was cleared. A last test calls the key check directly, without a host.
 */
#include "gamelink/handoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/channel_state.h"
#include "gamelink/link_test_bench.h"
#include "gamelink/player.h"

namespace {

using linkbench::asBytes;
using linkbench::namedRecord;

const char* const HANDOFF = "TEMP3.TMP";  // the bench's channel is 3

const std::string MISSING_TEXT =
    "\n  Error:  Could not find TEMP3.TMP to get player info.\n"
    "  This module cannot be run directly, Q-VURN must call it.\n"
    "  Q-VURN V1.22+ contains an IGM Manager internally, use it to install this!\n\n";
const std::string BAD_KEY_TEXT = "\n  Error:  TEMP3.TMP has a bad game key.\n\n";
const std::string INCOMPLETE_TEXT =
    "\n  Error:  TEMP3.TMP does not hold both a game key and a player number.\n\n";
const std::string BAD_NUMBER_TEXT = "\n  Error:  TEMP3.TMP has a bad player number.\n\n";

std::string bytesOf(const char* field, size_t size) { return std::string(field, size); }

class HandOff : public linkbench::LinkBench {
 protected:
  // Loads a hand-off file with `content`; returns the result, and the text
  // sent in sentText.
  int16_t load(const std::string& content) {
    fake.put(HANDOFF, content);
    return loadAgain();
  }
  // Loads without writing a file first, so it sees whatever the previous load left behind. The
  // starting -1 matches no HANDOFF_ result, which exposes a call that never reached the loader.
  int16_t loadAgain() {
    int16_t result = -1;
    sentText = runInCall([&] { result = loadHandOff(); });
    return result;
  }
  // An earlier visitor on the channel: "Old Timer" in record 2 of QVURN.
  void earlierVisit() {
    // Record 2 starts at byte 2 * 236 = 472. The noise records in front of it make a read at a
    // wrong offset return another name.
    fake.put("QVURN/PLAYER.DAT",
             noiseRecord(0) + noiseRecord(1) + namedRecord("Old Timer", 2));
    ASSERT_EQ(load("QVURN\n2\n"), HANDOFF_LOADED);
    ASSERT_STREQ(visit().name, "Old Timer");
    ASSERT_EQ(visit().playerLoaded, 1);
  }
  // The key and the record number are left to the callers: the key that must remain depends on how
  // far the load got, "QVURN" after a bad key but "OTHER" after a bad number.
  void expectNothingOfTheEarlierVisitor(const std::string& what) {
    EXPECT_STREQ(visit().name, "") << what;
    EXPECT_STREQ(visit().playerPath, "") << what;
    EXPECT_EQ(visit().playerLoaded, 0) << what;
    EXPECT_EQ(asBytes(player()), asBytes(PlayerRecord{})) << what;
  }

  std::string sentText;
};

TEST_F(HandOff, LineEndsAndKeyLengthsFillTheVisit) {
  struct Case {
    std::string key;
    std::string file;
  };
  // An 8-character key, its line feed and the terminator take exactly the 10 bytes of
  // HANDOFF_KEY_LIMIT. The carriage-return cases fit only because the text read drops that
  // character; left in, it would also fail the key check as a control character.
  const Case cases[] = {
      {"ABCD", "ABCD\n5\n"},
      {"ABCD", "ABCD\r\n5\r\n"},
      {"ABCDEFGH", "ABCDEFGH\n5\n"},
      {"ABCDEFGH", "ABCDEFGH\r\n5\r\n"},
      {"ABCD", "ABCD\n5"},  // last line without its line end
  };
  for (const Case& c : cases) {
    const std::string record = namedRecord("Pedro", 5);
    std::string players;
    for (int i = 0; i < 5; ++i) {
      players += noiseRecord(i);
    }
    fake.put(c.key + "/PLAYER.DAT", players + record);
    visit() = VisitRecord{};
    // A successful load must reset choice and pending but leave savedSubState alone, so all three
    // start with values other than zero.
    visit().choice = 4;
    visit().pending = 1;
    visit().savedSubState = 2;

    ASSERT_EQ(load(c.file), HANDOFF_LOADED) << c.file;
    EXPECT_EQ(sentText, "");
    // The key line as read with its line feed, then the terminator; an
    // 8-character key fills the field exactly.
    std::string keyField = c.key + "\n" + std::string(1, '\0');
    EXPECT_EQ(bytesOf(visit().gameKey, keyField.size()), keyField) << c.file;
    EXPECT_STREQ(visit().playerPath, (c.key + "\\PLAYER.DAT").c_str());
    EXPECT_EQ(visit().playerNo, 5);
    EXPECT_STREQ(visit().name, "Pedro");
    EXPECT_EQ(visit().playerLoaded, 1);
    EXPECT_EQ(asBytes(player()), record);
    EXPECT_EQ(visit().choice, 0);
    EXPECT_EQ(visit().pending, 0);
    EXPECT_EQ(visit().savedSubState, 2);
  }
}

TEST_F(HandOff, ServesOneLoadThenTheThreeTexts) {
  earlierVisit();
  EXPECT_FALSE(fake.get(HANDOFF).has_value());
  // A copy, not a reference: the next load changes the visit in place.
  const VisitRecord before = visit();

  EXPECT_EQ(loadAgain(), HANDOFF_MISSING);
  EXPECT_EQ(sentText, MISSING_TEXT);
  // Nothing of the earlier visitor is left to show or save; the game's key stays.
  EXPECT_STREQ(visit().name, "");
  EXPECT_STREQ(visit().playerPath, "");
  EXPECT_EQ(visit().playerLoaded, 0);
  EXPECT_EQ(asBytes(player()), std::string(PLAYER_RECORD_SIZE, '\0'));
  EXPECT_EQ(std::memcmp(visit().gameKey, before.gameKey, sizeof before.gameKey), 0);
  EXPECT_EQ(visit().savedSubState, before.savedSubState);
}

TEST_F(HandOff, BadKeyFailsWithoutUsingIt) {
  struct Case {
    std::string file;
    const std::string& text;
  };
  const Case cases[] = {
      {"AB\\CD\n1\n", BAD_KEY_TEXT},
      {"A/B\n1\n", BAD_KEY_TEXT},
      {"C:\n1\n", BAD_KEY_TEXT},
      {"A B\n1\n", BAD_KEY_TEXT},
      {"A\tB\n1\n", BAD_KEY_TEXT},
      {"\x01QVURN\n1\n", BAD_KEY_TEXT},
      {"QVURN\x7f\n1\n", BAD_KEY_TEXT},
      {"\n1\n", BAD_KEY_TEXT},
      {".\n1\n", BAD_KEY_TEXT},
      {"..\n1\n", BAD_KEY_TEXT},
      {"ABCDEFGHI\n1\n", BAD_KEY_TEXT},
      {"..\\..\\QVURN\n1\n", BAD_KEY_TEXT},
      {"QVURNQVURN\nQVURN\n1\n", BAD_KEY_TEXT},
      {"", INCOMPLETE_TEXT},
      {"OTHER", INCOMPLETE_TEXT},  // the file ends inside line 1
  };
  for (const Case& c : cases) {
    earlierVisit();
    // The earlier visit opened a player file itself; without this, the check that a bad key leads
    // to no player file would fail.
    disk.touched.clear();
    EXPECT_EQ(load(c.file), HANDOFF_INVALID) << c.file;
    EXPECT_EQ(sentText, c.text) << c.file;
    EXPECT_FALSE(fake.get(HANDOFF).has_value()) << c.file;
    EXPECT_FALSE(disk.touchedAny("PLAYER")) << c.file;
    // The earlier key stays: it names the game. The bad one is never stored.
    EXPECT_STREQ(visit().gameKey, "QVURN\n") << c.file;
    expectNothingOfTheEarlierVisitor(c.file);
  }
}

TEST_F(HandOff, BadRecordLineFailsAndKeepsTheNewKey) {
  const std::string cases[] = {
      "OTHER\n",
      "OTHER\n\n",
      "OTHER\n   \n",
      "OTHER\nabc\n",
      "OTHER\n-1\n",
      "OTHER\n+1\n",
      "OTHER\n32768\n",
      "OTHER\n99999999999999999999\n",
      "OTHER\n12x\n",
      "OTHER\n1 2\n",
      "OTHER\n0x10\n",
      // The digits run on past the 49 characters that line 2 is read with.
      "OTHER\n" + std::string(44, ' ') + "12345678\n",
  };
  for (const std::string& file : cases) {
    earlierVisit();
    EXPECT_EQ(load(file), HANDOFF_INVALID) << file;
    EXPECT_EQ(sentText, file == "OTHER\n" ? INCOMPLETE_TEXT : BAD_NUMBER_TEXT) << file;
    EXPECT_FALSE(fake.get(HANDOFF).has_value()) << file;
    EXPECT_STREQ(visit().gameKey, "OTHER\n") << file;
    EXPECT_EQ(visit().playerNo, 0) << file;
    expectNothingOfTheEarlierVisitor(file);
  }
}

TEST_F(HandOff, RecordNumbersWithBlanksAreAccepted) {
  struct Case {
    std::string line;
    int16_t recordNo;
  };
  const Case cases[] = {
      {" 7 \n", 7},
      {"\t7\t\n", 7},
      {"007\n", 7},
      {"0\n", 0},
      {"32767\n", 32767},
      {std::string(47, ' ') + "7\n", 7},    // 49 characters with the line feed
      {std::string(48, ' ') + "7", 7},      // 49 characters up to the end of the file
      {std::string(48, ' ') + "7\n", 7},    // 49 characters, then the line feed
      {std::string(48, ' ') + "7\r\n", 7},  // the same with a carriage return
  };
  for (const Case& c : cases) {
    // No player file exists here. The hand-off still counts as loaded, since an unreadable record
    // only leaves playerLoaded at 0.
    EXPECT_EQ(load("QVURN\n" + c.line), HANDOFF_LOADED) << c.line;
    EXPECT_EQ(visit().playerNo, c.recordNo) << c.line;
  }
}

TEST_F(HandOff, RecordThatCannotBeReadWholeLeavesAnEmptyCopy) {
  struct Case {
    const char* what;
    std::optional<std::string> playerFile;
  };
  // Record 2 needs a file of 3 * 236 = 708 bytes. The second case has 472 and the third 707, one
  // byte short.
  const Case cases[] = {
      {"no player file", std::nullopt},
      {"record past the end", noiseRecord(0) + noiseRecord(1)},
      {"record partly past the end", noiseRecord(0) + noiseRecord(1) + std::string(235, 'x')},
  };
  for (const Case& c : cases) {
    earlierVisit();
    if (c.playerFile) {
      fake.put("OTHER/PLAYER.DAT", *c.playerFile);
    } else {
      fake.remove("OTHER/PLAYER.DAT");
    }
    EXPECT_EQ(load("OTHER\n2\n"), HANDOFF_LOADED) << c.what;
    EXPECT_STREQ(visit().playerPath, "OTHER\\PLAYER.DAT") << c.what;
    EXPECT_STREQ(visit().name, "") << c.what;
    EXPECT_EQ(visit().playerLoaded, 0) << c.what;
    EXPECT_EQ(asBytes(player()), asBytes(PlayerRecord{})) << c.what;

    // Nothing read, so nothing goes back: no file appears, none grows.
    int saved = -1;
    // With playerLoaded at 0, savePlayer reports success without opening the file; writing the
    // empty copy would wipe a real record.
    runInCall([&] { saved = savePlayer(); });
    EXPECT_EQ(saved, 1) << c.what;
    EXPECT_TRUE(fake.get("OTHER/PLAYER.DAT") == c.playerFile) << c.what;
  }
}

TEST_F(HandOff, NameKeepsAtMostTwentyCharacters) {
  struct Case {
    int lengthByte;
    std::string expected;
  };
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // Lengths 21 and 255 are cut to 20. More letters follow the twentieth, so a limit that is off by
  // one would show a "U".
  const Case cases[] = {
      {0, ""}, {5, "ABCDE"}, {20, letters.substr(0, 20)}, {21, letters.substr(0, 20)},
      {255, letters.substr(0, 20)},
  };
  for (const Case& c : cases) {
    std::string record = noiseRecord(0);
    record[PLAYER_NAME] = static_cast<char>(c.lengthByte);
    // Replaces as many bytes as it inserts, so the record keeps its size and can still be read
    // whole.
    record.replace(PLAYER_NAME + 1, letters.size(), letters);
    fake.put("QVURN/PLAYER.DAT", record);
    ASSERT_EQ(load("QVURN\n0\n"), HANDOFF_LOADED);
    EXPECT_EQ(std::string(visit().name), c.expected) << "length byte " << c.lengthByte;
  }
}

TEST(GameKeyName, AcceptsPlainDosNamesOnly) {
  struct Case {
    const char* key;
    int accepted;
  };
  // A leading dot is allowed; only the exact names "." and ".." are refused, as they would lead to
  // a folder other than a game's own.
  const Case cases[] = {
      {"QVURN", 1}, {"A", 1}, {"ABCDEFGH", 1}, {".HIDDEN", 1}, {"Q-VURN_1", 1},
      {"", 0},      {"ABCDEFGHI", 0}, {".", 0}, {"..", 0}, {"A\\B", 0}, {"A/B", 0},
      {"C:", 0},    {"A B", 0}, {"A\rB", 0}, {"\x7f", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isGameKeyName(c.key, static_cast<int>(std::strlen(c.key))), c.accepted) << c.key;
  }
}

}  // namespace
