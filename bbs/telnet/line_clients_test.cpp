// Whole visits through clients that send a line at a time, programs we did
// not write: Debian's telnet switched to "mode line" (driven by expect,
// bbs/testdata/telnet_line_visit.exp) and tintin++, a MUD client, inside
// tmux. Each logs a new player in, buys the cigar, sells it and leaves,
// every key with its Enter; no key shows twice, the password never shows,
// and the record holds the sale.
#include <gtest/gtest.h>

#include <cstring>

#include "bbs/players/player_file.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"
#include "bbs/testing/tmux_screen.h"
#include "gamelink/player.h"
#include "shop/catalogue.h"

namespace {

// The tests search the screen for its first word, clave, so changing this constant alone would
// leave their never-shown check passing for nothing.
constexpr const char* kPassword = "clave muy secreta";

// The screen without its escape sequences (colours).
std::string withoutEscapes(const std::string& screen) {
  // Drops each ESC [ sequence up to its final byte, one from @ to ~; any other ESC is dropped
  // alone and the text after it stays.
  std::string plain;
  for (size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] != '\x1B') {
      plain += screen[i];
      continue;
    }
    if (i + 1 < screen.size() && screen[i + 1] == '[') {
      // The inner loop stops on the final byte and the outer ++i steps over it: in ESC [31mHi it
      // stops on m, and H is read next.
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
    }
  }
  return plain;
}

// What lies between the first `from` and the next `to` after it.
std::string between(const std::string& in, const std::string& from, const std::string& to) {
  // A missing marker gives back a text that names it, so the caller's comparison fails with the
  // reason in its message.
  size_t start = in.find(from);
  if (start == std::string::npos) return "<no \"" + from + "\">";
  start += from.size();
  size_t end = in.find(to, start);
  if (end == std::string::npos) return "<no \"" + to + "\">";
  return in.substr(start, end - start);
}

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \r\n");
  if (first == std::string::npos) return "";
  // A character to keep was found above, so this search from the end finds one too: for " 1\r\n"
  // both give 1, and the length is 1 - 1 + 1 = 1.
  return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

class LineClientTest : public InitDirTest {
 protected:
  // The new player's record, the last of the file: bought and sold the cigar.
  void expectCigarBoughtAndSold(const std::string& before, const std::string& name) {
    const std::string after = readFile(dir() / "QVURN" / "PLAYER.DAT");
    // Exactly one record may have been added. A mismatch returns from this helper, which keeps the
    // copy below inside the bytes read.
    ASSERT_EQ(after.size(), before.size() + PLAYER_RECORD_SIZE);
    PlayerRecord record{};
    std::memcpy(record.bytes, after.data() + before.size(), PLAYER_RECORD_SIZE);
    // The name is stored as a length byte followed by its characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes + PLAYER_NAME + 1),
                          record.bytes[PLAYER_NAME]),
              name);
    // The shop charges its own list's price but pays back half of the base catalogue's.
    EXPECT_EQ(playerGold(record),
              NEW_PLAYER_GOLD - shopCatalogue[1].price + baseCatalogue[1].price / 2);
    EXPECT_EQ(playerWeaponNumber(record), 0);
  }
};

