/*
 * Feeds the handshake parser wire bytes in one piece or several, and checks the strings it splits
 * out, the bytes it leaves over and the two ways it fails.
 */
#include "bbs/rlogin/rlogin_handshake.h"

#include <gtest/gtest.h>

namespace {

using State = RloginHandshake::State;

TEST(RloginHandshake, TakesTheFourStringsInAnyPiecesAndKeepsWhatFollows) {
  // The length is given because the text holds NULs; without it the string would end at the first
  // one.
  const std::string wire = std::string("\0bbsuser\0Rico Suave\0ansi-bbs/38400\0", 35) + "v";
  // With piece 1 the "v" comes in a call of its own after Done; with 3 or 36 it shares the call
  // that holds the fourth NUL.
  for (size_t piece : {size_t{1}, size_t{3}, wire.size()}) {
    RloginHandshake handshake;
    State state = State::Reading;
    for (size_t at = 0; at < wire.size(); at += piece) {
      state = handshake.take(std::string_view(wire).substr(at, piece));
    }
    ASSERT_EQ(state, State::Done) << piece;
    EXPECT_EQ(handshake.hello().clientUser, "bbsuser");
    EXPECT_EQ(handshake.hello().serverUser, "Rico Suave");
    EXPECT_EQ(handshake.hello().terminal, "ansi-bbs");
    EXPECT_EQ(handshake.hello().speed, "38400");
    EXPECT_EQ(handshake.rest(), "v") << piece;
  }
}

TEST(RloginHandshake, EmptyUsersAndATerminalWithoutSpeedAreTaken) {
  RloginHandshake handshake;
  ASSERT_EQ(handshake.take(std::string("\0\0\0vt100\0", 10)), State::Done);
  EXPECT_EQ(handshake.hello().clientUser, "");
  EXPECT_EQ(handshake.hello().serverUser, "");
  EXPECT_EQ(handshake.hello().terminal, "vt100");
  EXPECT_EQ(handshake.hello().speed, "");
}

TEST(RloginHandshake, FailsOnAFirstStringThatIsNotEmptyOrOnTooManyBytes) {
  RloginHandshake notEmpty;
  EXPECT_EQ(notEmpty.take(std::string("x\0a\0b\0c\0", 8)), State::Failed);

  RloginHandshake endless;
  std::string wire(1, '\0');
  // One NUL and 1023 letters make 1024 bytes, so the next byte is one too many.
  wire += std::string(RLOGIN_HANDSHAKE_LIMIT - 1, 'a');
  EXPECT_EQ(endless.take(wire), State::Reading);  // exactly the limit still reads on
  EXPECT_EQ(endless.take("a"), State::Failed);
  EXPECT_EQ(endless.take(std::string("\0\0\0", 3)), State::Failed);  // and stays failed
}

}  // namespace
