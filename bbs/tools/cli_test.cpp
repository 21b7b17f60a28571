// The program's command line: every subcommand's --help, --version, serve's
// options without a subcommand, and errors in the arguments as one line on
// standard error with exit status 2.
#include <gtest/gtest.h>

#include <algorithm>

// Before bbs/testing/process_test_support.h, whose <termios.h> defines ECHO.
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"
#include "bbs/web/web_assets.h"

namespace {

class CommandLine : public InitDirTest {};

TEST_F(CommandLine, EverySubcommandHasHelp) {
  const std::vector<std::string> subcommands = {"serve",  "local",   "replay", "init",
                                                "passwd", "players", "users"};
  ProgramRun top = runProgram({"--help"});
  EXPECT_EQ(top.exitStatus, 0);
  for (const std::string& subcommand : subcommands) {
    EXPECT_NE(top.out.find(subcommand), std::string::npos) << subcommand;
    ProgramRun run = runProgram({subcommand, "--help"});
    EXPECT_EQ(run.exitStatus, 0) << subcommand;
    EXPECT_NE(run.out.find("Usage:"), std::string::npos) << subcommand;
    EXPECT_NE(run.out.find(subcommand), std::string::npos) << subcommand;
    EXPECT_EQ(run.err, "") << subcommand;
  }
  EXPECT_NE(runProgram({"serve", "--help"}).out.find("--charset"), std::string::npos);
  EXPECT_NE(runProgram({"local", "--help"}).out.find("--charset"), std::string::npos);
  EXPECT_NE(runProgram({"players", "--help"}).out.find("--json"), std::string::npos);
}

TEST_F(CommandLine, ArgumentErrorsAreOneLineAndStatusTwo) {
  const std::string bbs = dir().string();
  const std::string missing = (dir() / "none").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string lineStart;  // what the one line begins with
  };
  const std::vector<Case> cases = {
      {{"bogus"}, "gunmo-bbs: "},
      {{"--frobnicate"}, "gunmo-bbs: "},
      {{"serve", "--dir", bbs, "--channels", "0"}, "gunmo-bbs serve: --channels"},
      {{"serve", "--dir", bbs, "--channels", "257"}, "gunmo-bbs serve: --channels"},
      {{"serve", "--dir", bbs, "--idle-seconds", "soon"}, "gunmo-bbs serve: --idle-seconds"},
      {{"serve", "--dir", bbs, "--charset", "latin1"}, "gunmo-bbs serve: --charset"},
      {{"serve", "--dir", bbs, "--listen", "127.0.0.1"}, "gunmo-bbs serve: --listen"},
      {{"serve", "--dir", bbs, "--web", "127.0.0.1"}, "gunmo-bbs serve: --web takes HOST:PORT"},
      {{"serve", "--dir", bbs, "--web-origin", "bbs.example"}, "gunmo-bbs serve: the --web-* options"},
      {{"serve", "--dir", bbs, "--web", "127.0.0.1:0", "--web-cert", missing},
       "gunmo-bbs serve: --web-cert"},
      {{"serve", "--dir", bbs, "--bbs-name", ""}, "gunmo-bbs serve: --bbs-name"},
      {{"serve", "--dir", bbs, "--bbs-name", "Caf\xC3\xA9"}, "gunmo-bbs serve: --bbs-name"},
      {{"serve", "--dir", bbs, "--bbs-name", "Bell\a"}, "gunmo-bbs serve: --bbs-name"},
      {{"serve", "--dir", missing}, "gunmo-bbs serve: no BBS directory"},
      {{"local", "--dir", bbs, "--charset", "utf-16"}, "gunmo-bbs local: --charset"},
      {{"local", "--dir"}, "gunmo-bbs local: --dir"},
      {{"local", "--dir", bbs, "extra"}, "gunmo-bbs local: "},
      {{"local", "--dir", missing}, "gunmo-bbs local: no BBS directory"},
      {{"players", "--dir", bbs, "stray"}, "gunmo-bbs players: "},
      {{"players", "--dir", bbs, "--csv"}, "gunmo-bbs players: "},
      {{"players", "--dir", missing}, "gunmo-bbs players: no BBS directory"},
      {{"replay"}, "gunmo-bbs replay: "},
      {{"replay", "--dir", bbs, (dir() / "no.script").string()}, "gunmo-bbs replay: "},
      {{"init"}, "gunmo-bbs init: dir is required"},
      {{"init", "a", "b"}, "gunmo-bbs init: "},
      {{"passwd", "--dir", bbs}, "gunmo-bbs passwd: name is required"},
      {{"--dir", missing}, "gunmo-bbs serve: no BBS directory"},
      {{"--channels", "0"}, "gunmo-bbs: --channels"},
      {{"--dir", bbs, "players"}, "gunmo-bbs players: --dir goes after the subcommand"},
      {{"serve", "--version"}, "gunmo-bbs serve: "},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    ProgramRun run = runProgram(c.arguments);
    EXPECT_EQ(run.exitStatus, 2) << shown << run.err;
    EXPECT_EQ(run.err.rfind(c.lineStart, 0), 0u) << shown << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
}

TEST_F(CommandLine, VersionIsTheProjectsAndExitsZero) {
  ProgramRun run = runProgram({"--version"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, std::string("gunmo-bbs ") + GUNMO_VERSION + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_NE(runProgram({"--help"}).out.find("--version"), std::string::npos);
}

// The README's `gunmo-bbs --dir X`: serve's options alone serve.
TEST_F(CommandLine, OptionsWithoutSubcommandServe) {
  ServeOptions exactly;
  exactly.program = GUNMO_BBS_PROGRAM;
  exactly.arguments = {"--dir", dir().string(), "--listen", "127.0.0.1:0", "--channels", "3"};
  exactly.argumentsAsGiven = true;
  ServeProcess server(exactly);
  ASSERT_NE(server.port(), 0) << server.log();
  EXPECT_NE(server.log().find(" 3 channels"), std::string::npos) << server.log();
  // A caller is greeted, which also shows the server has reached its loop
  // (and its signal handling) before it is told to stop.
  {
    TelnetTestClient caller(server.port());
    caller.expect("Your name: ");
  }
  EXPECT_TRUE(exitedWith(server.stop(), 0)) << server.log();
}

// A page on an address browsers will not use alone is warned of before
// anything is served. 192.0.2.10 (a documentation address) is no address
// of this machine, so nothing listens on it: the start fails after the
// warning, which is all this looks at.
TEST_F(CommandLine, WebOnAnAddressNotLoopbackWithoutAnOriginIsWarnedOf) {
  if (!webTerminalBuiltIn()) GTEST_SKIP() << "built without the web terminal (-DGUNMO_WEB=OFF)";
  const std::string warning =
      "warning: --web listens on 192.0.2.10 and no --web-origin is given: browsers that call "
      "this BBS by a name are refused (421 Misdirected Request); add --web-origin NAME for each "
      "name callers use";
  ProgramRun warned = runProgram(
      {"serve", "--dir", dir().string(), "--listen", "127.0.0.1:0", "--web", "192.0.2.10:0"});
  EXPECT_NE(warned.err.find(warning), std::string::npos) << warned.err;
  ProgramRun named = runProgram({"serve", "--dir", dir().string(), "--listen", "127.0.0.1:0",
                                 "--web", "192.0.2.10:0", "--web-origin", "bbs.example.org"});
  EXPECT_EQ(named.err.find("warning: --web"), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("192.0.2.10"), std::string::npos) << named.err;  // it did try
}

// A build without Node.js has no browser side: serve says so in one line
// for each flag that needs it, and serves nothing.
TEST_F(CommandLine, ABuildWithoutTheWebTerminalRefusesBrowsersInOneLine) {
  if (webTerminalBuiltIn()) GTEST_SKIP() << "this build has the web terminal: nothing to refuse";
  for (const std::string flag : {"--web", "--console"}) {
    ProgramRun refused =
        runProgram({"serve", "--dir", dir().string(), "--listen", "127.0.0.1:0", flag, "127.0.0.1:0"});
    EXPECT_EQ(refused.exitStatus, 2) << flag;
    EXPECT_EQ(refused.err.rfind("gunmo-bbs serve: " + flag +
                                    ": this gunmo-bbs was built without the web terminal and the "
                                    "console's pages (-DGUNMO_WEB=OFF",
                                0),
              0u)
        << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.out, "") << flag;
  }
}

}  // namespace
