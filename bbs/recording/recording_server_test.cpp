// Recordings and the live view end to end: a server of this process with
// serve --record's settings, callers over telnet (code page 437) and
// OpenSSH's client (UTF-8), Debian's asciinema reading the files, and the
// real gunmo-bbs watch on a terminal of its own.
// Before the system's headers, whose ECHO macro would replace a telnet option's name.
#include "bbs/testing/server_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "bbs/control/control_socket.h"
#include "bbs/recording/cast_format.h"
#include "bbs/recording/recording_files.h"
#include "bbs/screen/screen_state.h"
#include "bbs/testing/process_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(10);

class RecordingServerTest : public ServerFixture {
 protected:
  void startRecording(ServerConfig config) {
    config.record = RecordingSettings{};
    start(config);
  }
  void startRecording() { startRecording(serverConfig()); }

  std::vector<std::string> recordings() {
    HeldDirectory held(dir());
    std::vector<std::string> paths;
    for (const RecordingFile& file : findRecordings(held)) paths.push_back(file.path);
    return paths;
  }

  // Channels freed so far, by the log.
  int freed() {
    std::string text = log();
    int count = 0;
    for (size_t at = text.find(": free\n"); at != std::string::npos; at = text.find(": free\n", at + 1)) ++count;
    return count;
  }

  // The one recording, once it is there.
  fs::path onlyRecording() {
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
      std::vector<std::string> paths = recordings();
      if (paths.size() == 1) return dir() / paths[0];
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no single recording; there are " << recordings().size();
    return {};
  }
};

std::vector<CastEvent> eventsOf(const fs::path& file, std::optional<CastHeader>* header = nullptr) {
  std::ifstream in(file);
  std::vector<CastEvent> events;
  std::string line;
  if (std::getline(in, line) && header) *header = parseCastHeader(line);
  while (std::getline(in, line)) {
    auto event = parseCastEvent(line);
    EXPECT_TRUE(event) << "not an event: " << line;
    if (event) events.push_back(*event);
  }
  return events;
}

// The recording played through the emulator.
void replay(const std::vector<CastEvent>& events, ScreenState& screen) {
  for (const CastEvent& event : events) {
    if (event.code == "o") screen.feed(event.text);
  }
}

// The first cell where the two differ, "" when none does.
std::string difference(const ScreenState& a, const ScreenState& b) {
  for (int row = 0; row < a.rows(); ++row) {
    for (int column = 0; column < a.columns(); ++column) {
      if (!(a.cell(row, column) == b.cell(row, column))) {
        return "row " + std::to_string(row) + " column " + std::to_string(column) + ": \"" + a.rowText(row) +
               "\" against \"" + b.rowText(row) + "\"";
      }
    }
  }
  return "";
}

// Waits (the writer's flush, at most a second or so) until the recording
// replays to the caller's screen; the difference when it never does.
std::string replaysTo(const fs::path& file, const ScreenState& caller) {
  std::string differs = "no recording";
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    ScreenState played(caller.rows(), caller.columns());
    replay(eventsOf(file), played);
    differs = difference(caller, played);
    if (differs.empty()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return differs;
}

// Debian's asciinema reads the file (on a terminal: it wants one): what it
// printed and how it ended, or nullopt when it is not installed.
struct CatRun {
  int exitStatus = -1;
  std::string out;
};
std::optional<CatRun> asciinemaCat(const fs::path& file) {
  std::optional<fs::path> asciinema = findOnPath("asciinema");
  if (!asciinema) return std::nullopt;
  PtyProgram cat({asciinema->string(), "cat", file.string()});
  EXPECT_TRUE(cat.started());
  std::optional<int> status = cat.child().wait();
  cat.drain();
  CatRun run;
  run.exitStatus = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  run.out = cat.screen();
  return run;
}

TEST_F(RecordingServerTest, ATelnetVisitInCodePage437ReplaysToTheCallersScreen) {
  givePassword(kRico);
  startRecording();
  TelnetTestClient rico(port);
  rico.nameTerminal("ANSI-BBS");  // in capitals, as telnet clients send it
  logIn(rico, kRico);
  const std::string& greeting = rico.data();
  EXPECT_LT(greeting.find("Calls to this BBS are recorded.\r\n"), greeting.find("Your name: ")) << greeting;
  buyCigarInTheShop(rico);
  rico.expect("What will it be");

  ScreenState seen;
  seen.feedCp437(rico.data());
  fs::path file = onlyRecording();
  EXPECT_EQ(replaysTo(file, seen), "");
  EXPECT_EQ(file.filename().string().substr(6), "-ch0-Rico-Suave.cast");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  rico.hangUp();
  ASSERT_TRUE(logShows("Rico Suave hung up"));
  std::optional<CastHeader> header;
  std::vector<CastEvent> events;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < deadline && (events.empty() || events.back().code != "m");) {
    events = eventsOf(file, &header);
  }
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title, "Rico Suave on channel 0 (telnet) from 127.0.0.1");
  EXPECT_EQ(header->term, "ansi-bbs");
  std::string all;
  std::vector<std::string> markers;
  for (const CastEvent& event : events) {
    if (event.code == "o") all += event.text;
    if (event.code == "m") markers.push_back(event.text);
  }
  EXPECT_EQ(all.find("Password"), std::string::npos) << "nothing before the login is recorded";
  EXPECT_NE(all.find("Cigar"), std::string::npos);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers.back(), "the caller hung up");
  EXPECT_NE(std::find(markers.begin(), markers.end(), "handed over from QVURN to GUNMO"), markers.end())
      << markers.front();

  std::optional<CatRun> cat = asciinemaCat(file);
  if (!cat) GTEST_SKIP() << "asciinema is not installed (apt-get install -y asciinema)";
  EXPECT_EQ(cat->exitStatus, 0) << cat->out;
  EXPECT_NE(cat->out.find("Cigar"), std::string::npos);
}

