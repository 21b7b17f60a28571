// The system calls of a visit, counted by strace on the real gunmo-bbs
// serve: twenty visits (v b 1 Enter y s y q), each key sent once the
// answer to the one before is complete, counted from the first key of the
// first visit to the last byte of the last answer, every thread of the
// server but the log writer ("gunmo-log"). A visit may make the file
// operations of its floor (bench/visit_floor.c), the calls that the guards
// of an open need beyond them, per key a wait, a read and a send (and the
// read that Asio tries before it waits), and 6 calls more; and every key
// is answered in one send.
// Skipped, with a line saying so, where strace is missing or cannot attach.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

// Before the process support: termios.h, which it takes in, defines ECHO.
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/login/users.h"
#include "bench/bench_bbs.h"

#if !defined(GUNMO_BBS_PROGRAM) || !defined(GUNMO_FLOOR_PROGRAM)
#error "GUNMO_BBS_PROGRAM and GUNMO_FLOOR_PROGRAM name the programs"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int VISITS = 20;
constexpr int KEYS_PER_VISIT = 8;
constexpr int CALLS_PER_KEY = 3;  // the wait, the read, the send
// Asio's reactor tries a read before it waits for the next bytes (and
// cannot be told not to: a wait of its own costs an epoll_ctl instead);
// while the caller has not typed yet, that read finds nothing.
constexpr int EMPTY_READS_PER_KEY = 1;
constexpr int CALLS_BESIDE = 6;
const std::string SHOP_MENU_END = "\x1b[0;37m? \x1b[1;37m";
const std::string QUESTION_END = "(y/N) \x1b[1;37m";
const std::string GAME_PROMPT = "Your choice: ";

struct Step {
  const char* keys;
  std::string answerEnd;
};
const Step VISIT[KEYS_PER_VISIT] = {
    {"v", SHOP_MENU_END}, {"b", "Which number, amigo? \x1b[1;37m"}, {"1", "1"},
    {"\r\n", QUESTION_END}, {"y", SHOP_MENU_END}, {"s", QUESTION_END},
    {"y", SHOP_MENU_END}, {"q", GAME_PROMPT},
};

std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

std::string threadName(pid_t pid, const std::string& task) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + task + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Whether every thread of pid is traced.
bool allTraced(pid_t pid) {
  std::error_code ec;
  bool any = false;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    bool traced = false;
    while (std::getline(status, line)) {
      if (line.rfind("TracerPid:", 0) == 0) traced = std::stol(line.substr(10)) != 0;
    }
    if (!traced) return false;
    any = true;
  }
  return any;
}

// Calls that ended, by thread and by name, from strace's lines
// ("TID name(...) = result", "TID <... name resumed>... = result"); a call
// still going when strace let go is not counted.
struct Counted {
  std::map<std::string, std::map<std::string, int>> byThread;
};

Counted countCalls(const std::string& trace) {
  Counted counted;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string tid, call;
    words >> tid >> call;
    if (call.empty() || call == "+++" || call == "---" || line.find("<unfinished ...>") != std::string::npos) {
      continue;
    }
    if (call == "<...") words >> call;  // "<... read resumed>"
    size_t paren = call.find('(');
    if (paren != std::string::npos) call.resize(paren);
    ++counted.byThread[tid][call];
  }
  return counted;
}

class SyscallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strace = findOnPath("strace");
    if (!strace) GTEST_SKIP() << "strace is not installed: the system calls of a visit are not counted";
    dir = temp.path();
    ChildProcess init(spawnProgram({GUNMO_BBS_PROGRAM, "init", (dir / "bbs").string()}, -1, -1));
    ASSERT_TRUE(exitedWith(init.wait(), 0));
    std::ofstream(dir / "bbs/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc) << benchPlayerRecord(0);
    std::optional<std::string> hash = hashPassword("bench", minimumPasswordCost());
    ASSERT_TRUE(hash);
    std::ofstream(dir / "bbs" / USERS_FILE_NAME, std::ios::binary | std::ios::trunc) << "Caller 0\t" << *hash << "\n";
    ::chmod((dir / "bbs" / USERS_FILE_NAME).c_str(), 0600);
  }
  std::optional<fs::path> strace;
  TempDir temp{"gunmo-syscalls"};
  fs::path dir;
};

