// End to end: each caller's character set as the server finds it, and names
// through the login in the one form, with callers of our own that answer
// the probe as a terminal would.
#include <gtest/gtest.h>

#include <cstring>

#include "bbs/login/login.h"
#include "bbs/testing/server_fixture.h"

namespace {

using std::chrono::milliseconds;

// The UTF-8 form of the four blocks that a code page 437 caller gets as the single bytes B0 B1 B2
// DB; here each one takes three bytes.
const std::string kUtf8Blocks = "\u2591\u2592\u2593\u2588";

// Each test starts the server itself through startServer, so that it can write player records and
// passwords first and choose how the character set is found.
class LoginCharsetTest : public ServerFixture {
 protected:
  // A charset given here is forced on every caller, and the log then says "(forced)". With nullopt
  // the probe decides, then the terminal type, and the fallback counts only when neither tells.
  void startServer(std::optional<Charset> charset, Charset fallback = Charset::Cp437) {
    ServerConfig config = serverConfig();
    config.charset = charset;
    config.charsetFallback = fallback;
    config.charsetProbeTime = milliseconds(300);  // the tests that let it run out wait this
    start(config);
  }

  // Reads the name straight from PLAYER.DAT: a length byte, then that many characters in code page
  // 437. Records count from 0, and a file that ends before the whole record gives an empty string.
  std::string storedName(size_t record) {
    std::string file = playerFile();
    if (file.size() < (record + 1) * PLAYER_RECORD_SIZE) return "";
    const char* name = file.data() + record * PLAYER_RECORD_SIZE + PLAYER_NAME;
    // Without the cast a length byte above 127 could be negative as a char and turn into a huge
    // size.
    return std::string(name + 1, static_cast<uint8_t>(name[0]));
  }

