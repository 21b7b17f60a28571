// The message-file format: what a sysop's file turns into, and which files
// are refused, with the line that the log names.
#include "host/messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// For an empty vector data() may be null, so calls with {} can also reach the check for a null
// argument array.
std::string formatted(const MessageText& text, std::vector<const char*> arguments) {
  std::string out;
  formatMessage(out, text, static_cast<int>(arguments.size()), arguments.data());
  return out;
}

std::string literal(std::string_view format, std::vector<const char*> arguments) {
  std::string out;
  formatLiteral(out, format, static_cast<int>(arguments.size()), arguments.data());
  return out;
}

// Mixes both line ends in one file, gives the message numbers out of order and uses both ends of
// their range, 0 and 9999.
TEST(MessageFileTest, AGoodFileGivesItsOptionsAndTexts) {
  const std::string file =
      "# comment\r\n"
      "\r\n"
      "@option 1 yes\r\n"
      "@option 2 NO\n"
      "   \n"
      "@message 5\r\n"
      "First line\r\n"
      "second line\r\n"
      "@end\r\n"
      "@message 0\n"
      "\\e[1;33m\\\\\\x41\\xdb\\xDB\xdc\xdf 100%% # @end not here\n"
      "@message 7\n"
      "@end\n"
      "\n"
      "@message 9999\n"
      "@end\n";
  MessageFileError error;
  std::optional<MessageFile> parsed = parseMessageFile(file, &error);
  ASSERT_TRUE(parsed) << "line " << error.line << ": " << error.what;
  EXPECT_EQ(parsed->options, (std::map<int, bool>{{1, true}, {2, false}}));
  // Three, not four: the "@message 7" line stands inside message 0 and is part of its text.
  ASSERT_EQ(parsed->texts.size(), 3u);
  EXPECT_EQ(formatted(parsed->texts[5], {}), "First line\nsecond line");
  // The hex escapes work in either case and yield the same byte as one typed directly. "@end" with
  // more text after it does not close the message.
  EXPECT_EQ(formatted(parsed->texts[0], {}),
            "\x1b[1;33m\\A\xdb\xdb\xdc\xdf 100% # @end not here\n@message 7");
  EXPECT_EQ(formatted(parsed->texts[9999], {}), "");
}

TEST(MessageFileTest, AnEmptyLineBeforeEndGivesAFinalLineFeed) {
  std::optional<MessageFile> parsed =
      parseMessageFile("@message 1\nHello\n\n@end\n@message 2\n\n@end");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(formatted(parsed->texts[1], {}), "Hello\n");
  // One empty line alone gives an empty text, because feeds are only put between lines. The last
  // "@end" here also has no line feed after it.
  EXPECT_EQ(formatted(parsed->texts[2], {}), "");
  EXPECT_TRUE(parseMessageFile(""));
}

// Message 9 is held as the pieces "", " sells for " and " gold%", with one argument between each
// two.
TEST(MessageFileTest, PlaceholdersAreCountedAndTakeTheArgumentsInOrder) {
  std::optional<MessageFile> parsed =
      parseMessageFile("@message 9\n%s sells for %s gold%%\n@end\n@message 3\nNone %%s\n@end\n");
  ASSERT_TRUE(parsed);
  const MessageText& offer = parsed->texts[9];
  EXPECT_EQ(offer.placeholderCount(), 2);
  EXPECT_EQ(parsed->texts[3].placeholderCount(), 0);
  EXPECT_EQ(formatted(offer, {"Uzi", "1,500"}), "Uzi sells for 1,500 gold%");
  // Fewer arguments than placeholders: the rest yield nothing.
  EXPECT_EQ(formatted(offer, {"Uzi"}), "Uzi sells for  gold%");
  EXPECT_EQ(formatted(offer, {}), " sells for  gold%");
  // A null argument yields nothing but still uses up its placeholder, so "5" lands in the second
  // one.
  EXPECT_EQ(formatted(offer, {nullptr, "5"}), " sells for 5 gold%");
  // An argument is never format text.
  EXPECT_EQ(formatted(offer, {"100%s %d \\e", "%%"}), "100%s %d \\e sells for %% gold%");
  // "%%s" is a percent sign followed by a plain s, so the extra argument has nowhere to go.
  EXPECT_EQ(formatted(parsed->texts[3], {"extra"}), "None %s");
}

TEST(MessageFileTest, ALiteralFormatTakesOnlyPercentSAndPercentPercent) {
  EXPECT_EQ(literal("Could not find %s to get %s.", {"TEMP7.TMP"}),
                    "Could not find TEMP7.TMP to get .");
  // "%d", "%x" and the lone "%" at the end stand as they are and do not use up the argument.
  EXPECT_EQ(literal("%d %x 50%% %", {"unused"}), "%d %x 50% %");
  EXPECT_EQ(literal("%s", {"a%sb"}), "a%sb");
  // Backslash escapes belong to the message file only; a literal format keeps them as typed.
  EXPECT_EQ(literal("\\e stays", {}), "\\e stays");
}

struct BadFile {
  std::string bytes;
  int line;
  std::string what;  // a part of the fault's description
};

