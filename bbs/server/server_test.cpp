// The server's start and its end: what it refuses to start with, and
// stopping the real program by SIGTERM.
#include "bbs/server/server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Before bbs/testing/process_test_support.h, whose <termios.h> defines ECHO.
#include "bbs/testing/server_fixture.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/web/web_assets.h"

namespace {

using std::chrono::milliseconds;

// The refusal has to come from the constructor, since run() is never called here. Only
// std::runtime_error or a type derived from it passes.
TEST(ServerStart, RefusesAMissingDirectory) {
  ServerConfig config;
  config.directory = "/nonexistent/bbs";
  config.stopOnSignals = false;
  config.log = [](std::string_view) {};
  EXPECT_THROW(Server{config}, std::runtime_error);
}

TEST_F(ServerTest, RefusesAPortThatIsTaken) {
  startServer();
  // Made after startServer(), so that port is the one the first server already holds.
  const ServerConfig config = quietConfig(port);
  try {
    Server second(config);
    // Reached only when the constructor did not throw. ADD_FAILURE() records the failure and goes
    // on, so second is still destroyed at the end of the block.
    ADD_FAILURE() << "a second server listened on the same port";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("cannot listen on 127.0.0.1:"), std::string::npos)
        << error.what();
  }
}

TEST_F(ServerTest, SecondServerOnTheSameDirectoryIsRefusedUntilTheFirstStops) {
  startServer();
  // Port 0 lets the system pick a free port, so the refusal can only come from the shared
  // directory and not from a port conflict as in the test above.
  const ServerConfig config = quietConfig(0);
  try {
    Server second(config);
    ADD_FAILURE() << "a second server ran in the same directory";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("is in use by another gunmo-bbs"),
              std::string::npos)
        << error.what();
  }
  // The same config that was refused above must now work, which shows that the first server's hold
  // on the directory ends with its stop and not with the test process.
  stopServer();
  EXPECT_NO_THROW(Server third(config));
}