TEST_F(LineClientTest, DebiansTelnetInModeLine) {
  std::optional<std::filesystem::path> telnet = findOnPath("telnet");
  std::optional<std::filesystem::path> expect = findOnPath("expect");
  if (!telnet || !expect) {
    GTEST_SKIP() << "telnet or expect is not installed (apt-get install -y telnet expect)";
  }
  // Read before the server starts, so that the new record is whatever follows these bytes.
  const std::string before = readFile(dir() / "QVURN" / "PLAYER.DAT");
  ServeProcess server(testServe(dir(), {"--channels", "2"}));
  ASSERT_NE(server.port(), 0) << server.log();

  TempDir capture;
  std::filesystem::path screenFile = capture.path() / "screen";
  ChildProcess client(spawnProgram({expect->string(), "-f",
                                    std::string(GUNMO_BBS_TESTDATA) + "/telnet_line_visit.exp",
                                    std::to_string(server.port()), "Lina", kPassword,
                                    screenFile.string()},
                                   -1, -1));
  // The client must finish first: stopping the server earlier would cut the visit short. The log
  // and the player file are checked once both have ended.
  EXPECT_TRUE(exitedWith(client.wait(), 0));
  EXPECT_TRUE(exitedWith(server.stop(), 0)) << server.log();
  std::string screen = withoutEscapes(readFile(screenFile));

  EXPECT_EQ(screen.find("clave"), std::string::npos) << screen;
  // Each line shows once, as the client echoed it; the BBS echoed nothing.
  EXPECT_EQ(trimmed(between(screen, "mode line", "Lina is a new name")), "Lina") << screen;
  EXPECT_EQ(trimmed(between(screen, "Which number, amigo?", "The Cigar!")), "1") << screen;
  // Only the first line after the prompt is the typed answer; more of the shop's text may come
  // before Done!.
  std::string sold = between(screen, "You sell it to Ramon? (y/N)", "Done!");
  EXPECT_EQ(trimmed(sold.substr(0, sold.find('\n'))), "y") << screen;
  // The words in brackets are those TelnetLink::negotiation() builds from the client's answers,
  // refusals of both offers and its own WILL LINEMODE.
  EXPECT_NE(server.log().find(
                "a line at a time (negotiated: DONT ECHO, DONT SGA, WILL LINEMODE)"),
            std::string::npos)
      << server.log();
  expectCigarBoughtAndSold(before, "Lina");
}

TEST_F(LineClientTest, TintinInTmux) {
  std::optional<std::filesystem::path> tmux = findOnPath("tmux");
  std::optional<std::filesystem::path> tintin = findOnPath("tt++");
  // The games directory is often left out of PATH, so it is tried as well.
  if (!tintin && std::filesystem::exists("/usr/games/tt++")) tintin = "/usr/games/tt++";
  if (!tmux || !tintin) {
    GTEST_SKIP() << "tmux or tintin++ is not installed (apt-get install -y tmux tintin++)";
  }
  const std::string before = readFile(dir() / "QVURN" / "PLAYER.DAT");
  ServeProcess server(testServe(dir(), {"--channels", "2"}));
  ASSERT_NE(server.port(), 0) << server.log();

  TempDir home;
  std::filesystem::path script = home.path() / "bbs.tin";
  writeFile(script, "#session bbs 127.0.0.1 " + std::to_string(server.port()) + "\n");
  // HOME is the temporary directory, which keeps the settings of whoever runs the test out of the
  // client.
  TmuxScreen tt(*tmux, home.path() / "tmux.sock",
                "env HOME=" + home.path().string() + " " + tintin->string() + " -G " +
                    script.string());
  ASSERT_TRUE(tt.started());

  struct Step {
    std::string awaited;
    std::string typed;
  };
  const Step steps[] = {
      {"Your name: ", "Tino"},           {"Choose a password: ", kPassword},
      {"The same password again: ", kPassword},
      {"Your choice: ", "v"},            {"What will it be", "b"},
      {"Which number, amigo?", "1"},     {"You buy it?", "y"},
      {"Excelente!", ""},                {"What will it be", "s"},
      {"You sell it to Ramon?", "y"},    {"Done!", ""},
      {"What will it be", "q"},          {"Your choice: ", "q"},
      {"Goodbye!", ""},
  };
  for (const Step& step : steps) {
    // A text that never appears ends the visit without a failure of its own: the checks below
    // judge the screen and the record it left.
    if (!tt.await(step.awaited)) break;
    if (!step.typed.empty()) tt.typeLine(step.typed);
  }
  std::string screen = tt.screen();
  EXPECT_TRUE(exitedWith(server.stop(), 0)) << server.log();

  EXPECT_EQ(screen.find("clave"), std::string::npos) << screen;
  EXPECT_EQ(trimmed(between(screen, "Your name: ", "Tino is a new name")), "Tino") << screen;
  EXPECT_EQ(trimmed(between(screen, "Which number, amigo?", "The Cigar!")), "1") << screen;
  // This client is known by the terminal type it reports, not by its answers to the offers.
  EXPECT_NE(server.log().find("a line at a time (terminal type TINTIN++)"), std::string::npos)
      << server.log();
  expectCigarBoughtAndSold(before, "Tino");
}

}  // namespace
