// The shipped message file: every message the shop formats is there with
// the placeholders it is given, and the purchase list agrees with the shop's
// own weapon table.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "host/messages.h"
#include "shop/catalogue.h"
#include "shop/shop_test_support.h"

namespace {

const std::string SHIPPED = std::string(GUNMO_DEFAULTS_DIR) + "/gunmo.mcv";

// Message number and the number of arguments the module hands it.
const std::map<int, int> ARGUMENTS_GIVEN = {
    {3, 0},  {4, 0},  {5, 1},  {6, 0},  {7, 0},  {8, 0},  {9, 2},  {10, 0}, {11, 0},
    {12, 0}, {13, 0}, {14, 1}, {15, 2}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0},
};

// Prompts after which the caller answers on the same line.
const int PROMPTS[] = {5, 7, 10, 14, 16};

MessageFile shipped() {
  std::string error;
  std::optional<MessageFile> file = readMessageFile(SHIPPED, &error);
  if (!file) ADD_FAILURE() << SHIPPED << ": " << error;
  return file.value_or(MessageFile{});
}

std::string grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

// The text a caller reads: ANSI sequences dropped, code page 437 graphics
// (leaders, bars) read as blanks.
std::string readable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 27 && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    out += c >= 128 ? ' ' : static_cast<char>(c);
  }
  return out;
}

TEST(ShippedMessages, OptionOneAdmits) {
  const MessageFile file = shipped();
  ASSERT_TRUE(file.options.count(1));
  EXPECT_TRUE(file.options.at(1));
}

TEST(ShippedMessages, EveryMessageTakesExactlyTheArgumentsItIsGiven) {
  const MessageFile file = shipped();
  for (const auto& [number, arguments] : ARGUMENTS_GIVEN) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(file.texts.count(number));
    EXPECT_EQ(file.texts.at(number).placeholderCount(), arguments);
  }
}

TEST(ShippedMessages, PromptsEndWithoutALineFeed) {
  const MessageFile file = shipped();
  for (int number : PROMPTS) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(file.texts.count(number));
    const std::string& last = file.texts.at(number).pieces.back();
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last.back(), '\n');
  }
}

TEST(ShippedMessages, ThePurchaseListIsTheShopsOwnTable) {
  const MessageFile file = shipped();
  ASSERT_TRUE(file.texts.count(13));
  std::istringstream lines(readable(file.texts.at(13).pieces.front()));
  const std::regex row(R"(^\s*(\d+)\s+(\S.*\S)\s+(\d[\d,]*)\s+gold\s*$)");
  std::map<int, std::pair<std::string, std::string>> listed;
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_match(line, match, row)) continue;
    const int number = std::stoi(match[1]);
    EXPECT_FALSE(listed.count(number)) << "row " << number << " listed twice";
    listed[number] = {match[2], match[3]};
  }
  ASSERT_EQ(listed.size(), 15u);
  for (int number = 1; number <= 15; ++number) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(listed.count(number));
    EXPECT_EQ(listed[number].first, shopCatalogue[number].name);
    EXPECT_EQ(listed[number].second, grouped(shopCatalogue[number].price));
  }
}

// The host's own loading of the file, through a whole entry.
class ShippedMessagesInTheHost : public ShopTest {
 protected:
  void SetUp() override {
    std::ifstream in(SHIPPED, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    shippedBytes = bytes.str();
    ShopTest::SetUp();
  }
  std::string shippedBytes;
};

TEST_F(ShippedMessagesInTheHost, AVisitShowsTheShippedTexts) {
  ASSERT_FALSE(shippedBytes.empty());
  host.reset();
  resetModuleGlobals();
  disk.put("gunmo.mcv", shippedBytes);
  startHost();
  take();
  PlayerFields fields;
  fields.name = "Pepe";
  fields.gold = 1234567;
  putPlayer(fields);
  putHandOff();
  pass();
  Sends sends = take();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NE(readable(sends[0]).find("Pepe"), std::string::npos) << sends[0];
  type("b");
  sends = take();
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_NE(readable(sends[0]).find("1,234,567"), std::string::npos) << sends[0];
  EXPECT_NE(readable(sends[0]).find("Atom Bomb"), std::string::npos);
}

}  // namespace
