/*
 * Drives a TelnetLink with hand-built telnet byte strings and checks three results: the characters
 * received() returns, the bytes that reach the wire sink, and the negotiation state. The fixture's
 * sink gathers output in wire and counts calls in writes; both build up, so a test clears them
 * before the step it measures. Tests that need a clean parser make their own link, because
 * answers, a pending carriage return and a failure all last from one read to the next. Expected
 * output comes from literals or from telnetBytes(), a slow byte-by-byte model of the output rules.
 */
#include "bbs/telnet/telnet_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

constexpr char IAC = '\xFF', WILL = '\xFB', WONT = '\xFC', DO = '\xFD', DONT = '\xFE';
constexpr char SB = '\xFA', SE = '\xF0';
constexpr char BINARY = '\x00', ECHO = '\x01', SGA = '\x03', TTYPE = '\x18';

// The braces build the string from characters, not from a C string, so a zero option such as
// BINARY is kept. The result is three bytes long, which the fixed counts 3, 6 and 9 below rely on.
std::string command(char verb, char option) { return std::string{IAC, verb, option}; }

class TelnetLinkTest : public ::testing::Test {
 protected:
  // The link is built before wire and writes and destroyed after them, so its constructor and
  // destructor must not call this sink.
  TelnetLink link{[this](std::string_view bytes) {
    wire += bytes;
    ++writes;
  }};
  std::string wire;
  int writes = 0;
  // As the connection sends: the terminal's bytes, then onto the wire.
  void send(std::string_view text) { sendThrough(link, text); }
  // Takes the link as a parameter so that tests with a link of their own send in the same two
  // steps.
  static void sendThrough(TelnetLink& to, std::string_view text) {
    std::string terminal;
    to.terminalBytes(text, terminal);
    to.transmit(terminal);
  }
};

// What the wire must hold, a byte at a time: LF as CR LF, a lone CR
// followed by NUL outside binary mode, IAC doubled.
std::string telnetBytes(const std::vector<std::string>& sends, bool binary) {
  std::string out;
  // Declared outside both loops: a carriage return that ends one send is settled by the first byte
  // of the next. With {"a\r", "b"} outside binary mode the result is a, CR, NUL, b.
  bool afterCarriageReturn = false;
  for (const std::string& text : sends) {
    for (char c : text) {
      if (c == '\n') {
        // A line feed after the text's own carriage return completes that pair, so "\r\n" stays
        // two bytes and does not become CR CR LF.
        if (!afterCarriageReturn) out += '\r';
      } else if (afterCarriageReturn && !binary) {
        out += '\0';
      }
      out += c;
      if (c == IAC) out += IAC;
      // Follows the text's characters, not the bytes added here. After "\n" it is false, so "\n\n"
      // becomes CR LF CR LF.
      afterCarriageReturn = c == '\r';
    }
  }
  return out;
}

TEST_F(TelnetLinkTest, OffersEchoGoAheadSuppressionAndBinaryBothWaysAndAsksTheTerminalType) {
  link.start();
  // The comparison is exact, so the order of the offers counts as well as their number.
  EXPECT_EQ(wire, command(WILL, ECHO) + command(WILL, SGA) + command(WILL, BINARY) +
                      command(DO, BINARY) + command(DO, TTYPE));
  wire.clear();
  link.received((command(DO, BINARY) + command(WILL, BINARY) + command(DO, ECHO)).data(), 9);
  EXPECT_TRUE(link.binaryToCaller());
  EXPECT_TRUE(link.binaryFromCaller());
  EXPECT_EQ(wire, "");  // answers to our own offers need no reply
}

TEST_F(TelnetLinkTest, RefusesWhatItDoesNotOffer) {
  // start() was not called, so these are the client's own requests and not answers to offers. Each
  // gets the refusing verb of its direction: DO is met by WONT, WILL by DONT.
  link.received((command(DO, TTYPE) + command(WILL, ECHO)).data(), 6);  // to send its type; echo
  EXPECT_EQ(wire, command(WONT, TTYPE) + command(DONT, ECHO));
}

