#include "bbs/control/control_commands.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlCommands, ASysopsTextReachesCallersAsCodePage437) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hola", "Hola"},
      {"\xc2\xbfQu\xc3\xa9?", "\xa8Qu\x82?"},      // ¿ é
      {"\xe2\x94\x80\xe2\x96\x88", "\xc4\xdb"},    // ─ █
      {"\xe2\x82\xac 5", "? 5"},                   // no euro sign in code page 437
      {"a\x1b[2Jb\r\nc\x7f", "a?[2Jb??c?"},        // no control reaches a terminal
      {"\xc2\x9b" "x", "?x"},                      // nor a C1 control
      {"bad \xff\xc3", "bad ??"},
  };
  for (const auto& [utf8, cp437] : cases) EXPECT_EQ(sysopTextForCallers(utf8), cp437) << utf8;
}

}  // namespace
