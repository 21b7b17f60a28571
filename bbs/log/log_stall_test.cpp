// The log never holds a caller up: the real gunmo-bbs with its log on a
// pipe nobody reads, and on a terminal stopped with Ctrl-S, while
// connections come and go (each one logs) and a logged-in caller types.
// The bound here is a generous stall check; scripts/reliability measures
// the round trip itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cctype>
#include <thread>

// Before the terminal's headers, whose ECHO macro would replace its option name.
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"
#include "bbs/login/users.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr const char* kRico = "Rico Suave";
constexpr const char* kPassword = "tres palabras secretas";
// A generous stall check here; scripts/reliability sets 10 s and 100 ms.
milliseconds settingOr(const char* name, milliseconds otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? milliseconds(std::atoi(text)) : otherwise;
}
const milliseconds kTrafficTime = settingOr("GUNMO_LOG_STALL_MS", 3s);
const milliseconds kStallBound = settingOr("GUNMO_LOG_STALL_BOUND_MS", 2s);
// Enough connections that their lines ("connection from 127.0.0.1 port N on
// channel N (telnet)", 80 bytes and more, each) overflow the writer's queue
// of 1 MiB and a pipe's 64 KiB, however slowly a loaded machine serves them.
constexpr int kEnoughConnections = 16000;
constexpr auto kLongestTraffic = 90s;

struct Traffic {
  milliseconds slowest{0};  // the slowest key's round trip
  int keys = 0;             // keys typed and answered
  int connections = 0;      // connections made and dropped meanwhile
  milliseconds time{0};     // how long it went on
};

// Connections that come and hang up as soon as the server has taken them
// (it has logged them once it answers or hangs up), so that `made` counts
// lines the log really got, not connections still waiting to be accepted.
void churn(uint16_t port, std::atomic<bool>& running, std::atomic<int>& made) {
  while (running) {
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      pollfd answer{socket, POLLIN, 0};
      if (::poll(&answer, 1, 5000) > 0) ++made;
    }
    ::close(socket);
  }
}

class LogStallTest : public InitDirTest {
 protected:
  void SetUp() override {
    InitDirTest::SetUp();
    givePassword(kRico, kPassword);
  }

  std::vector<std::string> serveArguments() const {
    // Every churning connection is seated and logged: refusals would be
    // few lines, since the log holds them to a few a minute.
    return {GUNMO_BBS_PROGRAM, "serve", "--dir", dir().string(), "--listen", "127.0.0.1:0",
            "--channels", "8", "--per-address", "0"};
  }

  // A logged-in caller at the game's menu types a key again and again,
  // while two threads make connections.
  // With `wantOverflow` it goes on past the traffic time until the log has
  // had enough lines to lose some.
  Traffic runTraffic(uint16_t port, bool wantOverflow) {
    Traffic traffic;
    TelnetTestClient caller(port);
    caller.expect("Your name: ");
    caller.send(std::string(kRico) + "\r\n");
    caller.expect("Password: ");
    caller.send(std::string(kPassword) + "\r\n");
    caller.expect("Your choice: ");
    std::atomic<bool> running = true;
    std::atomic<int> made = 0;
    std::thread first(churn, port, std::ref(running), std::ref(made));
    std::thread second(churn, port, std::ref(running), std::ref(made));
    auto start = std::chrono::steady_clock::now();
    auto goOn = [&] {
      auto now = std::chrono::steady_clock::now();
      if (now >= start + kLongestTraffic) return false;
      return now < start + kTrafficTime || (wantOverflow && made < kEnoughConnections);
    };
    while (goOn() && !::testing::Test::HasFailure()) {
      // A key the game's menu does not know: it shows its prompt again.
      auto sent = std::chrono::steady_clock::now();
      caller.send("x");
      if (caller.expect("Your choice: ").empty()) break;
      traffic.slowest = std::max(traffic.slowest, std::chrono::duration_cast<milliseconds>(
                                                      std::chrono::steady_clock::now() - sent));
      ++traffic.keys;
      std::this_thread::sleep_for(5ms);
    }
    running = false;
    first.join();
    second.join();
    traffic.connections = made;
    traffic.time = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    return traffic;
  }
};