TEST_F(TelnetLinkTest, LearnsTheFirstTerminalTypeNamedOnceAskedAndCutsItShort) {
  link.start();
  wire.clear();
  std::string bytes = command(WILL, TTYPE);
  link.received(bytes.data(), bytes.size());
  // In a TERMINAL-TYPE sub-negotiation the byte after the option is 1 to ask for the name and 0 to
  // give it, as the helper below does.
  const std::string send = std::string{IAC, SB, TTYPE, '\x01', IAC, SE};
  EXPECT_EQ(wire, send);
  wire.clear();
  link.received(bytes.data(), bytes.size());  // asked once only
  EXPECT_EQ(wire, "");
  auto is = [](const std::string& name) {
    return std::string{IAC, SB, TTYPE, '\x00'} + name + std::string{IAC, SE};
  };
  // Two names arrive in one read and the first is kept. The trailing "a" shows that neither name
  // leaks into the caller's characters.
  bytes = is("XTERM-256COLOR") + is("VT100") + "a";
  EXPECT_EQ(link.received(bytes.data(), bytes.size()), "a");
  EXPECT_EQ(link.terminalType(), "XTERM-256COLOR");

  TelnetLink other([](std::string_view) {});
  EXPECT_EQ(other.terminalType(), "");
  other.start();
  // The 1000-byte name is stored as its first 64 bytes.
  bytes = command(WILL, TTYPE) + is(std::string(1000, 'x'));
  other.received(bytes.data(), bytes.size());
  EXPECT_EQ(other.terminalType(), std::string(TERMINAL_TYPE_LIMIT, 'x'));
}

TEST_F(TelnetLinkTest, NegotiationTellsWhetherTheClientSendsLines) {
  constexpr char LINEMODE = '\x22';
  struct Case {
    std::vector<std::string> reads;
    NegotiatedSending sending;
    bool callerEchoes;
  };
  // Characters needs both offers agreed, so DO ECHO alone is still Unanswered. One refusal is
  // enough for Lines, but callerEchoes follows the echo answer alone: refusing only SGA gives
  // Lines and false. In the last case the later DO SGA and DO ECHO also cancel the earlier
  // LINEMODE request.
  const Case cases[] = {
      {{}, NegotiatedSending::Unanswered, false},
      {{command(DO, ECHO)}, NegotiatedSending::Unanswered, false},
      {{command(DO, ECHO) + command(DO, SGA)}, NegotiatedSending::Characters, false},
      {{command(DONT, ECHO) + command(DO, SGA)}, NegotiatedSending::Lines, true},
      {{command(DO, ECHO) + command(DONT, SGA)}, NegotiatedSending::Lines, false},
      // Asked for LINEMODE beside agreeing: still lines.
      {{command(DO, ECHO) + command(DO, SGA) + command(WILL, LINEMODE)},
       NegotiatedSending::Lines, false},
      // Debian's telnet: "mode line" mid-call, then "mode character".
      {{command(DO, ECHO) + command(DO, SGA),
        command(DONT, SGA) + command(WILL, LINEMODE) + command(DONT, ECHO)},
       NegotiatedSending::Lines, true},
      {{command(DO, ECHO) + command(DO, SGA),
        command(DONT, SGA) + command(WILL, LINEMODE) + command(DONT, ECHO),
        command(DO, SGA) + command(DO, ECHO)},
       NegotiatedSending::Characters, false},
  };
  for (const Case& c : cases) {
    TelnetLink fresh([](std::string_view) {});
    // The offers go out first, so that the client's DO and DONT are read as answers to them.
    fresh.start();
    for (const std::string& read : c.reads) fresh.received(read.data(), read.size());
    EXPECT_EQ(fresh.negotiatedSending(), c.sending) << c.reads.size();
    EXPECT_EQ(fresh.callerEchoes(), c.callerEchoes) << c.reads.size();
  }
}