TEST_F(SyscallTest, AVisitMakesItsFloorsCallsAndThreeAKeyAndAnswersEachKeyInOneSend) {
  std::string help = outputOf(std::string(GUNMO_BBS_PROGRAM) + " serve --help");
  bool syncs = help.find("--no-sync") != std::string::npos;
  std::vector<std::string> extra = {"--channels", "2"};
  if (help.find("--per-address") != std::string::npos) extra.insert(extra.end(), {"--per-address", "0"});
  ServeProcess server(testServe(dir / "bbs", extra));
  ASSERT_NE(server.port(), 0) << server.log();
  std::istringstream floorList(outputOf(std::string(GUNMO_FLOOR_PROGRAM) + " --list" + (syncs ? " --sync" : "")));
  // The guards of every open (no symlink, nothing outside, nothing but a
  // regular file) cost what the kernel cannot fold into openat2: an fstat
  // after each open, and for a name in a folder, the folder's O_PATH open
  // and its close around the fstatat.
  int floorCalls = 0, guardCalls = 0;
  std::string who, call, file;
  while (floorList >> who >> call >> file) {
    ++floorCalls;
    if (call == "openat") guardCalls += 1;
    if (call == "fstatat" && file.find('/') != std::string::npos) guardCalls += 2;
  }
  ASSERT_GE(floorCalls, 29);

  TelnetTestClient caller(server.port());
  caller.expect("Your name: ");
  caller.send("Caller 0\r\n");
  caller.expect("Password: ");
  caller.send("bench\r\n");
  caller.expect(GAME_PROMPT);

  fs::path tracePath = dir / "trace.txt";
  ChildProcess tracer(spawnProgram({strace->string(), "-f", "-qq", "-o", tracePath.string(), "-p",
                                    std::to_string(server.pid())},
                                   -1, -1));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!allTraced(server.pid()) && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(tracer.pid(), nullptr, WNOHANG) == tracer.pid()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!allTraced(server.pid())) {
    GTEST_SKIP() << "strace cannot attach to the server here (no ptrace?): the system calls of a "
                    "visit are not counted";
  }
  std::map<std::string, std::string> names;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task", ec)) {
    std::string tid = task.path().filename().string();
    names[tid] = threadName(server.pid(), tid);
  }

  for (int visit = 0; visit < VISITS; ++visit) {
    for (const Step& step : VISIT) {
      caller.send(step.keys);
      caller.expect(step.answerEnd);
    }
  }
  // The last answer is out; the server goes back to its wait, which strace
  // then leaves unfinished (not counted), as it leaves the first finished.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tracer.signal(SIGTERM);  // strace lets go of the server and ends
  tracer.wait();

  std::ifstream in(tracePath);
  std::stringstream trace;
  trace << in.rdbuf();
  Counted counted = countCalls(trace.str());
  int total = 0, sends = 0;
  std::string seen;
  for (const auto& [tid, calls] : counted.byThread) {
    if (names[tid] == "gunmo-log") continue;
    seen += "thread " + tid + " (" + names[tid] + "):";
    for (const auto& [call, count] : calls) {
      seen += " " + call + " " + std::to_string(count);
      total += count;
      if (call == "sendto" || call == "sendmsg" || call == "writev" || call == "write") sends += count;
    }
    seen += "\n";
  }
  const int allowed = floorCalls + guardCalls + (CALLS_PER_KEY + EMPTY_READS_PER_KEY) * KEYS_PER_VISIT +
                      CALLS_BESIDE;
  EXPECT_LE(total, allowed * VISITS) << total / static_cast<double>(VISITS) << " calls a visit, at most "
                                     << allowed << " allowed; over " << VISITS << " visits:\n"
                                     << seen;
  EXPECT_EQ(sends, KEYS_PER_VISIT * VISITS) << "every key's answer in one send; seen:\n" << seen;
  std::printf("system calls a visit: %.1f (at most %d: the floor's %d, the guards' %d, 3 a key and an "
              "empty read, 6 more)\n",
              total / static_cast<double>(VISITS), allowed, floorCalls, guardCalls);
}

}  // namespace
