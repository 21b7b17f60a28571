// gunmo-bbs local on a pseudo-terminal: a whole visit at the console, the
// character set, and the terminal's settings put back on every way out.
#include "bbs/tools/local.h"

#include <gtest/gtest.h>

#include "bbs/testing/process_test_support.h"
#include "bbs/terminal/raw_terminal.h"
#include "bbs/server/server.h"
#include "bbs/testing/test_support.h"
#include "bbs/login/users.h"
#include "gamelink/player.h"
#include "shop/catalogue.h"

namespace {

constexpr const char* kPassword = "la consola del sysop";

class LocalTest : public InitDirTest {
 protected:
  using InitDirTest::givePassword;
  // The sysop's own password at the console.
  void givePassword(const std::string& name) { givePassword(name, kPassword); }

  // Starts local on a terminal of its own; false when it could not start.
  bool start(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {GUNMO_BBS_PROGRAM, "local", "--dir", dir().string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    program = std::make_unique<PtyProgram>(arguments);
    if (!program->started()) return false;
    before = program->settings();
    return true;
  }

  // At the name prompt the terminal is raw; the program's Ctrl-C still works.
  void expectRawAtTheNamePrompt() {
    program->expect("Your name: ");
    termios raw = program->settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u);
    EXPECT_FALSE(sameSettings(raw, before));
  }

  void logIn(const std::string& typedName) {
    expectRawAtTheNamePrompt();
    program->type(typedName + "\r");
    program->expect("Password: ");
    program->type(std::string(kPassword) + "\r");
    program->expect("Your choice: ");
  }

  // From the game's menu into the shop, and weapon 1 bought.
  void buyWeaponOne() {
    program->type("v");
    program->expect("What will it be");
    program->type("b");
    program->expect("Which number, amigo?");
    program->type("1\r");
    program->expect("You buy it?");
    program->type("y");
    program->expect("Excelente!");
  }

  void expectRestored() { EXPECT_TRUE(sameSettings(program->settings(), before)); }

  std::unique_ptr<PtyProgram> program;
  termios before{};
};

// Every line feed on the screen came with its carriage return.
bool onlyCrLf(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return true;
}

TEST_F(LocalTest, WholeVisitAtTheConsoleThenTheTerminalIsAsItWas) {
  givePassword("Rico Suave");
  ASSERT_TRUE(start());
  logIn("Rico Suave");
  buyWeaponOne();
  program->expect("What will it be");
  program->type("q");
  program->expect("Back from the Cuban Gunmonger.");
  program->expect("Your choice: ");
  program->type("q");
  program->expect("Thank you for calling. Goodbye!");

  EXPECT_TRUE(exitedWith(program->child().wait(), 0));
  expectRestored();
  program->drain();
  // The shop's blocks as code page 437 bytes; no password on the screen.
  EXPECT_NE(program->screen().find('\xDB'), std::string::npos);
  EXPECT_EQ(program->screen().find(kPassword), std::string::npos);
  // The log, kept off the screen during the call, comes after it.
  size_t goodbye = program->screen().find("Goodbye!");
  EXPECT_NE(program->screen().find("channel 0: Rico Suave logged off", goodbye),
            std::string::npos)
      << program->screen();
  EXPECT_TRUE(onlyCrLf(program->screen().substr(0, goodbye)));

  PlayerRecord rico = record(0);
  EXPECT_EQ(playerGold(rico), 300 - shopCatalogue[1].price);
  EXPECT_EQ(playerWeaponNumber(rico), 1);
}

TEST_F(LocalTest, Utf8ConsoleTypesAndReadsCodePage437AsUtf8) {
  givePassword("Jos\x82");
  ASSERT_TRUE(start({"--charset", "utf8"}));
  // The name typed in UTF-8 is the game's name in code page 437.
  logIn("Jos\xC3\xA9");
  program->type("v");
  std::string intro = program->expect("What will it be");
  EXPECT_NE(intro.find("\u2584\u2584\u2584"), std::string::npos);  // the frame's 0xDC
  EXPECT_EQ(intro.find('\xDC'), std::string::npos);
  program->type("q");
  program->expect("Your choice: ");
  program->type("q");
  program->expect("Goodbye!");
  EXPECT_TRUE(exitedWith(program->child().wait(), 0));
  expectRestored();
  // Echoed as it was typed.
  EXPECT_NE(program->screen().find("Jos\xC3\xA9"), std::string::npos);

  PlayerRecord jose = record(SAMPLE_PLAYER_COUNT);
  EXPECT_EQ(jose.bytes[PLAYER_NAME], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&jose.bytes[PLAYER_NAME + 1]), 4),
            "Jos\x82");
}

