#include "frame/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/channel_state.h"
#include "frame/test_host.h"

namespace {

class DispatchTest : public LoadedFrameTest {};

constexpr int CHANNEL = 3;

// Sub-states that no handler owns, at the edges of the table and beyond.
constexpr uint16_t OUTSIDE_THE_TABLE[] = {5, 99, 101, SUB_RETURNED, 65535};

TEST_F(DispatchTest, EveryKeyIsOneCallAndIsStoredInLowerCase) {
  struct Case {
    uint8_t typed;
    uint8_t stored;
  };
  // '@', '[', '`' and '{' are the direct neighbours of the two letter ranges, so an off-by-one in
  // either bound shows up. The bytes from 0x80 up must pass unchanged.
  const Case cases[] = {
      {'A', 'a'}, {'Z', 'z'}, {'q', 'q'}, {'@', '@'},   {'[', '['},   {'`', '`'},
      {'{', '{'}, {'1', '1'}, {' ', ' '}, {0x80, 0x80}, {0x8E, 0x8E}, {0xC4, 0xC4},
      {0xFF, 0xFF},
  };
  enterKeystrokeMode(CHANNEL, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.typed));
    const size_t callsBefore = observer.calls.size();
    host->receive(CHANNEL, c.typed);
    ASSERT_EQ(observer.calls.size(), callsBefore + 1);
    const CallSeen& call = observer.calls.back();
    EXPECT_EQ(call.module, "GUNMO");
    EXPECT_EQ(call.channel, CHANNEL);
    EXPECT_EQ(call.keySlot, c.stored);
  }
}

TEST_F(DispatchTest, ASubStateOutsideTheTableChangesNothingAndSendsNothing) {
  for (uint16_t subState : OUTSIDE_THE_TABLE) {
    SCOPED_TRACE(subState);
    enterKeystrokeMode(CHANNEL, subState);
    const VisitRecord visitBefore = visits[CHANNEL];
    const PlayerRecord playerBefore = players[CHANNEL];
    const size_t sendsBefore = observer.sends.size();
    const size_t callsBefore = observer.calls.size();

    // 'K' is not an escape key, so the call reaches the default branch; the folded key in the slot
    // is the one change expected.
    host->receive(CHANNEL, 'K');

    ASSERT_EQ(observer.calls.size(), callsBefore + 1);
    const CallSeen& call = observer.calls.back();
    EXPECT_EQ(call.returned, 1);
    EXPECT_EQ(call.moduleState, 1);
    EXPECT_EQ(call.subState, subState);
    EXPECT_EQ(call.keySlot, 'k');
    EXPECT_EQ(keySlots[CHANNEL], 'k');
    EXPECT_EQ(observer.sends.size(), sendsBefore);
    EXPECT_EQ(std::memcmp(&visits[CHANNEL], &visitBefore, sizeof visitBefore), 0);
    EXPECT_EQ(std::memcmp(&players[CHANNEL], &playerBefore, sizeof playerBefore), 0);
  }
}

TEST_F(DispatchTest, KeysStayOnTheirOwnChannel) {
  // Both channels are armed before either gets a key. If they shared a slot, 'y' would overwrite
  // 'x' and the first check would fail.
  enterKeystrokeMode(1, 7);
  enterKeystrokeMode(2, 7);
  host->receive(1, 'X');
  host->receive(2, 'Y');
  EXPECT_EQ(keySlots[1], 'x');
  EXPECT_EQ(keySlots[2], 'y');
}

}  // namespace