// One line of figures, which scripts/reliability prints.
void report(const char* log, const Traffic& traffic, long lost) {
  std::cout << "log stall, " << log << ": " << traffic.keys << " keys in "
            << traffic.time.count() / 1000.0 << " s, slowest round trip "
            << traffic.slowest.count() << " ms (bound " << kStallBound.count() << " ms), "
            << traffic.connections << " connections meanwhile, " << lost << " lines lost\n";
}

// The sum of every "log: N lines lost" in the text, or -1 when there is none.
long lostLines(const std::string& text) {
  const std::string before = "log: ", after = " lines lost";
  long lost = -1;
  for (size_t at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
    size_t digits = at + before.size(), end = digits;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == digits || text.compare(end, after.size(), after) != 0) continue;
    lost = std::max(lost, 0L) + std::stol(text.substr(digits, end - digits));
  }
  return lost;
}

struct PipeEnds {
  int read = -1, write = -1;
  PipeEnds() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) read = ends[0], write = ends[1];
  }
  ~PipeEnds() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void closeWrite() {
    ::close(write);
    write = -1;
  }
  // Reads what is there until `text` shows or the bound passes.
  std::string readUntil(const std::string& text, milliseconds bound = 10s) {
    std::string got;
    readDescriptorUntil(read, text, got, bound);
    return got;
  }
};

uint16_t portFrom(const std::string& text) {
  const std::string before = "Call in with: telnet 127.0.0.1 ";
  size_t at = text.find(before);
  if (at == std::string::npos) return 0;
  return static_cast<uint16_t>(std::stoi(text.substr(at + before.size())));
}

// The real server with its standard output and its log each on a pipe of
// ours; the log's pipe is read only when the test reads it.
struct PipedServe {
  explicit PipedServe(const std::vector<std::string>& arguments)
      : process(spawnProgram(arguments, out.write, err.write)) {
    out.closeWrite();
    err.closeWrite();
    port = portFrom(out.readUntil("(Ctrl-C"));
  }
  PipeEnds out, err;
  ChildProcess process;
  uint16_t port = 0;  // 0 when it did not say one
};

TEST_F(LogStallTest, ALogOnAPipeNobodyReadsHoldsNoCallerUp) {
  PipedServe server(serveArguments());
  ASSERT_NE(server.port, 0);

  Traffic traffic = runTraffic(server.port, true);
  EXPECT_GT(traffic.keys, 0);
  EXPECT_LT(traffic.slowest, kStallBound);
  EXPECT_GE(traffic.connections, kEnoughConnections) << "in " << traffic.time.count() << " ms";

  // Read at last: the writer goes on, and says how many lines it lost.
  std::string log = server.err.readUntil("lines lost\n", 60s);
  EXPECT_GT(lostLines(log), 0) << traffic.connections << " connections; log ends: "
                               << log.substr(log.size() > 300 ? log.size() - 300 : 0);
  report("pipe nobody reads", traffic, lostLines(log));
  server.process.signal(SIGTERM);
  std::thread reader([&server] { server.err.readUntil(" stopped\n"); });
  EXPECT_TRUE(exitedWith(server.process.wait(), 0));
  reader.join();
}

TEST_F(LogStallTest, SigtermStopsWithExitZeroWhileTheLogIsStuck) {
  PipedServe server(serveArguments());
  ASSERT_NE(server.port, 0);
  runTraffic(server.port, false);
  auto before = std::chrono::steady_clock::now();
  server.process.signal(SIGTERM);
  EXPECT_TRUE(exitedWith(server.process.wait(), 0));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(LogStallTest, ATerminalStoppedWithCtrlSHoldsNoCallerUp) {
  PtyProgram server(serveArguments());
  ASSERT_TRUE(server.started());
  server.expect("(Ctrl-C");
  uint16_t port = portFrom(server.screen());
  ASSERT_NE(port, 0);
  server.type("\x13");  // Ctrl-S: the terminal takes no more output

  Traffic traffic = runTraffic(port, true);
  EXPECT_GT(traffic.keys, 0);
  EXPECT_LT(traffic.slowest, kStallBound);

  server.type("\x11");  // Ctrl-Q
  server.expect("lines lost");
  EXPECT_GT(lostLines(server.screen()), 0);
  report("terminal stopped with Ctrl-S", traffic, lostLines(server.screen()));
  server.child().signal(SIGTERM);
  server.expect(" stopped");
  EXPECT_TRUE(exitedWith(server.child().wait(), 0));
}

}  // namespace
