// UTF-8 to code page 437: the table agrees with glibc's CP437, and a text
// with a fault is refused whole, at the fault's offset.
#include "common/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

namespace {

// glibc's own UTF-8 form of one code page 437 byte.
std::string glibcUtf8Of(unsigned char byte) {
  iconv_t conversion = iconv_open("UTF-8", "CP437");
  if (conversion == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* input = in;
  char* output = out;
  size_t inputLeft = 1, outputLeft = sizeof out;
  size_t result = iconv(conversion, &input, &inputLeft, &output, &outputLeft);
  iconv_close(conversion);
  if (result == static_cast<size_t>(-1)) return "";
  return std::string(out, sizeof out - outputLeft);
}

TEST(Cp437, EveryByteComesBackFromGlibcsUtf8Form) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    std::string utf8 = glibcUtf8Of(static_cast<unsigned char>(byte));
    ASSERT_FALSE(utf8.empty());
    EXPECT_EQ(utf8ToCp437(utf8), std::string(1, static_cast<char>(byte)));
  }
}

TEST(Cp437, AWholeTextConverts) {
  EXPECT_EQ(utf8ToCp437("\xC2\xBFQu\xC3\xA9? \xE2\x96\x88\xE2\x96\x91 \x1b[0m"),
            "\xA8Qu\x82? \xDB\xB0 \x1b[0m");
  EXPECT_EQ(utf8ToCp437(""), "");
}

TEST(Cp437, AFaultRefusesTheWholeTextAtItsOffset) {
  struct Case {
    std::string text;
    size_t offset;
    std::string what;
  };
  const Case cases[] = {
      {"price \xE2\x82\xAC" "5", 6, "U+20AC has no code page 437 form"},
      {"\xF0\x9F\x98\x80", 0, "U+1F600 has no code page 437 form"},
      {"ab\xC3", 2, "not UTF-8"},               // cut short
      {"a\x80" "b", 1, "not UTF-8"},            // a continuation byte alone
      {"\xC0\x80", 0, "not UTF-8"},             // overlong NUL
      {"\xE0\x80\xAF", 0, "not UTF-8"},         // overlong slash
      {"\xED\xA0\x80", 0, "not UTF-8"},         // a surrogate
      {"\xF4\x90\x80\x80", 0, "not UTF-8"},     // past U+10FFFF
      {"\xC3\xA9\xC3(", 2, "not UTF-8"},        // a lead byte without its follower
      {"\xE9t\xE9", 0, "not UTF-8"},            // code page 437 or Latin-1 bytes as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Utf8Fault fault;
    EXPECT_FALSE(utf8ToCp437(c.text, &fault));
    EXPECT_EQ(fault.offset, c.offset);
    EXPECT_NE(fault.what.find(c.what), std::string::npos) << fault.what;
  }
}

}  // namespace
