// The system calls of a visit, counted by strace on the real gunmo-bbs
// serve: twenty visits (v b 1 Enter y s y q), each key sent once the
// answer to the one before is complete, counted from the first key of the
// first visit to the last byte of the last answer, on every thread of the
// server but the log writer ("gunmo-log") and the sync thread
// ("gunmo-sync"), which are counted apart. A visit may make the file
// operations of its floor (bench/visit_floor.c) but the sync, the calls
// that the guards of an open need beyond them, per key a wait, a read and
// a send (and the read that Asio tries before it waits), the hand-over of
// the sync, and 6 calls more; every key is answered in one send; no thread
// that sends to callers syncs, the sync thread makes the visits' syncs, and
// write-backs made at once share them.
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
// The leave's hand-over of its sync: the duplicate of the player file's
// descriptor, the wake of the sync thread, and the loop's wake by the
// answer.
constexpr int CALLS_FOR_THE_SYNC = 3;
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

bool isSend(const std::string& call) {
  return call == "sendto" || call == "sendmsg" || call == "writev" || call == "write";
}

bool isSync(const std::string& call) { return call == "fdatasync" || call == "fsync"; }

// strace -f on a running process, from the moment every thread of it is
// traced to finish().
class Trace {
 public:
  // Only `calls` when given: the others then run at their own speed
  // (strace's seccomp filter stops the traced calls alone); each of the
  // `delayed` calls starts 20 ms late, as on a busy disk.
  Trace(const fs::path& strace, pid_t pid, fs::path file, const std::string& calls = "",
        const std::string& delayed = "")
      : file_(std::move(file)), tracer_(start(strace, pid, file_, calls, delayed)) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!allTraced(pid) && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(tracer_.pid(), nullptr, WNOHANG) == tracer_.pid()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    attached_ = allTraced(pid);
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      std::string tid = task.path().filename().string();
      names_[tid] = threadName(pid, tid);
    }
  }
  bool attached() const { return attached_; }
  std::string nameOf(const std::string& tid) { return names_[tid]; }

  // The calls so far. The server has gone back to its wait, which strace
  // then leaves unfinished (not counted), as it leaves the first finished.
  Counted finish() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tracer_.signal(SIGTERM);  // strace lets go of the server and ends
    tracer_.wait();
    std::ifstream in(file_);
    std::stringstream trace;
    trace << in.rdbuf();
    return countCalls(trace.str());
  }

 private:
  static ChildProcess start(const fs::path& strace, pid_t pid, const fs::path& file,
                            const std::string& calls, const std::string& delayed) {
    std::vector<std::string> arguments = {strace.string(), "-f", "-qq", "-o", file.string()};
    if (!calls.empty()) arguments.insert(arguments.end(), {"--seccomp-bpf", "-e", "trace=" + calls});
    if (!delayed.empty()) {
      arguments.insert(arguments.end(), {"-e", "inject=" + delayed + ":delay_enter=20000"});
    }
    arguments.insert(arguments.end(), {"-p", std::to_string(pid)});
    return ChildProcess(spawnProgram(arguments, -1, -1));
  }

  fs::path file_;
  ChildProcess tracer_;
  bool attached_ = false;
  std::map<std::string, std::string> names_;
};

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
  int floorCalls = 0, guardCalls = 0, floorSyncs = 0;
  std::string who, call, file;
  while (floorList >> who >> call >> file) {
    ++floorCalls;
    if (isSync(call)) ++floorSyncs;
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

  Trace trace(*strace, server.pid(), dir / "trace.txt");
  if (!trace.attached()) {
    GTEST_SKIP() << "strace cannot attach to the server here (no ptrace?): the system calls of a "
                    "visit are not counted";
  }
  for (int visit = 0; visit < VISITS; ++visit) {
    for (const Step& step : VISIT) {
      caller.send(step.keys);
      caller.expect(step.answerEnd);
    }
  }
  Counted counted = trace.finish();
  int total = 0, sends = 0, syncThreadSyncs = 0;
  std::string seen;
  for (const auto& [tid, calls] : counted.byThread) {
    const std::string name = trace.nameOf(tid);
    seen += "thread " + tid + " (" + name + "):";
    int threadTotal = 0, threadSends = 0, threadSyncs = 0;
    for (const auto& [call, count] : calls) {
      seen += " " + call + " " + std::to_string(count);
      threadTotal += count;
      if (isSend(call)) threadSends += count;
      if (isSync(call)) threadSyncs += count;
    }
    seen += "\n";
    if (name == "gunmo-sync") syncThreadSyncs += threadSyncs;
    if (name == "gunmo-log" || name == "gunmo-sync") continue;
    total += threadTotal;
    sends += threadSends;
    EXPECT_EQ(threadSyncs, 0) << "a sync on a thread of the callers:\n" << seen;
  }
  // The floor's sync is the sync thread's now, and its hand-over the loop's.
  const int handOver = floorSyncs > 0 ? CALLS_FOR_THE_SYNC : 0;
  const int allowed = floorCalls - floorSyncs + guardCalls +
                      (CALLS_PER_KEY + EMPTY_READS_PER_KEY) * KEYS_PER_VISIT + handOver + CALLS_BESIDE;
  EXPECT_LE(total, allowed * VISITS) << total / static_cast<double>(VISITS) << " calls a visit, at most "
                                     << allowed << " allowed; over " << VISITS << " visits:\n"
                                     << seen;
  EXPECT_EQ(sends, KEYS_PER_VISIT * VISITS) << "every key's answer in one send; seen:\n" << seen;
  EXPECT_EQ(syncThreadSyncs, floorSyncs * VISITS) << "each visit's sync on the sync thread:\n" << seen;
  std::printf("system calls a visit on the loop's thread: %.1f (at most %d: the floor's %d but its %d "
              "sync, the guards' %d, 3 a key and an empty read, %d for the sync's hand-over, %d more); "
              "syncs on the sync thread: %d for %d visits\n",
              total / static_cast<double>(VISITS), allowed, floorCalls, floorSyncs, guardCalls, handOver,
              CALLS_BESIDE, syncThreadSyncs, VISITS);
}

