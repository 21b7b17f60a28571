// The shipped message file: every message the shop formats is there with
// the placeholders it is given, the purchase list agrees with the shop's
// own weapon table, and the file, now UTF-8, gives callers the same bytes
// as the code page 437 file it replaced, but for the texts mended with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/messages.h"
#include "shop/catalogue.h"
#include "shop/shop_test_support.h"

namespace {

const std::string SHIPPED = std::string(GUNMO_DEFAULTS_DIR) + "/gunmo.mcv";
// The shipped file as it was in code page 437, before it became UTF-8.
const std::string SHIPPED_CP437 = std::string(GUNMO_SHOP_TESTDATA) + "/gunmo_cp437.mcv";

// The texts mended when the file became UTF-8: the intro (what a sale
// pays, the box), the purchase list (the box) and "not enough gold" (the
// keys, since no menu follows it).
const std::set<int> MENDED = {4, 13, 20};

// Message number and the number of arguments the module hands it.
const std::map<int, int> ARGUMENTS_GIVEN = {
    {3, 0},  {4, 0},  {5, 1},  {6, 0},  {7, 0},  {8, 0},  {9, 2},  {10, 0}, {11, 0},
    {12, 0}, {13, 0}, {14, 1}, {15, 2}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0},
};

// Prompts after which the caller answers on the same line.
const int PROMPTS[] = {5, 7, 10, 14, 16, 20};

MessageFile readShipped(const std::string& path) {
  std::string error;
  std::optional<MessageFile> file = readMessageFile(path, &error);
  if (!file) ADD_FAILURE() << path << ": " << error;
  return file.value_or(MessageFile{});
}

MessageFile shipped() { return readShipped(SHIPPED); }

std::string wholeText(const MessageFile& file, int number) {
  auto text = file.texts.find(number);
  if (text == file.texts.end()) {
    ADD_FAILURE() << "no message " << number;
    return "";
  }
  return text->second.pieces.front();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Runs of blanks and line feeds as one blank: a sentence across lines.
std::string flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

std::string grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), 1, ',');
  }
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

TEST(ShippedMessages, IsUtf8WithTheCharactersAsTheyAre) {
  std::ifstream in(SHIPPED, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  EXPECT_EQ(file.rfind("@charset utf-8\n", 0), 0u);
  EXPECT_NE(file.find("\xE2\x96\x88"), std::string::npos) << "no full block as itself";
  // No code page 437 byte above 127 left as an escape.
  EXPECT_FALSE(std::regex_search(file, std::regex(R"(\\x[89A-Fa-f][0-9A-Fa-f])")));
}

TEST(ShippedMessages, CallersGetTheCodePage437FilesBytesButInTheMendedTexts) {
  const MessageFile now = shipped();
  const MessageFile before = readShipped(SHIPPED_CP437);
  ASSERT_FALSE(before.texts.empty());
  EXPECT_EQ(now.options, before.options);
  ASSERT_EQ(now.texts.size(), before.texts.size());
  for (const auto& [number, text] : before.texts) {
    SCOPED_TRACE(number);
    ASSERT_TRUE(now.texts.count(number));
    if (MENDED.count(number)) continue;
    EXPECT_EQ(now.texts.at(number).pieces, text.pieces);
  }
  // The purchase list: only the box's middle row changed.
  const std::vector<std::string> list = linesOf(wholeText(now, 13));
  const std::vector<std::string> oldList = linesOf(wholeText(before, 13));
  ASSERT_EQ(list.size(), oldList.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(list[i], oldList[i]) << "line " << i;
    }
  }
}

TEST(ShippedMessages, TitleBoxesHaveRowsOfOneWidth) {
  const MessageFile file = shipped();
  for (int number : {4, 13}) {
    SCOPED_TRACE(number);
    const std::vector<std::string> lines = linesOf(readable(wholeText(file, number)));
    ASSERT_GE(lines.size(), 4u);
    // Line 0 is blank; the box is the next three.
    EXPECT_EQ(lines[2].size(), lines[1].size()) << lines[2];
    EXPECT_EQ(lines[3].size(), lines[1].size()) << lines[3];
  }
}

TEST(ShippedMessages, TheIntroSaysWhatASalePays) {
  const std::string intro = flowed(readable(wholeText(shipped(), 4)));
  EXPECT_NE(intro.find("half of the game's list price for its number"), std::string::npos)
      << intro;
  const std::string example = std::string(shopCatalogue[1].name) + " bought for " +
                              grouped(shopCatalogue[1].price) + " sells for " +
                              grouped(baseCatalogue[1].price / 2);
  EXPECT_NE(intro.find(example), std::string::npos) << intro;
}

// No menu follows "not enough gold": its text ends with the menu's keys.
TEST(ShippedMessages, NotEnoughGoldEndsWithTheMenusKeys) {
  const MessageFile file = shipped();
  const std::string before = readable(wholeText(readShipped(SHIPPED_CP437), 20));
  const std::string now = readable(wholeText(file, 20));
  ASSERT_EQ(now.rfind(before, 0), 0u) << now;
  const std::string reminder = now.substr(before.size());
  const std::string menu = readable(wholeText(file, 5));
  const std::regex key(R"(\([A-Z?]\))");
  int keys = 0;
  for (auto at = std::sregex_iterator(menu.begin(), menu.end(), key);
       at != std::sregex_iterator(); ++at, ++keys) {
    EXPECT_NE(reminder.find(at->str()), std::string::npos) << at->str() << " in " << reminder;
  }
  EXPECT_EQ(keys, 4) << menu;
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
