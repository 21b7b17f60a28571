#include "frame/keystroke.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/channel_state.h"
#include "frame/test_host.h"

namespace {

class KeystrokeTest : public LoadedFrameTest {};

constexpr int CHANNEL = 5;
constexpr uint16_t INTERRUPTED = 7;  // a sub-state that no shop handler owns

TEST_F(KeystrokeTest, EscapeGivesOneLineThenResumesWithNoKey) {
  struct Case {
    uint8_t escapeKey;
    std::string line;
  };
  // A line that begins with the escape keys is just a line.
  const Case cases[] = {{'/', "hello"}, {'-', ""}, {'/', "/"}, {'-', "-q"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(c.escapeKey)) + " then \"" + c.line + "\"");
    enterKeystrokeMode(CHANNEL, INTERRUPTED);
    size_t sendsBefore = observer.sends.size();
    size_t callsBefore = observer.calls.size();

    host->receive(CHANNEL, c.escapeKey);
    ASSERT_EQ(observer.calls.size(), callsBefore + 1);
    EXPECT_EQ(observer.calls.back().subState, SUB_LINE_ESCAPE);
    EXPECT_EQ(observer.calls.back().returned, 1);
    EXPECT_EQ(keySlots[CHANNEL], 0);
    EXPECT_EQ(visits[CHANNEL].savedSubState, INTERRUPTED);
    ASSERT_EQ(observer.sends.size(), sendsBefore + 1);
    EXPECT_EQ(observer.sends.back().channel, CHANNEL);
    EXPECT_EQ(observer.sends.back().bytes, ESCAPE_PROMPT);

    // Line mode: keys gather into a line and call nothing until it ends.
    callsBefore = observer.calls.size();
    sendsBefore = observer.sends.size();
    type(CHANNEL, c.line);
    EXPECT_EQ(observer.calls.size(), callsBefore);
    EXPECT_EQ(keySlots[CHANNEL], 0);

    host->receive(CHANNEL, '\r');
    // The line restores the interrupted state; the re-dispatch then runs it
    // with no key waiting.
    ASSERT_EQ(observer.calls.size(), callsBefore + 2);
    EXPECT_EQ(observer.calls[callsBefore].subState, INTERRUPTED);
    EXPECT_EQ(observer.calls[callsBefore + 1].subState, INTERRUPTED);
    EXPECT_EQ(observer.calls[callsBefore + 1].keySlot, 0);
    EXPECT_EQ(observer.sends.size(), sendsBefore);

    // Keystroke mode again.
    callsBefore = observer.calls.size();
    host->receive(CHANNEL, 'B');
    ASSERT_EQ(observer.calls.size(), callsBefore + 1);
    EXPECT_EQ(observer.calls.back().keySlot, 'b');
  }
}

TEST_F(KeystrokeTest, InterceptorStoresNothingForAChannelWithoutASlot) {
  for (int channel : {-1, KEY_SLOT_COUNT, 1000}) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(interceptKey(channel, 'x'), 13);
    for (int slot = 0; slot < KEY_SLOT_COUNT; ++slot) ASSERT_EQ(keySlots[slot], 0) << slot;
  }
}

}  // namespace