TEST(MessageFileTest, AMalformedFileIsRefusedWithItsLine) {
  const BadFile cases[] = {
      {"hello\n", 1, "text outside a message"},
      {"# fine\n\n  indented\n", 3, "text outside a message"},
      {"@mesage 1\n@end\n", 1, "unknown directive @mesage"},
      {"@message\n@end\n", 1, "@message takes one number"},
      {"@message x\n@end\n", 1, "@message takes one number"},
      {"@message -1\n@end\n", 1, "@message takes one number"},
      {"@message 10000\n@end\n", 1, "@message takes one number"},
      {"@message 1 2\n@end\n", 1, "@message takes one number"},
      {"@option 1\n", 1, "@option takes"},
      {"@option 1 maybe\n", 1, "@option takes"},
      {"@option one yes\n", 1, "@option takes"},
      {"@option 1 yes\n@option 1 no\n", 2, "option 1 is given twice"},
      {"@message 4\n@end\n\n@message 4\n@end\n", 4, "message 4 is given twice"},
      {"@end\n", 1, "@end outside a message"},
      {"\n\n@message 6\ntext\n@end \n", 3, "message 6 has no @end"},
      {"@message 6\nline\n", 1, "message 6 has no @end"},
      {"@message 1\nok\nbad \\q here\n@end\n", 3, "bad escape \\q"},
      {"@message 1\n\\x4\n@end\n", 2, "bad escape \\x"},
      {"@message 1\n\\xg0\n@end\n", 2, "bad escape \\x"},
      {"@message 1\nends with \\\n@end\n", 2, "backslash ends the line"},
      {"@message 1\n100%\n@end\n", 2, "% ends the line"},
      {"@message 1\n%d gold\n@end\n", 2, "bad placeholder %d"},
      {"@message 1\n\\\x01\n@end\n", 2, "bad escape \\\\x01"},
  };
  for (const BadFile& bad : cases) {
    MessageFileError error;
    // The bytes are printed on failure, as the loop would not show otherwise which case went
    // wrong.
    EXPECT_FALSE(parseMessageFile(bad.bytes, &error)) << bad.bytes;
    EXPECT_EQ(error.line, bad.line) << bad.bytes;
    EXPECT_NE(error.what.find(bad.what), std::string::npos) << bad.bytes << " -> " << error.what;
  }
}

TEST(MessageFileTest, AUtf8FileIsReadAsCodePage437) {
  const std::string file =
      "@charset utf-8\r\n"
      "# \xE2\x96\x88 in a comment\n"
      "@message 2\n"
      "\xC2\xBFQu\xC3\xA9? \xE2\x96\x88\\xDB%s\n"
      "@end\n";
  MessageFileError error;
  std::optional<MessageFile> parsed = parseMessageFile(file, &error);
  ASSERT_TRUE(parsed) << "line " << error.line << ": " << error.what;
  // The typed block and the escape \xDB end up as the same byte. The argument's \x82 is already
  // code page 437 and goes in unconverted.
  EXPECT_EQ(formatted(parsed->texts[2], {"Jos\x82"}), "\xA8Qu\x82? \xDB\xDBJos\x82");
  // Without the line the same bytes are code page 437 as they are.
  std::optional<MessageFile> raw = parseMessageFile(file.substr(file.find('#')));
  // The part from "#" on lacks the charset line, so each UTF-8 byte stays a character of its own
  // and only the escape is decoded.
  ASSERT_TRUE(raw);
  EXPECT_EQ(formatted(raw->texts[2], {}), "\xC2\xBFQu\xC3\xA9? \xE2\x96\x88\xDB");
}

// The bad bytes after "caf" stand in a comment and still refuse the file, since the conversion
// covers everything before any line is parsed. The charset line is matched to the letter: capitals
// or a blank at the end make it an unknown charset, not a UTF-8 file.
TEST(MessageFileTest, AUtf8FileWithAFaultIsRefusedWithItsLine) {
  const BadFile cases[] = {
      {"@charset utf-8\n@message 1\nok\n\xE2\x82\xAC 5\n@end\n", 4, "U+20AC has no code page 437"},
      {"@charset utf-8\n@message 1\n\xE9t\xE9\n@end\n", 3, "not UTF-8"},
      {"@charset utf-8\r\n# caf\xC3\n", 2, "not UTF-8"},
      {"@charset utf-8\n@charset utf-8\n", 2, "only as the first line"},
      {"# first\n@charset utf-8\n", 2, "only as the first line"},
      {"@charset UTF-8\n", 1, "only \"@charset utf-8\""},
      {"@charset utf-8 \n", 1, "only \"@charset utf-8\""},
      {"@charset  cp437\n", 1, "only \"@charset utf-8\""},
  };
  for (const BadFile& bad : cases) {
    MessageFileError error;
    EXPECT_FALSE(parseMessageFile(bad.bytes, &error)) << bad.bytes;
    EXPECT_EQ(error.line, bad.line) << bad.bytes;
    EXPECT_NE(error.what.find(bad.what), std::string::npos) << bad.bytes << " -> " << error.what;
  }
}

TEST(MessageFileTest, ReadMessageFileReportsTheLine) {
  std::string path = ::testing::TempDir() + "messages_test.mcv";
  {
    // The inner scope closes the stream, so the bytes are in the file before it is read back.
    std::ofstream out(path, std::ios::binary);
    out << "@message 1\nok\n@end\n@bogus\n";
  }
  std::string error;
  EXPECT_FALSE(readMessageFile(path, &error));
  // The parser's line and fault arrive joined in one string, without the file's name.
  EXPECT_EQ(error, "line 4: unknown directive @bogus");
  {
    std::ofstream out(path, std::ios::binary);
    out << "@message 1\nok %s\n@end\n";
  }
  // A successful read leaves `error` untouched, so it still holds the earlier fault here; only the
  // result tells success.
  std::optional<MessageFile> parsed = readMessageFile(path, &error);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->texts[1].placeholderCount(), 1);
  std::remove(path.c_str());
  // With the file gone the open fails before any parsing, so the message carries no line number.
  EXPECT_FALSE(readMessageFile(path, &error));
  EXPECT_EQ(error, "cannot be read");
}

}  // namespace