TEST_F(RecordingServerTest, AThousandCallersWhoNeverLogInLeaveNoFile) {
  givePassword(kRico);
  ServerConfig config = serverConfig();
  config.channels = 16;
  config.defence.perAddress = 0;  // every caller comes from 127.0.0.1, on purpose
  config.defence.banAfter = 0;
  startRecording(config);
  int called = 0;
  while (called < 1000) {
    std::vector<std::unique_ptr<TelnetTestClient>> callers;
    for (int i = 0; i < 16 && called < 1000; ++i, ++called) {
      callers.push_back(std::make_unique<TelnetTestClient>(port));
    }
    for (auto& caller : callers) caller->expect("Your name: ");
    callers.clear();  // each hangs up at the name prompt
    // The next 16 come once these lines are free again.
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         freed() < called && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(freed(), called);
  }
  TelnetTestClient rico(port);
  logIn(rico, kRico);
  ASSERT_FALSE(onlyRecording().empty()) << "a login makes one";
  EXPECT_EQ(recordings().size(), 1u);
}

TEST_F(RecordingServerTest, AnSshVisitInUtf8ReplaysToTheCallersScreen) {
  std::optional<fs::path> ssh = findOnPath("ssh");
  if (!ssh) GTEST_SKIP() << "ssh is not installed (apt-get install -y openssh-client)";
  givePassword(kRico);
  ServerConfig config = serverConfig();
  config.charset.reset();  // SSH callers are UTF-8
  config.sshListen = std::make_pair(std::string("127.0.0.1"), uint16_t{0});
  startRecording(config);
  ::setenv("TERM", "xterm", 1);
  PtyProgram rico({ssh->string(), "-F", "/dev/null", "-p", std::to_string(server().sshPort()), "-o",
                   "UserKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "LogLevel=ERROR",
                   "-o", "PreferredAuthentications=password", std::string(kRico) + "@127.0.0.1"});
  ASSERT_TRUE(rico.started());
  rico.expect("assword: ");
  rico.type(std::string(kPassword) + "\r");
  rico.expect("Your choice: ");
  rico.type("v");
  rico.expect("What will it be");
  rico.type("b");
  rico.expect("Which number, amigo?");

  ScreenState seen;
  seen.feed(rico.screen());
  fs::path file = onlyRecording();
  EXPECT_EQ(replaysTo(file, seen), "");
  std::optional<CastHeader> header;
  eventsOf(file, &header);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->title, "Rico Suave on channel 0 (ssh) from 127.0.0.1");
  EXPECT_EQ(header->term, "xterm");

  std::optional<CatRun> cat = asciinemaCat(file);
  if (!cat) GTEST_SKIP() << "asciinema is not installed (apt-get install -y asciinema)";
  EXPECT_EQ(cat->exitStatus, 0) << cat->out;
  EXPECT_NE(cat->out.find("Which number, amigo?"), std::string::npos);
}