// The real program, stopped by SIGTERM.
TEST_F(ServerTest, SigtermTellsCallersAndStopsTheProgramWithExitZero) {
  int errPipe[2];
  ASSERT_EQ(::pipe(errPipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added. Its log goes to the pipe, its
  // standard output is dropped, and the read end stays with the test alone.
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::string dirText = dir().string();
  std::vector<std::string> arguments = {GUNMO_BBS_PROGRAM, "serve", "--dir", dirText,
                                        "--listen", "127.0.0.1:0", "--channels", "2"};
  // The pointers lead into the strings of arguments, so that vector must not change or go away
  // before the spawn. posix_spawn() finds the end of the list by the null pointer.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // Once the child has its copy, the test closes its own write end. While that stayed open, read()
  // on the pipe would never report the end of the log, even after the child had gone.
  ASSERT_EQ(::posix_spawn(&child, GUNMO_BBS_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(errPipe[1]);

  // The log, read until a text shows or the bound passes.
  std::string err;
  // What is read is added to err and kept across calls, so a text that arrived with an earlier one
  // is found without waiting. Each call has a deadline of its own, and the result comes from a
  // last search of err, whichever way the loop ended.
  auto readLogUntil = [&](const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (err.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd waiting{errPipe[0], POLLIN, 0};
      // A wait of at most 100 ms brings the loop back to its deadline even when the program logs
      // nothing.
      if (::poll(&waiting, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t got = ::read(errPipe[0], buffer, sizeof buffer);
      // Zero is the end of the pipe: every write end is closed and no more text can come.
      if (got <= 0) break;
      err.append(buffer, static_cast<size_t>(got));
    }
    return err.find(text) != std::string::npos;
  };
  const std::string listening = "listening on 127.0.0.1:";
  bool listened = readLogUntil(listening) && readLogUntil("\n");
  uint16_t port = 0;
  if (listened) {
    size_t at = err.find(listening) + listening.size();
    port = static_cast<uint16_t>(std::stoi(err.substr(at, err.find('\n', at) - at)));
  }
  if (listened && port != 0) {
    TelnetTestClient caller(port);
    // The prompt shows that the server is serving this call before the signal goes out; a
    // connection not yet taken up might get no goodbye.
    caller.expect("Your name: ");
    ::kill(child, SIGTERM);
    // kGoingDownNow ends its lines with a bare \n, while the caller receives \r\n.
    caller.expect("The BBS is going down now. Goodbye!\r\n");
    EXPECT_TRUE(caller.waitForClose());
  } else {
    // The program is told to stop on this path too, so that the wait below has an end to collect.
    ADD_FAILURE() << "no listening line in: " << err;
    ::kill(child, SIGTERM);
  }

  int status = 0;
  pid_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
  // With WNOHANG, waitpid() returns 0 while the child runs and its pid once it has ended. Asking
  // every 20 ms makes a program that hangs fail the test instead of blocking it.
  while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  // SIGKILL cannot be caught, so the blocking waitpid() that follows returns. The status then
  // tells of a death by signal, and WIFEXITED below fails as well.
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the program did not stop on SIGTERM";
  }
  // Empties the pipe of what the program logged while it stopped. Without this, err could lack the
  // lines checked below.
  readLogUntil(" stopped\n");
  ::close(errPipe[0]);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(err.find("going down: SIGTERM"), std::string::npos) << err;
  EXPECT_NE(err.find("module GUNMO shut down"), std::string::npos) << err;
}

// What serve prints on its standard output names every address it listens
// on, by kind, the same as the log; with --log too, where the sysop sees
// nothing else.
TEST_F(ServerTest, TheStartUpLinesGiveEveryAddressByKindAlsoWithALogFile) {
  int outPipe[2];
  ASSERT_EQ(::pipe(outPipe), 0);
  const std::filesystem::path logFile = dir() / "serve.log";
  // A build without the web terminal refuses --web and --console: the rest, then.
  const bool browsers = webTerminalBuiltIn();
  // Every listener asks for port 0, so the addresses are known only from what the program prints.
  std::vector<std::string> arguments = {GUNMO_BBS_PROGRAM, "serve", "--dir", dir().string(),
                                        "--listen", "127.0.0.1:0", "--channels", "2",
                                        "--ssh", "127.0.0.1:0", "--rlogin", "127.0.0.1:0",
                                        "--metrics", "127.0.0.1:0", "--log", logFile.string()};
  if (browsers) arguments.insert(arguments.end(), {"--web", "127.0.0.1:0", "--console", "127.0.0.1:0"});
  ChildProcess child(spawnProgram(arguments, outPipe[1], -1));
  ::close(outPipe[1]);
  std::string out;
  // This text ends the last line checked below, so out then holds the whole start-up list.
  readDescriptorUntil(outPipe[0], "(Ctrl-C stops the BBS)\n", out, TEST_CLIENT_WAIT);
  ::close(outPipe[0]);
  child.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(child.wait(), 0));
  // Read after the child has exited, when it can add no more lines.
  const std::string log = readFile(logFile);

  // Each kind's line, and the log's line that its address must be in.
  std::vector<std::pair<std::string, std::string>> kinds = {{"telnet          ", "listening on "}};
  if (browsers) kinds.push_back({"web             http://", "listening for browsers on http://"});
  kinds.push_back({"rlogin          ", "rlogin on "});
  kinds.push_back({"ssh             ", "ssh on "});
  if (browsers) kinds.push_back({"console         http://", "the sysop's console on http://"});
  kinds.push_back({"metrics         http://", "metrics on http://"});
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Listening on:") << out;
  std::string telnet;
  for (const auto& [kind, logged] : kinds) {
    std::getline(lines, line);
    // rfind() from position 0 matches only at the start of the line. It is an ASSERT because the
    // cut below relies on this prefix.
    ASSERT_EQ(line.rfind("  " + kind, 0), 0u) << kind << "\n" << out;
    const std::string address = line.substr(2 + kind.size(), line.find("  (") - 2 - kind.size());
    EXPECT_EQ(address.rfind("127.0.0.1:", 0), 0u) << line;
    EXPECT_NE(log.find(logged + address), std::string::npos) << address << "\n" << log;
    // Telnet is the first kind, so its address is the one kept for the "Call in with" line.
    if (telnet.empty()) telnet = address;
  }
  std::getline(lines, line);
  EXPECT_EQ(line, "  control socket  " + (dir() / "GUNMO.SOCK").string() +
                      "  (gunmo-bbs who, say, kick, watch, stop, ban)");
  std::getline(lines, line);
  EXPECT_EQ(line, "Call in with: telnet 127.0.0.1 " + telnet.substr(telnet.find(':') + 1) +
                      "    (Ctrl-C stops the BBS)");
  EXPECT_NE(out.find("(for the front BBSes of RLOGIN.TXT)\n"), std::string::npos) << out;
  if (browsers) {
    EXPECT_NE(out.find("(sign in: gunmo-bbs console-link)\n"), std::string::npos) << out;
  }
}

// Whoever reads "listening" in the log may stop the program at once: a
// SIGTERM then is a clean stop too, never the signal's default death.
TEST_F(ServerTest, SigtermRightAfterTheListeningLineStopsWithExitZero) {
  ServeProcess serve(testServe(dir(), {"--channels", "2"}));
  ASSERT_NE(serve.port(), 0) << serve.log();
  std::optional<int> status = serve.stop();
  // An empty status means that no exit was seen; the message shows it as -1.
  EXPECT_TRUE(exitedWith(status, 0)) << (status ? *status : -1) << "\n" << serve.log();
  EXPECT_NE(serve.log().find("going down: SIGTERM"), std::string::npos) << serve.log();
}

// The same window without a race: a SIGTERM between the start-up and run()
// waits in the server's signals, and run() takes it as a stop.
TEST_F(ServerTest, SigtermBeforeRunIsTakenByRun) {
  ServerConfig config = quietConfig(0);
  std::mutex logMutex;
  std::string log;
  // The constructor logs from this thread and run() from another, hence the mutex. Both captured
  // variables are declared before server and so outlive it.
  config.log = [&](std::string_view line) {
    std::lock_guard<std::mutex> hold(logMutex);
    log += std::string(line) + "\n";
  };
  // Must be set before the constructor runs: the signal is raised right after it, and an unhandled
  // SIGTERM would kill the test process itself.
  config.stopOnSignals = true;
  Server server(config);
  ASSERT_EQ(::raise(SIGTERM), 0);
  std::atomic<bool> ended{false};
  std::thread running([&] {
    server.run();
    ended = true;
  });
  auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  // Kept before stop() is called, so that an end brought about by stop() does not pass for one by
  // the signal.
  const bool endedBySignal = ended;
  if (!endedBySignal) server.stop();  // so that the test ends either way
  // The thread uses server and ended, and destroying a thread that was not joined would terminate
  // the process.
  running.join();
  EXPECT_TRUE(endedBySignal);
  std::lock_guard<std::mutex> hold(logMutex);
  EXPECT_NE(log.find("going down: SIGTERM"), std::string::npos) << log;
}

}  // namespace