TEST_F(LocalTest, CtrlCEndsTheCallCleanlyAndRestoresTheTerminal) {
  ASSERT_TRUE(start());
  expectRawAtTheNamePrompt();
  program->type("\x03");
  program->expect("The BBS is going down now. Goodbye!");
  EXPECT_TRUE(exitedWith(program->child().wait(), 0));
  expectRestored();
  program->drain();
  EXPECT_NE(program->screen().find("going down: SIGINT"), std::string::npos);
  EXPECT_NE(program->screen().find("module GUNMO shut down"), std::string::npos);
}

TEST_F(LocalTest, SigintInTheShopWritesNothingBackAndRestoresTheTerminal) {
  givePassword("Rico Suave");
  const std::string file = readFile(dir() / "QVURN" / "PLAYER.DAT");
  ASSERT_TRUE(start());
  logIn("Rico Suave");
  buyWeaponOne();
  program->child().signal(SIGINT);
  EXPECT_TRUE(exitedWith(program->child().wait(), 0));
  expectRestored();
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), file);
}

// The console is a caller like the others for the sysop's commands.
TEST_F(LocalTest, WhoSeesTheConsoleAndStopEndsItsCall) {
  givePassword("Ana");
  ASSERT_TRUE(start());
  logIn("Ana");
  ProgramRun who = runProgram({"who", "--dir", dir().string(), "--json"});
  ASSERT_EQ(who.exitStatus, 0) << who.err;
  std::vector<nlohmann::json> callers = parseJsonLines(who.out);
  ASSERT_EQ(callers.size(), 1u) << who.out;
  EXPECT_EQ(callers[0].at("kind"), "local");
  EXPECT_EQ(callers[0].at("name"), "Ana");
  EXPECT_EQ(callers[0].at("where"), "game");
  ProgramRun stop = runProgram({"stop", "--dir", dir().string()});
  EXPECT_EQ(stop.exitStatus, 0) << stop.err;
  program->expect("The BBS is going down now. Goodbye!");
  EXPECT_TRUE(exitedWith(program->child().wait(), 0));
  expectRestored();
}

TEST_F(LocalTest, SigtermEndsTheCallCleanly) {
  ASSERT_TRUE(start());
  expectRawAtTheNamePrompt();
  program->child().signal(SIGTERM);
  EXPECT_TRUE(exitedWith(program->child().wait(), 0));
  expectRestored();
}

// Signals that the server does not handle: the terminal is restored, and
// the program dies of the signal as it would have.
TEST_F(LocalTest, HangupAndQuitRestoreTheTerminalBeforeDying) {
  for (int number : {SIGHUP, SIGQUIT}) {
    ASSERT_TRUE(start());
    expectRawAtTheNamePrompt();
    program->child().signal(number);
    std::optional<int> status = program->child().wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status)) << number;
    if (WIFSIGNALED(*status)) {
      EXPECT_EQ(WTERMSIG(*status), number);
    }
    expectRestored();
  }
}

TEST_F(LocalTest, ErrorBeforeTheCallLeavesTheTerminalAlone) {
  program = std::make_unique<PtyProgram>(
      std::vector<std::string>{GUNMO_BBS_PROGRAM, "local", "--dir", (dir() / "none").string()});
  ASSERT_TRUE(program->started());
  before = program->settings();
  program->expect("no BBS directory");
  EXPECT_TRUE(exitedWith(program->child().wait(), 2));
  expectRestored();
}

TEST_F(LocalTest, RefusedWhileAServerHoldsTheDirectory) {
  ServerConfig config;
  config.directory = dir();
  config.port = 0;
  config.stopOnSignals = false;
  config.log = [](std::string_view) {};
  Server serving(config);
  ASSERT_TRUE(start());
  program->expect("is in use by another gunmo-bbs");
  EXPECT_TRUE(exitedWith(program->child().wait(), 1));
  expectRestored();
}

TEST_F(LocalTest, RefusesWithoutATerminal) {
  ProgramRun run = runProgram({"local", "--dir", dir().string()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "gunmo-bbs local: standard input is not a terminal (run it in one)\n");
}

TEST(RawSettings, KeysComeAsTypedAndCtrlCStillSignals) {
  termios cooked{};
  cooked.c_iflag = ICRNL | IXON | BRKINT | ISTRIP;
  cooked.c_oflag = OPOST | ONLCR;
  cooked.c_cflag = CS7 | PARENB | CREAD;
  cooked.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  cooked.c_cc[VSUSP] = 26;
  cooked.c_cc[VINTR] = 3;
  termios raw = rawSettings(cooked);
  EXPECT_EQ(raw.c_iflag, 0u);
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(ONLCR));  // inert without OPOST
  EXPECT_EQ(raw.c_cflag, static_cast<tcflag_t>(CS8 | CREAD));
  EXPECT_EQ(raw.c_lflag, static_cast<tcflag_t>(ECHOE | ISIG));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  EXPECT_EQ(raw.c_cc[VSUSP], _POSIX_VDISABLE);
  EXPECT_EQ(raw.c_cc[VINTR], 3);
}

}  // namespace