TEST_F(TelnetLinkTest, AClientThatEchoesItselfIsOfferedTheEchoForASecretOnly) {
  link.start();
  std::string bytes = command(DONT, ECHO);
  link.received(bytes.data(), bytes.size());
  wire.clear();
  // The echo was refused before, so it is offered again for the length of the secret.
  link.secretTyping(true);
  EXPECT_EQ(wire, command(WILL, ECHO));
  bytes = command(DO, ECHO);
  link.received(bytes.data(), bytes.size());
  EXPECT_FALSE(link.callerEchoes());  // it hides the password
  wire.clear();
  link.secretTyping(false);
  EXPECT_EQ(wire, command(WONT, ECHO));
  // True as soon as the echo is withdrawn, before the client has confirmed it.
  EXPECT_TRUE(link.callerEchoes());
  bytes = command(DONT, ECHO);  // its answer
  link.received(bytes.data(), bytes.size());
  EXPECT_TRUE(link.callerEchoes());
  link.secretTyping(false);
  // The wire was last cleared before the echo was withdrawn, so equality with a single WONT shows
  // that neither the client's answer nor the repeated call sent anything.
  EXPECT_EQ(wire, command(WONT, ECHO));  // nothing more

  // A client that takes the server's echo needs no offer.
  TelnetLink agreeing([this](std::string_view sent) { wire += sent; });
  // This client agreed to the echo, so both secretTyping calls must leave the wire empty.
  agreeing.start();
  bytes = command(DO, ECHO) + command(DO, SGA);
  agreeing.received(bytes.data(), bytes.size());
  wire.clear();
  agreeing.secretTyping(true);
  agreeing.secretTyping(false);
  EXPECT_EQ(wire, "");
}

TEST_F(TelnetLinkTest, LineEndsFromTheCallerBecomeOneCarriageReturn) {
  struct Case {
    std::string in;
    std::string out;
  };
  // In "\r\r\n" the first carriage return stands alone and the second takes the line feed with it,
  // which leaves two. The s suffix keeps a NUL inside the literal, where a plain C string would
  // end.
  const Case cases[] = {
      {"ab\r\n", "ab\r"},
      {"ab\r\0"s, "ab\r"},
      {"ab\rc", "ab\rc"},
      {"ab\n", "ab\r"},            // a raw client's line feed
      {"\r\r\n", "\r\r"},
      {"x\xFF\xFFy"s, "x\xFFy"s},  // a doubled IAC is one 255
      {"\x82\xDB\x7F"s, "\x82\xDB\x7F"s},
  };
  for (const Case& c : cases) {
    // No start() here: the line-end rules hold before any negotiation.
    TelnetLink fresh([](std::string_view) {});
    EXPECT_EQ(fresh.received(c.in.data(), c.in.size()), c.out) << c.in;
  }
}

TEST_F(TelnetLinkTest, CarriageReturnAndLineFeedSplitAcrossReadsAreOne) {
  // The carriage return is handed over at once, not held until the next byte is known. The link
  // remembers it and drops the line feed or NUL that opens the next read.
  EXPECT_EQ(link.received("a\r", 2), "a\r");
  EXPECT_EQ(link.received("\nb", 2), "b");
  EXPECT_EQ(link.received("\r", 1), "\r");
  EXPECT_EQ(link.received("\0c", 2), "c");
}

TEST_F(TelnetLinkTest, CommandsAreTakenOutOfTheData) {
  std::string in = "he"s + IAC + '\xF1' + "l" + IAC + '\xFA' + '\x1F' + "\x00\x50"s + IAC +
                   '\xF0' + "lo";  // NOP, and a window size sub-negotiation
  // The letters on both sides of each command join up in one returned string.
  EXPECT_EQ(link.received(in.data(), in.size()), "hello");
}

TEST_F(TelnetLinkTest, OutputDoublesIacAndSendsLineFeedAsCarriageReturnLineFeed) {
  link.received((command(DO, BINARY)).data(), 3);
  wire.clear();
  // The literal is split after \xFF because the b that follows is a hex digit and would be read as
  // part of the escape.
  send("a\xFF" "b\nc\r\nd\r");
  // In binary mode the carriage return that ended the last send gets no NUL, so "e" follows it
  // directly.
  send("e");
  EXPECT_EQ(wire, "a\xFF\xFF" "b\r\nc\r\nd\re"s);
}