// A BBS killed in the middle of a call leaves the call's file readable to
// its last write, which came at most about a second before.
TEST_F(RecordingServerTest, AKillInTheMiddleOfACallLeavesAReadableFile) {
  givePassword(kRico);
  ServeProcess serving(testServe(dir(), {"--record"}));
  ASSERT_NE(serving.port(), 0) << serving.log();
  TelnetTestClient rico(serving.port());
  logIn(rico, kRico);
  rico.send("v");
  rico.expect("What will it be");
  fs::path file = onlyRecording();
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + kPatience;
       std::chrono::steady_clock::now() < deadline && text.find("What will it be") == std::string::npos;) {
    text.clear();
    for (const CastEvent& event : eventsOf(file)) text += event.text;
  }
  ASSERT_NE(text.find("What will it be"), std::string::npos);
  ::kill(serving.pid(), SIGKILL);
  serving.wait();
  std::optional<CastHeader> header;
  std::vector<CastEvent> events = eventsOf(file, &header);  // every line an event
  ASSERT_TRUE(header);
  EXPECT_FALSE(events.empty());
  std::optional<CatRun> cat = asciinemaCat(file);
  if (!cat) GTEST_SKIP() << "asciinema is not installed (apt-get install -y asciinema)";
  EXPECT_EQ(cat->exitStatus, 0) << cat->out;
  EXPECT_NE(cat->out.find("What will it be"), std::string::npos);
}

// gunmo-bbs watch on a terminal of its own, as a sysop runs it.
class WatchTest : public RecordingServerTest {
 protected:
  std::unique_ptr<PtyProgram> watch(int channel) {
    ::setenv("LC_ALL", "C.UTF-8", 1);  // the sysop's terminal speaks UTF-8
    auto watcher = std::make_unique<PtyProgram>(
        std::vector<std::string>{GUNMO_BBS_PROGRAM, "watch", std::to_string(channel), "--dir", dir().string()});
    EXPECT_TRUE(watcher->started());
    return watcher;
  }
};

TEST_F(WatchTest, AWatchStartedMidVisitShowsTheShopAtOnceAndFollowsItUntilTheCallEnds) {
  givePassword(kRico);
  givePassword(kAna);
  start(serverConfig());
  TelnetTestClient ana(port);
  logIn(ana, kAna);
  TelnetTestClient rico(port);
  logIn(rico, kRico);
  rico.send("v");
  rico.expect("What will it be");
  rico.send("b");
  rico.expect("Which number, amigo?");

  auto watcher = watch(1);
  // The list of weapons Rico has on his screen: it was drawn before the watch.
  watcher->expect("Cigar");
  watcher->expect("Which number, amigo?");
  rico.send("1\r\n");
  rico.expect("You buy it?");
  watcher->expect("You buy it?");
  EXPECT_EQ(watcher->screen().find("Ana"), std::string::npos) << "another caller's screen";

  rico.hangUp();
  watcher->expect("gunmo-bbs watch: the call on channel 1 ended: the caller hung up");
  EXPECT_TRUE(exitedWith(watcher->child().wait(), 0));
}

TEST_F(WatchTest, CtrlCEndsTheWatchAndSaysSo) {
  givePassword(kRico);
  start(serverConfig());
  TelnetTestClient rico(port);
  logIn(rico, kRico);
  auto watcher = watch(0);
  watcher->expect("Your choice:");
  watcher->type("q");  // read-only: the caller gets nothing of it
  watcher->type("\x03");
  watcher->expect("gunmo-bbs watch: stopped watching channel 0 (Ctrl-C)");
  EXPECT_TRUE(exitedWith(watcher->child().wait(), 0));
  rico.send("x");
  rico.expect("Your choice: ");

  ProgramRun nobody = runProgram({"watch", "3", "--dir", dir().string()});
  EXPECT_EQ(nobody.exitStatus, 1);
  EXPECT_EQ(nobody.err, "gunmo-bbs watch: no caller on channel 3\n");
  // Typed wrong, the channel is answered by the BBS, which knows its channels.
  for (const char* typo : {"abc", "99"}) {
    ProgramRun refused = runProgram({"watch", typo, "--dir", dir().string()});
    EXPECT_EQ(refused.exitStatus, 1) << typo;
    EXPECT_EQ(refused.err, "gunmo-bbs watch: no channel " + std::string(typo) + ": channels are 0 to " +
                               std::to_string(serverConfig().channels - 1) + '\n');
  }
}

// A watcher that reads nothing is dropped; the caller it watches is served
// all the while.
TEST_F(WatchTest, AWatcherThatReadsNothingIsDroppedAndNeverHoldsTheCallerUp) {
  givePassword(kRico);
  start(serverConfig());
  TelnetTestClient rico(port);
  logIn(rico, kRico);
  rico.send("v");
  rico.expect("What will it be");
  std::string error;
  int stuck = connectControlSocket(dir(), error);
  ASSERT_GE(stuck, 0) << error;
  int small = 4096;
  ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string request = "{\"command\":\"watch\",\"channel\":0}\n";
  ASSERT_EQ(::send(stuck, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  bool dropped = false;
  for (int key = 0; key < 4000 && !dropped; ++key) {
    rico.send("x");
    rico.expect("What will it be");
    if (key % 100 == 99) dropped = log().find("control: a watch of channel 0 was too slow") != std::string::npos;
  }
  EXPECT_TRUE(dropped) << log();
  ::close(stuck);
}

}  // namespace
