/*
 * Checks the script parser and the JSON records as plain functions, with no host and no BBS
 * directory. A table of bad scripts goes through parseScript to see which line and reason come
 * back, and one long good script shows what the commands hold. The record tests go from bytes to
 * JSON text and back through recordBytes.
 */
#include "bbs/tools/replay.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bbs/testing/test_support.h"

namespace {

struct BadScript {
  const char* script;
  int line;
  // Matched as a substring, so a message may say more than this.
  const char* says;  // part of the message
};

class ScriptCheck : public ::testing::TestWithParam<BadScript> {};

TEST_P(ScriptCheck, NamesTheLineAndWhatIsWrong) {
  const BadScript& bad = GetParam();
  ParsedScript parsed = parseScript(bad.script);
  // Must be an ASSERT: std::get below throws when the script was accepted.
  ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed)) << bad.script;
  const ScriptError& error = std::get<ScriptError>(parsed);
  EXPECT_EQ(error.line, bad.line);
  EXPECT_NE(error.what.find(bad.says), std::string::npos) << error.what;
}

INSTANTIATE_TEST_SUITE_P(
    BadScripts, ScriptCheck,
    ::testing::Values(BadScript{"pass\ndance\n", 2, "unknown command \"dance\""},
                      BadScript{"PASS\n", 1, "unknown command"},
                      BadScript{"typeabc\n", 1, "unknown command"},
                      BadScript{"# fine\n\n  channel 16\n", 3, "0 to 15"},
                      BadScript{"channel -1\n", 1, "0 to 15"},
                      BadScript{"channel\n", 1, "channel takes"},
                      BadScript{"channel 1 2\n", 1, "channel takes"},
                      BadScript{"channel 0x1\n", 1, "channel takes"},
                      BadScript{"type a\\qb\n", 1, "bad escape \\q"},
                      BadScript{"type \\x4\n", 1, "two hexadecimal digits"},
                      BadScript{"type \\xg0\n", 1, "two hexadecimal digits"},
                      BadScript{"type tail\\\n", 1, "backslash at the end"},
                      BadScript{"pass\r\ntype \\t\r\n", 2, "bad escape \\t"},
                      BadScript{"type\n", 1, "type needs"},
                      BadScript{"type \n", 1, "type needs"},
                      BadScript{"option 2 yes\n", 1, "option takes"},
                      BadScript{"option 1 maybe\n", 1, "option takes"},
                      BadScript{"option 1\n", 1, "option takes"},
                      BadScript{"handoff 32768\n", 1, "0 to 32767"},
                      BadScript{"handoff two\n", 1, "0 to 32767"},
                      BadScript{"handoff\n", 1, "0 to 32767"},
                      BadScript{"pass now\n", 1, "takes nothing"},
                      BadScript{"reboot\nhangup 3\n", 2, "takes nothing"}));

// Only the first blank after "type" separates; the second one, and the one before \r, belong to
// the text. The last line has no line end and must still be read.
TEST(ScriptParse, ResolvesEscapesAndKeepsTheTextAfterTheOneBlank) {
  ParsedScript parsed = parseScript(
      "# a comment\n"
      "   # an indented comment\n"
      "\n"
      "channel 15\r\n"
      "type  two words \\r\n"
      "type \\e[0m\\\\\\x00\\xfF\\n\n"
      "  option 1 no\n"
      "handoff 32767\n"
      "pass\n"
      "hangup\n"
      "reboot");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(parsed));
  const auto& commands = std::get<std::vector<ScriptCommand>>(parsed);
  // Eleven lines less two comments and one blank line.
  ASSERT_EQ(commands.size(), 8u);
  EXPECT_EQ(commands[0].verb, ScriptVerb::Channel);
  EXPECT_EQ(commands[0].number, 15);
  EXPECT_EQ(commands[0].line, 4);
  EXPECT_EQ(commands[1].verb, ScriptVerb::Type);
  EXPECT_EQ(commands[1].bytes, " two words \r");
  // The length is given because the text holds a zero byte; without it the string would end after
  // five characters.
  EXPECT_EQ(commands[2].bytes, std::string("\x1b[0m\\\0\xff\n", 8));
  EXPECT_EQ(commands[3].verb, ScriptVerb::Option);
  EXPECT_FALSE(commands[3].answer);
  EXPECT_EQ(commands[4].verb, ScriptVerb::Handoff);
  EXPECT_EQ(commands[4].number, 32767);
  EXPECT_EQ(commands[5].verb, ScriptVerb::Pass);
  EXPECT_EQ(commands[6].verb, ScriptVerb::Hangup);
  EXPECT_EQ(commands[7].verb, ScriptVerb::Reboot);
  EXPECT_EQ(commands[7].line, 11);
}

TEST(Records, EveryByteComesBackFromTheJson) {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
  for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
  std::string line = sendRecord(7, bytes);
  // Read as unsigned char: where char is signed, bytes from 0x80 up would be negative and pass the
  // test.
  for (unsigned char c : line) ASSERT_LT(c, 0x80) << "not ASCII: " << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);

  nlohmann::json record = nlohmann::json::parse(line);
  EXPECT_EQ(record.at("channel"), 7);
  // The JSON parser returns UTF-8, where bytes from 0x80 up take two bytes each; recordBytes folds
  // them back into one.
  EXPECT_EQ(recordBytes(record.at("sent").get<std::string>()), bytes);
}

TEST(Records, HaveTheirFieldsInOrder) {
  EXPECT_EQ(sendRecord(5, "A\x01\xdc\n"), R"({"channel": 5, "sent": "A\u0001\u00dc\n"})");
  EXPECT_EQ(callRecord(1, "GUNMO", 0, 2, 32000),
            R"({"channel": 1, "module": "GUNMO", "returned": 0, "moduleState": 2, )"
            R"("subState": 32000})");
  EXPECT_EQ(statusRecord("VURN IGM \"Gunmonger\" v1.10", "Initialization Successful"),
            R"({"status": "VURN IGM \"Gunmonger\" v1.10", "detail": "Initialization Successful"})");
}

// U+0100 is the first character past the limit. The last case is the good one: c3 9c is U+00DC and
// becomes the single byte 0xdc.
TEST(Records, TextAboveU00FFIsNotBytes) {
  EXPECT_EQ(recordBytes("\xc4\x80"), std::nullopt);   // U+0100
  EXPECT_EQ(recordBytes("\xe2\x96\x84"), std::nullopt);  // U+2584
  EXPECT_EQ(recordBytes("\xc3"), std::nullopt);       // cut short
  EXPECT_EQ(recordBytes("\xc3\x9c"), std::string("\xdc"));
}

}  // namespace
