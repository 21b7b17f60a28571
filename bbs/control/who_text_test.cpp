// who's columns: aligned on the sysop's screen, whatever a name holds.
#include "bbs/control/who_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The fields besides channel and name are fixed, so a difference between two rows comes from those
// two. The name is JSON so that a test can pass nullptr for a caller without one.
nlohmann::json caller(int channel, const nlohmann::json& name) {
  return {{"channel", channel}, {"kind", "telnet"}, {"address", "127.0.0.1"}, {"name", name},
          {"where", "game"}, {"since", "2027-01-01T06:36:12Z"}, {"idle_seconds", 3}};
}

TEST(WhoText, ColumnsStayAlignedForNamesInUtf8) {
  // José ░ is six characters and ten bytes.
  const nlohmann::json reply = {
      {"callers", {caller(0, "Jos\xC3\xA9 \xE2\x96\x91"), caller(1, "Rico Suave"), caller(12, nullptr)}}};
  std::istringstream lines(whoText(reply, false));
  std::string heading, line;
  std::getline(lines, heading);
  // NAME is ten wide for "Rico Suave" plus the gap of two, so the heading has eight blanks after
  // it.
  EXPECT_EQ(heading, "CHANNEL  KIND    ADDRESS    NAME        WHERE  SINCE                 IDLE");
  const std::string rows[] = {
      "0        telnet  127.0.0.1  Jos\xC3\xA9 \xE2\x96\x91      game   2027-01-01T06:36:12Z  3s",
      "1        telnet  127.0.0.1  Rico Suave  game   2027-01-01T06:36:12Z  3s",
      "12       telnet  127.0.0.1  -           game   2027-01-01T06:36:12Z  3s",
  };
  for (const std::string& row : rows) {
    std::getline(lines, line);
    EXPECT_EQ(line, row);
  }
  // A fourth read must fail: the table ends after its three rows, with no line after them.
  EXPECT_FALSE(std::getline(lines, line)) << line;
}

TEST(WhoText, NoCallersAndJsonLines) {
  EXPECT_EQ(whoText({{"callers", nlohmann::json::array()}}, false), "No callers.\n");
  EXPECT_EQ(whoText({{"callers", nlohmann::json::array()}}, true), "");
  const nlohmann::json reply = {{"callers", {caller(0, "Ana")}}};
  // parse takes one JSON value and throws on more, so this also shows that a single line was
  // printed.
  EXPECT_EQ(nlohmann::json::parse(whoText(reply, true)), caller(0, "Ana"));
}

}  // namespace
