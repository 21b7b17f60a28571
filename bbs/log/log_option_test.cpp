// serve --log FILE: the log goes to the sysop's file, SIGHUP opens it anew
// (as logrotate needs), and a file that cannot be opened stops the start.
#include <gtest/gtest.h>

#include <thread>

// Before the terminal's headers, whose ECHO macro would replace its option name.
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"

namespace {

using namespace std::chrono_literals;

// Waits until the file holds the text; false after the bound.
bool fileShows(const std::filesystem::path& path, const std::string& text) {
  for (int tries = 0; tries < 1000; ++tries) {
    if (readFile(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class LogOptionTest : public InitDirTest {};

TEST_F(LogOptionTest, TheLogGoesToTheFileAndSighupReopensIt) {
  TempDir elsewhere;  // the sysop's path, outside the BBS directory
  std::filesystem::path logPath = elsewhere.path() / "gunmo.log";
  int errPipe[2];
  ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
  ChildProcess server(spawnProgram({GUNMO_BBS_PROGRAM, "serve", "--dir", dir().string(), "--listen",
                                    "127.0.0.1:0", "--log", logPath.string()},
                                   -1, errPipe[1]));
  ::close(errPipe[1]);
  ASSERT_TRUE(fileShows(logPath, "listening on 127.0.0.1:"));
  {
    // A caller served: the server runs, its signals taken.
    std::string log = readFile(logPath);
    size_t at = log.find("listening on 127.0.0.1:") + 23;
    TelnetTestClient caller(static_cast<uint16_t>(std::stoi(log.substr(at))));
    caller.expect("Your name: ");
  }

  std::filesystem::rename(logPath, elsewhere.path() / "gunmo.log.1");
  server.signal(SIGHUP);
  ASSERT_TRUE(fileShows(logPath, "log reopened (SIGHUP)"));
  server.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(server.wait(), 0));
  EXPECT_TRUE(fileShows(logPath, " stopped\n"));
  EXPECT_EQ(readFile(logPath).find("listening on"), std::string::npos);
  EXPECT_NE(readFile(elsewhere.path() / "gunmo.log.1").find("listening on"), std::string::npos);

  char buffer[256];
  EXPECT_EQ(::read(errPipe[0], buffer, sizeof buffer), 0) << "the log went to standard error";
  ::close(errPipe[0]);
}

TEST_F(LogOptionTest, ALogThatCannotBeOpenedStopsTheStart) {
  ProgramRun run = runProgram({"serve", "--dir", dir().string(), "--listen", "127.0.0.1:0",
                               "--log", (dir() / "no such folder" / "gunmo.log").string()});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("gunmo-bbs serve: cannot open the log "), std::string::npos) << run.err;
}

}  // namespace