TEST_F(TelnetLinkTest, EachSendIsOneWriteOfItsTextInRunsAsByteByByte) {
  // Each inner list is a series of sends on one link. For {"\r", "\xFF"} outside binary mode the
  // first write is CR alone and the second is NUL and the doubled IAC; in binary mode the NUL is
  // missing.
  const std::vector<std::vector<std::string>> cases = {
      {"\r\xFF", "\xFF\r\n", "\r"},
      {"\r\r\n\n\n", "\r", "x"},
      {std::string(300, 'a') + "\xFF\xFF" + std::string(5, 'b') + "\r" + "\x1b[1;33m\xDB\n"},
      {"\xFF", "\xFF"},
      {"\r", "\xFF"},
  };
  for (bool binary : {false, true}) {
    for (const std::vector<std::string>& sends : cases) {
      TelnetLink fresh{[this](std::string_view bytes) {
        wire += bytes;
        ++writes;
      }};
      if (binary) fresh.received(command(DO, BINARY).data(), 3);
      wire.clear();
      writes = 0;
      for (const std::string& text : sends) sendThrough(fresh, text);
      EXPECT_EQ(wire, telnetBytes(sends, binary)) << (binary ? "binary" : "not binary");
      // One write for each send, however many runs, doubled bytes or line ends the text holds.
      EXPECT_EQ(writes, static_cast<int>(sends.size()));
    }
  }
}

TEST_F(TelnetLinkTest, OutsideBinaryModeALoneCarriageReturnIsFollowedByNul) {
  // The first carriage return gets its NUL when b follows. The last one waits, and the line feed
  // of the next send makes it an ordinary line end.
  send("a\rb\r");
  send("\nc");
  EXPECT_EQ(wire, "a\r\0b\r\nc"s);
}

TEST_F(TelnetLinkTest, CompressionIsNeverOfferedAndACompressedStreamEndsTheLink) {
  constexpr char COMPRESS2 = '\x56', SB = '\xFA', SE = '\xF0';
  link.received(command(DO, COMPRESS2).data(), 3);
  link.received(command(WILL, COMPRESS2).data(), 3);
  EXPECT_EQ(wire, command(WONT, COMPRESS2) + command(DONT, COMPRESS2));

  struct Case {
    std::vector<std::string> reads;  // the marker cut anywhere across reads
    std::string before;              // the characters of the reads before the marker's
  };
  const std::string marker = std::string{IAC, SB, COMPRESS2, IAC, SE};
  // A zlib stream of 4,713 "a"s: what it would inflate to if taken.
  const std::string deflated =
      "\x78\xda\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xac\xeb\x5f\xc2\x12\x9e\x40"
      "\x01\x00\x00\x00\xc0\xc1\x00\x9d\x99\xfa\x24"s;
  // The first case expects nothing although "ab" came before the marker: the read that holds the
  // marker gives no characters at all. When the marker is cut, "ab" has already been returned by
  // the earlier read. The third case has no IAC SE, so the link must fail on the option byte
  // itself.
  const Case cases[] = {
      {{"ab" + marker + deflated}, ""},
      {{"ab"s + IAC, SB + std::string{COMPRESS2, IAC, SE} + deflated}, "ab"},
      {{"ab"s + IAC + SB, COMPRESS2 + deflated}, "ab"},
      {{command(WILL, ECHO) + "x", marker}, "x"},
  };
  for (const Case& c : cases) {
    TelnetLink fresh([](std::string_view) {});
    std::string characters;
    for (const std::string& read : c.reads) characters += fresh.received(read.data(), read.size());
    EXPECT_TRUE(fresh.failed());
    // The default failure text does not name COMPRESS2, so this tells a caught marker from a
    // general protocol fault.
    EXPECT_NE(fresh.failure().find("COMPRESS2"), std::string_view::npos);
    EXPECT_EQ(characters, c.before);
    EXPECT_EQ(fresh.received("more", 4), "");  // nothing after it is taken
  }
  // Not a marker: a data byte 255 and the letter V, or another option's
  // sub-negotiation that holds the byte.
  const std::string lookAlikes[] = {"a"s + IAC + IAC + SB + COMPRESS2,
                                    std::string{IAC, SB, '\x1F', COMPRESS2, IAC, SE} + "z"};
  for (const std::string& in : lookAlikes) {
    TelnetLink fresh([](std::string_view) {});
    fresh.received(in.data(), in.size());
    EXPECT_FALSE(fresh.failed());
  }
}

}  // namespace
