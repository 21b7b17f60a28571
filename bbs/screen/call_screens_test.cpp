/*
 * Plays a caller's output into CallScreens and compares what viewers see with an emulator fed the
 * same bytes. The viewers are ScreenStates behind real Send and Ended callbacks, so the replay at
 * watch() and the later live sends are both checked by the cells they draw. The cases cover
 * joining in mid-call, the byte bound, dropping and ending views, and characters cut between
 * sends.
 */
#include "bbs/screen/call_screens.h"

#include <gtest/gtest.h>

#include "bbs/screen/screen_state.h"

namespace {

// A viewer whose terminal is a ScreenState. Its callbacks capture this, so it must stay in place
// for as long as it is watched; setting full makes its next send refuse.
struct SeenViewer {
  ScreenState screen;
  std::string ended;
  bool full = false;
  CallScreens::Send send() {
    return [this](std::string_view text) {
      if (full) return false;
      screen.feed(text);
      return true;
    };
  }
  CallScreens::Ended end() {
    return [this](std::string_view why) { ended = why; };
  }
};

void expectSameScreen(const ScreenState& a, const ScreenState& b) {
  for (int row = 0; row < a.rows(); ++row) {
    for (int column = 0; column < a.columns(); ++column) {
      ASSERT_EQ(a.cell(row, column), b.cell(row, column)) << row << ',' << column;
    }
  }
}

// The literal is split after \xAB because a hex escape would swallow the digits of "100" too. In
// code page 437 that byte is ½.
const char kShopList[] = "\x1b[2J\x1b[H\x1b[1;33mThe shop\x1b[0m\r\n 1 Knife  \xAB" "100\r\n 2 Pistol\r\nChoice: ";

TEST(CallScreens, AViewerWhoComesMidCallSeesTheScreenAtOnceAndThenEverySend) {
  CallScreens screens(4);
  ScreenState caller;
  auto send = [&](const std::string& bytes) {
    caller.feedCp437(bytes);
    screens.output(2, bytes, true);
  };
  screens.callBegan(2);
  // These 5000 bytes are well under the default bound, so only the clear that follows can remove
  // them.
  send(std::string(5000, 'x'));  // the game's menu before the shop cleared the screen
  send(kShopList);
  EXPECT_LT(screens.keptBytes(2), 100u) << "nothing from before the clear is kept";

  SeenViewer viewer;
  viewer.screen.feed("whatever was on the sysop's screen");
  auto id = screens.watch(2, viewer.send(), viewer.end());
  ASSERT_NE(id, 0u);
  expectSameScreen(caller, viewer.screen);
  EXPECT_EQ(viewer.screen.rowText(1), " 1 Knife  ½100");

  send("2\r\nSold.");
  expectSameScreen(caller, viewer.screen);
  SeenViewer second;  // comes while the first still watches
  auto secondId = screens.watch(2, second.send(), second.end());
  expectSameScreen(caller, second.screen);
  send(" \xAB");
  expectSameScreen(caller, second.screen);
  expectSameScreen(caller, viewer.screen);

  screens.unwatch(id);
  screens.unwatch(secondId);
  send("after");
  // The caller's cursor stood on row 4 after "Sold. ½", so "after" would have appeared there had
  // the view still been open.
  EXPECT_EQ(viewer.screen.rowText(4).find("after"), std::string::npos);
  // Four channels are numbered 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(screens.watch(4, viewer.send(), viewer.end()), 0u);
  EXPECT_EQ(screens.watch(-1, viewer.send(), viewer.end()), 0u);
}

TEST(CallScreens, KeptOutputIsBoundedAndAWindowChangeReachesTheScreen) {
  CallScreens screens(1, 1000);
  screens.callBegan(0);
  // Each send is 32 bytes: 31 of them make 992, and one more makes 1024, which pushes the oldest
  // out.
  for (int i = 0; i < 100; ++i) screens.output(0, std::string(30, 'a' + i % 26) + "\r\n", true);
  EXPECT_LE(screens.keptBytes(0), 1000u);
  screens.output(0, std::string(5000, 'z'), false);
  EXPECT_LE(screens.keptBytes(0), 1000u);
  screens.resize(0, 132, 43);
  // At 80 columns the 120 letters would wrap. With 43 rows "last" lands on row 41, so nothing
  // scrolls away.
  std::string wide = "\x1b[2J\x1b[H" + std::string(120, 'w') + "\r\n" + std::string(40, '\n') + "last";
  screens.output(0, wide, false);
  ScreenState caller(43, 132), watched(43, 132);
  caller.feed(wide);
  watched.feed(screens.redraw(0));
  for (int row = 0; row < 43; ++row) EXPECT_EQ(watched.rowText(row), caller.rowText(row)) << row;
  EXPECT_EQ(watched.rowText(0), std::string(120, 'w')) << "a row of the caller's width";
  screens.callBegan(0);
  EXPECT_EQ(screens.keptBytes(0), 0u);
}

TEST(CallScreens, ASlowViewerIsDroppedAndTheEndOfTheCallEndsEveryView) {
  CallScreens screens(2);
  screens.callBegan(1);
  screens.output(1, kShopList, true);
  SeenViewer slow, steady, leaving;
  screens.watch(1, slow.send(), slow.end());
  screens.watch(1, steady.send(), steady.end());
  CallScreens::ViewerId leavingId = 0;
  leavingId = screens.watch(1, [&](std::string_view) {
    // During the first send leavingId is still 0, which no viewer has, so the view ends only at
    // the next output. Ending it this way calls no Ended, hence the empty text expected below.
    screens.unwatch(leavingId);  // a view that ends itself while it is sent to
    return true;
  }, leaving.end());

  slow.full = true;
  screens.output(1, "1", true);
  EXPECT_EQ(slow.ended, "too slow");
  EXPECT_EQ(leaving.ended, "");
  EXPECT_EQ(steady.ended, "");
  EXPECT_EQ(steady.screen.rowText(3), "Choice: 1");

  screens.callEnded(1, "the caller hung up");
  EXPECT_EQ(steady.ended, "the caller hung up");
  EXPECT_EQ(screens.keptBytes(1), 0u);
}

TEST(CallScreens, ACharacterCutWhenTheViewBeginsIsFinishedByTheNextSend) {
  CallScreens screens(1);
  screens.callBegan(0);
  // E2 95 are the first two bytes of ═; the live stream holds them back until 90 arrives with the
  // next send.
  screens.output(0, "\x1b[2J\x1b[HA\xE2\x95", false);  // a UTF-8 caller's send cut inside a character
  SeenViewer viewer;
  screens.watch(0, viewer.send(), viewer.end());
  EXPECT_EQ(viewer.screen.rowText(0), "A");
  screens.output(0, "\x90" "B", false);
  EXPECT_EQ(viewer.screen.rowText(0), "A\xE2\x95\x90" "B");
}

}  // namespace
