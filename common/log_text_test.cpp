#include "common/log_text.h"

#include "common/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>

namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(LogText, OutsideBytesFollowTheRule) {
  const Case cases[] = {
      {"plain ASCII ~!", "plain ASCII ~!"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7F"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"line\xe2\x80\xa8sep", "line\\u{2028}sep"},
      {"para\xe2\x80\xa9sep", "para\\u{2029}sep"},
      {"next\xc2\x85line", "next\\u{0085}line"},
      {"csi\xc2\x9b" "2J", "csi\\u{009B}2J"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u{0080}\\u{009F}\xc2\xa0"},
      {"raw csi\x9b" "2J", "raw csi\\x9B2J"},                // 8-bit CSI is not UTF-8
      {"\xc3", "\\xC3"},                                   // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},                          // overlong slash
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},                 // overlong, three bytes
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                 // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},        // past U+10FFFF
      {"\xe2\x82x", "\\xE2\\x82x"},                        // continuation missing
      {"\xff\xfe", "\\xFF\\xFE"},
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(outsideLogText(c.input), c.expected) << c.input;
}

TEST(LogText, Cp437TextsAreConvertedThenEscaped) {
  const Case cases[] = {
      {"Luz Dorada", "Luz Dorada"},
      {"Jos\x82", "Jos\xc3\xa9"},                      // é
      {"\x9b" "2J", "\xc2\xa2" "2J"},                  // ¢: no CSI in code page 437
      {"\xe2\x80\xa8", "\xce\x93\xc3\x87\xc2\xbf"},    // ΓÇ¿, not a line separator
      {"\x85", "\xc3\xa0"},                            // à, not NEXT LINE
      {"a\rb\x1b[2J\x7f", "a\\x0Db\\x1B[2J\\x7F"},     // controls, not the glyphs
      {"\xff", "\xc2\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp437LogText(c.input), c.expected) << c.input;
}

// The table against the system's own conversion, byte by byte.
TEST(LogText, Cp437TableMatchesIconv) {
  iconv_t convert = iconv_open("UTF-32LE", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "this iconv has no CP437";
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char out[4] = {};
    char* inPointer = &in;
    char* outPointer = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft), static_cast<size_t>(-1));
    char32_t expected = static_cast<unsigned char>(out[0]) |
                        static_cast<unsigned char>(out[1]) << 8 |
                        static_cast<unsigned char>(out[2]) << 16;
    EXPECT_EQ(cp437HighCodePoint(static_cast<unsigned char>(byte)), expected) << byte;
  }
  iconv_close(convert);
}

// No escaped text can hold what the rule keeps out, and the writer's last
// guard leaves every escaped text as it is.
TEST(LogText, EscapedTextIsCleanUtf8AndStable) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    int length = round % 40;
    for (int i = 0; i < length; ++i) {
      // Mostly bytes that start or continue UTF-8 sequences, to reach the edges.
      int value = byte(random);
      input += static_cast<char>(round % 3 == 0 ? value : (value | 0x80));
    }
    for (const std::string& escaped : {outsideLogText(input), cp437LogText(input)}) {
      EXPECT_EQ(outsideLogText(escaped), escaped);
      for (char c : escaped) {
        unsigned char u = static_cast<unsigned char>(c);
        EXPECT_FALSE(u < 0x20 || u == 0x7F) << escaped;
      }
      EXPECT_EQ(escaped.find("\xc2\x85"), std::string::npos);
      EXPECT_EQ(escaped.find("\xe2\x80\xa8"), std::string::npos);
      EXPECT_EQ(escaped.find("\xe2\x80\xa9"), std::string::npos);
    }
  }
}

}  // namespace