  // Writes the name over that of a ready-made record "x", past the login and its limit of 20
  // characters for new names. The name must fit the record's name field.
  void appendRecordNamed(const std::string& name) {
    PlayerRecord record = newPlayerRecord("x");
    record.bytes[PLAYER_NAME] = static_cast<uint8_t>(name.size());
    std::memcpy(record.bytes + PLAYER_NAME + 1, name.data(), name.size());
    writeFile(dir() / "QVURN" / "PLAYER.DAT",
              playerFile() + std::string(reinterpret_cast<const char*>(record.bytes),
                                         PLAYER_RECORD_SIZE));
  }
};

// The shop's first screen, from the name prompt on.
std::string shopScreen(TelnetTestClient& caller, const std::string& name) {
  // Name and password go in one write, so this also relies on the login keeping the password until
  // its prompt is shown.
  caller.send(name + "\r\n" + kPassword + "\r\n");
  caller.expect("Your choice: ");
  caller.send("v");
  return caller.expect("What will it be");
}

// The fallback is UTF-8, the opposite of what is expected, so only the probe can bring about code
// page 437. The probe asks for the cursor's position before and after the two bytes C3 A9: two
// columns mean one character for each byte, one column means UTF-8.
TEST_F(LoginCharsetTest, ACodePage437TerminalIsFoundByTheProbeAndGetsSingleBlockBytes) {
  givePassword(kRico);
  startServer(std::nullopt, Charset::Utf8);
  TelnetTestClient caller(port);
  caller.answerProbe(2);
  std::string greeting = caller.expect("Your name: ");
  // (The carriage return goes as CR NUL: binary mode is not agreed yet.)
  EXPECT_EQ(greeting.rfind("\x1B[6n\xC3\xA9\x1B[6n\r", 0), 0u)
      << TelnetTestClient::printable(greeting);
  EXPECT_NE(greeting.find("Characters: code page 437 \xB0\xB1\xB2\xDB"), std::string::npos);
  EXPECT_TRUE(logShows("channel 0: charset cp437 (probe)"));
  std::string shop = shopScreen(caller, kRico);
  size_t blockBytes = 0;
  // The loop variable is unsigned because a signed char would never reach 0xB0. The range B0 to DF
  // holds code page 437's shades, lines and blocks.
  for (unsigned char c : shop) blockBytes += c >= 0xB0 && c <= 0xDF;
  EXPECT_GT(blockBytes, 10u);
  EXPECT_EQ(shop.find("\xE2\x96"), std::string::npos);  // no UTF-8 block or shade
  EXPECT_EQ(shop.find("\xE2\x94"), std::string::npos);  // nor line
  EXPECT_EQ(shop.find("[3;"), std::string::npos);       // the answers were not echoed
}

TEST_F(LoginCharsetTest, AUtf8TerminalIsFoundByTheProbeAndJoseTypedEitherWayIsOnePlayer) {
  startServer(std::nullopt);
  // Records count from 0, so the number of records now is the index that the new player will get:
  // with 5 in the file, the new one is record 5.
  const size_t newRecord = playerFile().size() / PLAYER_RECORD_SIZE;
  {
    TelnetTestClient caller(port);
    caller.answerProbe(1);
    EXPECT_NE(caller.expect("Your name: ").find("Characters: UTF-8 " + kUtf8Blocks),
              std::string::npos);
    EXPECT_TRUE(logShows("channel 0: charset utf8 (probe)"));
    caller.send("Jos\xC3\xA9\r\n");
    caller.expect("Choose a password: ");
    caller.send(std::string(kPassword) + "\r\n" + kPassword + "\r\n");
    caller.expect("Hello, Jos\xC3\xA9!");
    caller.send("v");
    EXPECT_NE(caller.expect("What will it be").find("\u2584\u2584"), std::string::npos);
  }
  // The two bytes C3 A9 that the caller typed are stored as the one byte 82, so the name is four
  // bytes long.
  EXPECT_EQ(storedName(newRecord), "Jos\x82");
  // The first caller hung up at the end of its block. Until the server has freed the channel, the
  // same name could be refused as still on another channel.
  ASSERT_TRUE(logShows("channel 0: free"));
  TelnetTestClient again(port);
  again.answerProbe(2);
  again.expect("Your name: ");
  EXPECT_TRUE(logShows("charset cp437 (probe)"));
  again.send("jos\x82\r\n");
  again.expect("Password: ");  // no new name: the same player
  again.send(std::string(kPassword) + "\r\n");
  again.expect("Hello, Jos\x82!");
  EXPECT_EQ(playerFile().size(), (newRecord + 1) * PLAYER_RECORD_SIZE);
}

// Nobody answers the probe here. In the first two cases the fallback is the opposite of what the
// terminal type says, so a right result cannot come from it.
TEST_F(LoginCharsetTest, WithoutAnAnswerTheTerminalTypeDecidesElseTheFallback) {
  struct Case {
    std::string terminalType;
    Charset fallback;
    std::string logged;
  };
  const Case cases[] = {
      {"XTERM-256COLOR", Charset::Cp437, "charset utf8 (terminal type)"},
      {"ANSI", Charset::Utf8, "charset cp437 (terminal type)"},
      {"", Charset::Utf8, "charset utf8 (fallback)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminalType);
    startServer(std::nullopt, c.fallback);
    // The server is already running: the login sees this password because it reads the users file
    // again when it changes.
    givePassword(kRico);
    TelnetTestClient caller(port);
    if (!c.terminalType.empty()) caller.nameTerminal(c.terminalType);
    // Typed before the greeting, while the probe waits: kept for the prompt.
    caller.send(std::string(kRico) + "\r\n");
    std::string got = caller.expect("Password: ");
    EXPECT_NE(got.find("Your name: Rico Suave\r\n"), std::string::npos)
        << TelnetTestClient::printable(got);
    EXPECT_TRUE(logShows("channel 0: " + c.logged));
    stopServer();
  }
}

TEST_F(LoginCharsetTest, AStarAloneSwitchesTheSetAndGreetsAgain) {
  givePassword(kRico);
  startServer(Charset::Cp437);
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  EXPECT_TRUE(logShows("channel 0: charset cp437 (forced)"));
  caller.send("*\r\n");
  std::string again = caller.expect("Your name: ");
  EXPECT_NE(again.find("Welcome to the GUNMO BBS"), std::string::npos);
  EXPECT_NE(again.find("Characters: UTF-8 " + kUtf8Blocks + "\r\nIf those are not four blocks, "
                       "type * as your name for code page 437."),
            std::string::npos)
      << TelnetTestClient::printable(again);
  EXPECT_TRUE(logShows("channel 0: charset utf8 (switched)"));
  // The switch lasts beyond the greeting: the game's own screens come in UTF-8 too.
  EXPECT_NE(shopScreen(caller, kRico).find("\u2584\u2584"), std::string::npos);
}

TEST_F(LoginCharsetTest, ANameThatCodePage437CannotHoldIsRefusedAndTheTypeAheadThrownAway) {
  givePassword(kRico);
  startServer(Charset::Utf8);
  const std::string oldFile = playerFile();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  // C5 81 is a letter that code page 437 lacks. The second line stands for a password typed ahead;
  // were it kept, it would be taken as a name and echoed in the clear.
  caller.send("\xC5\x81ukasz\r\nmi secreto\r\n");
  std::string refused = caller.expect("Your name: ");
  EXPECT_NE(refused.find("Your name has a character that the game cannot store"),
            std::string::npos)
      << TelnetTestClient::printable(refused);
  // The name typed next is the first thing echoed after the refusal.
  caller.send(std::string(kRico) + "\r\n");
  EXPECT_EQ(caller.expect("Password: "), "Rico Suave\r\nPassword: ");
  EXPECT_EQ(caller.data().find("mi secreto"), std::string::npos);
  EXPECT_EQ(playerFile(), oldFile);
}

TEST_F(LoginCharsetTest, EveryRefusalAtTheNamePromptThrowsTheTypeAheadAway) {
  givePassword(kRico);
  startServer(Charset::Cp437);
  // This caller stays connected to the end of the test, which keeps Rico on a channel for the
  // first refusal.
  TelnetTestClient first(port);
  first.expect("Your name: ");
  first.send(std::string(kRico) + "\r\n" + kPassword + "\r\n");
  first.expect("Your choice: ");
  const std::string refusals[] = {
      "Rico Suave",                // on another channel
      std::string(21, 'a'),        // too long for a new name
      std::string(80, 'b'),        // too long for any
      "NeW",                       // kept for new callers
  };
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  for (const std::string& name : refusals) {
    caller.send(name + "\r\nmi secreto\r\n");
    caller.expect("Your name: ");
    caller.send("\r\n");  // an empty line asks again: the marker of what came next
    // The match is exact: the echo of Enter, an empty line and the prompt. A surviving "mi
    // secreto" would show up before them.
    EXPECT_EQ(caller.expect("Your name: "), "\r\n\r\nYour name: ") << name;
  }
  EXPECT_EQ(caller.data().find("mi secreto"), std::string::npos)
      << TelnetTestClient::printable(caller.data());
  EXPECT_NE(caller.data().find("kept for new callers"), std::string::npos);
  EXPECT_NE(caller.data().find("at most 20 characters"), std::string::npos);
}

TEST_F(LoginCharsetTest, APasswordIsHashedFromWhatAUtf8CallerTypedNotFromItsQuestionMarks) {
  startServer(Charset::Utf8);
  const std::string chinese = "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97";  // 漢字漢字
  {
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    caller.send("Mei\r\n");
    caller.expect("Choose a password: ");
    caller.send(chinese + "\r\n" + chinese + "\r\n");
    caller.expect("Your choice: ");
  }
  ASSERT_TRUE(logShows("channel 0: free"));
  // Each of these is "????" on the host's line; none is the password.
  const std::string lookAlikes[] = {"????", "\xD0\x96\xD0\x96\xD0\x96\xD0\x96",
                                    "\xE6\xB1\x89\xE5\xAD\x97\xE6\xB1\x89\xE5\xAD\x97"};
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send("Mei\r\n");
  // Three wrong tries are exactly WRONG_PASSWORD_LIMIT. The last shares its second and fourth
  // characters with the real password.
  for (const std::string& wrong : lookAlikes) {
    caller.expect("Password: ");
    caller.send(wrong + "\r\n");
    // The third try is answered with the goodbye awaited below, so the last element, known by its
    // address, is left out here.
    if (&wrong != &lookAlikes[2]) caller.expect("Wrong password.");
  }
  caller.expect("That was the third: goodbye.");
  TelnetTestClient owner(port);
  owner.expect("Your name: ");
  owner.send("Mei\r\n" + chinese + "\r\n");
  owner.expect("Hello, Mei!");
}

TEST_F(LoginCharsetTest, ALongerNameOfAPlayerAlreadyInTheGameStillLogsIn) {
  const std::string longName = "El Gran Comandante de la Calle Ocho y Todas las Playas";
  ASSERT_GT(longName.size(), 20u);
  // At 54 characters the name is too long for a new player, so the record has to be put in the
  // file directly.
  appendRecordNamed(longName);
  givePassword(longName);
  startServer(Charset::Cp437);
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  caller.send(longName + "\r\n" + kPassword + "\r\n");
  caller.expect("Hello, " + longName + "!");
}

}  // namespace