TEST_F(SyscallTest, WriteBacksMadeAtOnceShareASyncAndNoneIsOnTheLoopsThread) {
  constexpr int CALLERS = 8;
  constexpr int ROUNDS = 4;
  {
    std::ofstream players(dir / "bbs/QVURN/PLAYER.DAT", std::ios::binary | std::ios::trunc);
    std::ofstream users(dir / "bbs" / USERS_FILE_NAME, std::ios::binary | std::ios::trunc);
    std::optional<std::string> hash = hashPassword("bench", minimumPasswordCost());
    ASSERT_TRUE(hash);
    for (int i = 0; i < CALLERS; ++i) {
      players << benchPlayerRecord(i);
      users << "Caller " << i << "\t" << *hash << "\n";
    }
  }
  ServeProcess server(testServe(dir / "bbs", {"--channels", std::to_string(CALLERS), "--per-address", "0"}));
  ASSERT_NE(server.port(), 0) << server.log();
  std::vector<std::unique_ptr<TelnetTestClient>> callers;
  for (int i = 0; i < CALLERS; ++i) {
    callers.push_back(std::make_unique<TelnetTestClient>(server.port()));
    callers.back()->expect("Your name: ");
    callers.back()->send("Caller " + std::to_string(i) + "\r\n");
    callers.back()->expect("Password: ");
    callers.back()->send("bench\r\n");
    callers.back()->expect(GAME_PROMPT);
  }
  // Only the syncs traced, each as slow as a busy disk's: the loop runs at
  // its own pace, and the leaves come while a sync is under way, as they
  // do with many callers.
  Trace trace(*strace, server.pid(), dir / "trace.txt", "fdatasync,fsync", "fdatasync");
  if (!trace.attached()) {
    GTEST_SKIP() << "strace cannot attach to the server here (no ptrace?): the syncs are not counted";
  }
  for (int round = 0; round < ROUNDS; ++round) {
    for (auto& caller : callers) {
      caller->send("v");
      caller->expect(SHOP_MENU_END);
    }
    for (auto& caller : callers) caller->send("q");  // every caller leaves at once
    for (auto& caller : callers) caller->expect(GAME_PROMPT);
  }
  Counted counted = trace.finish();
  int syncThreadSyncs = 0, otherSyncs = 0;
  std::string seen;
  for (const auto& [tid, calls] : counted.byThread) {
    const std::string name = trace.nameOf(tid);
    seen += "thread " + tid + " (" + name + "):";
    for (const auto& [call, count] : calls) {
      seen += " " + call + " " + std::to_string(count);
      if (isSync(call)) (name == "gunmo-sync" ? syncThreadSyncs : otherSyncs) += count;
    }
    seen += "\n";
  }
  const int writeBacks = CALLERS * ROUNDS;
  EXPECT_EQ(otherSyncs, 0) << seen;
  EXPECT_GE(syncThreadSyncs, ROUNDS) << seen;
  EXPECT_LE(syncThreadSyncs, writeBacks / 2) << "write-backs made at once did not share syncs:\n" << seen;
  std::printf("syncs for %d write-backs, %d at once %d times: %d\n", writeBacks, CALLERS, ROUNDS,
              syncThreadSyncs);
}

}  // namespace
