/*
 * Starts the BBS server as a child process in a freshly made directory, plays callers against it
 * over loopback TCP, and afterwards compares the player file on disk, byte for byte, with what a
 * model of the shop predicts. runLoad and runAbuse share one path: build players and records, lay
 * out the directory, start the server, run caller threads, stop the server, compare. Each
 * conversation changes its own element of finalRecords through the model while it checks the
 * server's text, so the threads need no lock there. A failed step returns false with its reason
 * kept in the Caller, and the run collects these reasons in Errors. The comparison has to come
 * after the server has stopped, when nothing can still be writing.
 */
#include "reliability/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "bbs/login/users.h"
#include "reliability/shop_model.h"
#include "text/amount.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the server our own
// environment.
extern char** environ;

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds REPLY_WAIT{15000};  // for any one answer of the server
constexpr int RECORD = shopmodel::RECORD_SIZE;
const std::string MENU_END = "? \x1b[1;37m";  // the end of the shop's main menu

// ---- The server as a child process ----------------------------------------------

class ServerProcess {
 public:
  // Blocks until the server has named its port. A constructor has no return value, so failure is
  // told through `error`, which stays untouched on success: pass it in empty and look at it before
  // using the object. The default `extra` serves runAbuse, whose callers all come from the same
  // address.
  ServerProcess(const std::string& program, const std::filesystem::path& dir, int channels,
                int idleSeconds, const std::filesystem::path& logPath, std::string& error,
                const std::vector<std::string>& extra = {"--per-address", "0",
                                                         "--new-players-per-hour", "0"}) {
    int out[2];
    if (pipe(out) != 0) {
      error = "pipe: " + std::string(std::strerror(errno));
      return;
    }
    // The child carries these out in the order they are added. Its standard output becomes the
    // pipe we read the port from, while its standard error goes to the log file, emptied at each
    // start.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Port 0 lets the kernel pick a free port, so runs side by side cannot collide. It is also why
    // the port has to be read back from the server's output.
    std::vector<std::string> args = {program, "serve", "--dir", dir.string(), "--listen",
                                     "127.0.0.1:0", "--channels", std::to_string(channels),
                                     "--idle-seconds", std::to_string(idleSeconds),
                                     "--charset", "cp437"};  // its callers answer no probe
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers lead into the strings of `args`, so that vector must be complete before this
    // loop and stay unchanged until the spawn. The null at the end is how the child finds the end
    // of its arguments.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must go before we read: while it is open, a server that dies early
    // would never show up as end of file, and the loop below would sit out its whole deadline.
    close(out[1]);
    // posix_spawn returns the error number instead of setting errno, hence strerror of the result.
    if (spawned != 0) {
      close(out[0]);
      pid_ = -1;
      error = "cannot start " + program + ": " + std::strerror(spawned);
      return;
    }
    // "Call in with: telnet 127.0.0.1 PORT ..."
    std::string line;
    Clock::time_point deadline = Clock::now() + milliseconds(20000);
    // The 200 ms poll bounds each wait so that the deadline is looked at again even when the
    // server prints nothing. End of file, when the server has exited, ends the loop at once.
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd wait{out[0], POLLIN, 0};
      if (poll(&wait, 1, 200) <= 0) continue;
      char chunk[256];
      ssize_t got = read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      line.append(chunk, static_cast<size_t>(got));
    }
    close(out[0]);
    const std::string marker = "telnet 127.0.0.1 ";
    size_t at = line.find(marker);
    if (at != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(line.c_str() + at + marker.size()));
    if (port_ == 0) error = "the server did not say its port (see " + logPath.string() + ")";
  }

  ~ServerProcess() { stop(); }

  uint16_t port() const { return port_; }

  // Not const, because a waitpid that finds the child ended also reaps it. From then on its number
  // may belong to another process, so pid_ becomes -1 and neither stop nor rssKiB touches it
  // again.
  bool running() {
    if (pid_ < 0) return false;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  // Resident memory as Linux reports it under /proc, in KiB: a line such as "VmRSS:   5120 kB"
  // gives 5120, the 6 being the length of the label. A process already reaped gives 0, so read
  // this before stopping the server.
  long rssKiB() const {
    if (pid_ < 0) return 0;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
  }

  // SIGTERM, then SIGKILL after a bound. Returns whether it stopped cleanly.
  bool stop() {
    // A server already stopped, or found dead by running(), gives false here. This also lets the
    // destructor call stop again after an explicit one without sending a signal to anybody.
    if (pid_ < 0) return false;
    kill(pid_, SIGTERM);
    Clock::time_point deadline = Clock::now() + milliseconds(10000);
    int status = 0;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it reaps the child so that no zombie
    // outlives the run.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return false;
  }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// ---- One caller -------------------------------------------------------------------

// A raw telnet client: negotiation is read and ignored (the server works
// with a client that agrees to nothing), the rest is text.
class Caller {
 public:
  Caller() = default;
  // The object owns its socket and closes it when it goes, so a copy would close the same
  // descriptor twice. Code that has to hand a Caller on keeps it in a unique_ptr.
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  ~Caller() { hangUp(); }

  // From `source` (an address of 127.0.0.0/8) when given.
  bool connect(uint16_t port, const char* source = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return fail("socket: " + std::string(std::strerror(errno)));
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        return fail("bind: " + std::string(std::strerror(errno)));
      }
    }
    int one = 1;
    // Keys are sent as single bytes. Without this option the kernel may hold one back until
    // earlier data is acknowledged, and that delay would be counted in the keystroke times.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return fail("connect: " + std::string(std::strerror(errno)));
    }
    return true;
  }

  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Sends everything, or fails when the server has gone.
  bool send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return. The default
      // SIGPIPE would end the whole test process, not just this caller.
      ssize_t done = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return fail("send: " + std::string(std::strerror(errno)));
      sent += static_cast<size_t>(done);
    }
    return true;
  }

  // Sends what fits now without waiting; false once the server has gone.
  bool sendSome(std::string_view bytes, size_t& sent) {
    // True with `sent` at 0 means that the socket's buffer is full: the caller should pause and
    // offer the same bytes again. On false `sent` is left as it was.
    ssize_t done = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      sent = 0;
      return true;
    }
    if (done <= 0) return fail("send: " + std::string(std::strerror(errno)));
    sent = static_cast<size_t>(done);
    return true;
  }

  // Reads until the text shows `wanted` after the last thing expected.
  bool expect(const std::string& wanted, milliseconds wait = REPLY_WAIT) {
    // A match erases everything up to and including itself, so calls must follow the order in
    // which the server prints: text that was skipped to reach one match cannot be found by a later
    // call.
    Clock::time_point deadline = Clock::now() + wait;
    while (true) {
      size_t at = text_.find(wanted, mark_);
      if (at != std::string::npos) {
        text_.erase(0, at + wanted.size());
        mark_ = 0;
        return true;
      }
      // Keep only what a later match could still start in.
      if (text_.size() > 4 * wanted.size() + 65536) {
        // The search has just failed, so a new match must end in bytes still to come and can start
        // no earlier than this. With 10 bytes wanted and 65577 held, the next search starts at
        // 65567 and not at 0. Only the start of the search moves; the text stays until a match
        // erases it.
        mark_ = text_.size() - wanted.size();
      }
      if (!readSome(deadline)) {
        return fail("waited for \"" + printable(wanted) + "\"; last seen \"" +
                    printable(text_.substr(text_.size() > 200 ? text_.size() - 200 : 0)) + "\": " +
                    error_);
      }
    }
  }

  // Reads until the server closes the connection.
  bool closedByServer(milliseconds wait = REPLY_WAIT) {
    // Reads until readSome fails, then tells the reasons apart by their wording: "closed" and
    // anything starting with "recv", such as a reset, count as closed, while a timeout does not.
    // Changing those texts in readSome changes this result.
    Clock::time_point deadline = Clock::now() + wait;
    while (readSome(deadline)) {
      if (text_.size() > 65536) text_.erase(0, text_.size() - 1024);
    }
    return error_ == "closed" || error_.rfind("recv", 0) == 0;
  }

  // Takes what has arrived, without waiting.
  bool drain() {
    // True means that nothing more is waiting and the connection still stands; false means that it
    // has ended or failed. Unlike the other reads this one leaves error_ alone.
    char chunk[8192];
    while (true) {
      ssize_t got = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        take(chunk, static_cast<size_t>(got));
        if (text_.size() > 65536) text_.erase(0, text_.size() - 1024);
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
  }

  const std::string& lastError() const { return error_; }
  const std::string& text() const { return text_; }

 private:
  bool readSome(Clock::time_point deadline) {
    Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return fail("no answer in time");
    pollfd wait{fd_, POLLIN, 0};
    // The cast rounds down, so with 0.4 ms left the wait would be 0 and poll would give up before
    // the deadline. The extra millisecond rounds it up.
    int ready = poll(&wait, 1, static_cast<int>(std::chrono::duration_cast<milliseconds>(left).count()) + 1);
    if (ready == 0) return fail("no answer in time");
    if (ready < 0) return fail("poll: " + std::string(std::strerror(errno)));
    char chunk[8192];
    ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got == 0) return fail("closed");
    if (got < 0) return fail("recv: " + std::string(std::strerror(errno)));
    take(chunk, static_cast<size_t>(got));
    return true;
  }

  // Strips telnet commands and appends the rest to text_. The state is a member because a command
  // may be split between two reads. The bytes 255, 251, 1, 'H' add only the H; 255 twice is the
  // escape for a single data byte of 255.
  void take(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case State::Data:
          if (c == 255) state_ = State::Command;
          else text_ += static_cast<char>(c);
          break;
        case State::Command:
          if (c == 255) {
            text_ += static_cast<char>(c);
            state_ = State::Data;
          } else if (c == 250) {
            state_ = State::Sub;
          } else if (c >= 251) {
            state_ = State::Option;
          } else {
            state_ = State::Data;
          }
          break;
        case State::Option: state_ = State::Data; break;
        case State::Sub: if (c == 255) state_ = State::SubCommand; break;
        // Only 255 followed by 240 ends a subnegotiation. With any other byte after 255, including
        // a second 255, we are still inside it and go on skipping.
        case State::SubCommand: state_ = c == 240 ? State::Data : State::Sub; break;
      }
    }
  }

  // Returns false so that a failing step can store its reason and return in one statement. A later
  // success does not clear error_, so it means something only right after a false.
  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

  // Escape sequences and other control bytes become dots, so that an error message holding server
  // output cannot recolour or move the cursor of the terminal it is printed on.
  static std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (c >= 32 && c < 127) out += static_cast<char>(c);
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else out += '.';
    }
    return out;
  }

  enum class State { Data, Command, Option, Sub, SubCommand };
  int fd_ = -1;
  State state_ = State::Data;
  std::string text_;
  size_t mark_ = 0;
  std::string error_;
};

// ---- The BBS directory ------------------------------------------------------------

struct Player {
  std::string name;
  std::string password;
  // Index into the run's records, which is also the position in the player file. Bystanders sit in
  // between, so with four callers these are 0, 2, 4 and 6.
  int recordNo;
};

// The standard fixes the output of mt19937 for a given seed, while its distributions may differ
// between libraries; taking the remainder keeps a run repeatable anywhere. `n` must be above 0.
class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  int below(int n) { return static_cast<int>(engine_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  uint32_t next() { return engine_(); }

 private:
  std::mt19937 engine_;
};

// The base handed to makeRecord. Whatever it leaves of these random bytes makes a stray write
// visible to countChanged, where a record of zeros would hide zeros written over it.
std::string noise(Dice& dice) {
  std::string bytes(RECORD, '\0');
  for (char& byte : bytes) byte = static_cast<char>(dice.below(256));
  return bytes;
}

const char* const BASE_NAMES[] = {"Fists!", "Stick", "Club", "Knife", "Axe", "Sword",
                                  "Pistol", "Musket", "Rifle", "Grenade", "Mortar",
                                  "Cannon", "Tank", "Jet", "Missile", "Nuke"};

// A player of the load: some gold, maybe a weapon of the game's list.
std::string playerRecord(Dice& dice, const std::string& name) {
  // The number doubles as the index into BASE_NAMES: 0 is "Fists!" for the unarmed 60 percent, and
  // 1 to 15 are the weapons. Number and name have to be taken together so that the record agrees
  // with itself.
  uint16_t weapon = dice.chance(40) ? static_cast<uint16_t>(1 + dice.below(15)) : 0;
  int32_t gold = static_cast<int32_t>(dice.next() % 5000000u);
  uint16_t strength = static_cast<uint16_t>(2000 + dice.below(3000));
  return shopmodel::makeRecord(noise(dice), name, weapon, BASE_NAMES[weapon], gold, strength);
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A BBS directory made by `gunmo-bbs init`, with our players in its
// player file and their passwords (hashed at the cheapest cost, which the
// server checks as fast) in its users file. Returns the player file.
std::optional<std::string> makeBbs(const std::string& program, const std::filesystem::path& dir,
                                   const std::vector<std::string>& records,
                                   const std::vector<Player>& players, std::string& error) {
  // Whatever an earlier run left is removed first, or its players would mix with ours. Only the
  // parent folder is made here; the folder itself is left to the init command.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::filesystem::create_directories(dir.parent_path(), ignored);
  // The quotes keep a path with spaces in one piece for the shell. Neither path may itself contain
  // a single quote.
  std::string command = "'" + program + "' init '" + dir.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    error = "gunmo-bbs init failed";
    return std::nullopt;
  }
  std::string file;
  for (const std::string& record : records) file += record;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file. Its success is not looked at here; reading the file back further down catches a write
  // that did not arrive in full.
  std::ofstream(dir / "QVURN" / "PLAYER.DAT", std::ios::binary | std::ios::trunc) << file;
  std::ofstream users(dir / USERS_FILE_NAME, std::ios::trunc);
  for (const Player& player : players) {
    std::optional<std::string> hash = hashPassword(player.password, minimumPasswordCost());
    if (!hash) {
      error = "cannot hash a password";
      return std::nullopt;
    }
    users << player.name << '\t' << *hash << '\n';
  }
  users.close();
  if (readWholeFile(dir / "QVURN" / "PLAYER.DAT") != file) {
    error = "cannot write the player file";
    return std::nullopt;
  }
  return file;
}

// Differing positions in the common part plus the difference in length, so 0 means identical. For
// "abcd" against "abX" that is 1 for the extra byte and 1 for the third position, 2 in all.
long countChanged(const std::string& now, const std::string& expected) {
  long changed = static_cast<long>(now.size() > expected.size() ? now.size() - expected.size()
                                                                 : expected.size() - now.size());
  for (size_t i = 0; i < now.size() && i < expected.size(); ++i) changed += now[i] != expected[i];
  return changed;
}

// The bytes of the folder's player file that differ from the records a run
// should have left.
// `appended`: others may have added records behind them.
long bytesChangedFrom(const std::filesystem::path& dir, const std::vector<std::string>& finalRecords,
                      bool appended = false) {
  std::string expected;
  for (const std::string& record : finalRecords) expected += record;
  std::string now = readWholeFile(dir / "QVURN" / "PLAYER.DAT");
  // Extra bytes at the end are cut off before counting, so that additions do not count as damage.
  // A file that became shorter is not padded, and its lost bytes still count.
  if (appended && now.size() > expected.size()) now.resize(expected.size());
  return countChanged(now, expected);
}

// ---- A caller's conversation --------------------------------------------------------

std::string grouped(int32_t value) {
  char text[AMOUNT_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return groupThousands(text);
}

// From the name prompt, already seen, to the game's menu.
bool answerLogin(Caller& caller, const Player& player) {
  return caller.send(player.name + "\r\n") && caller.expect("Password: ") &&
         caller.send(player.password + "\r\n") && caller.expect("Hello, " + player.name + "!") &&
         caller.expect("Your choice: ");
}

// Split from answerLogin because expect uses up the prompt: a caller who waited for "Your name: "
// to learn whether a line was free must go on with answerLogin, or would wait for a second prompt.
bool logIn(Caller& caller, const Player& player) {
  return caller.expect("Your name: ") && answerLogin(caller, player);
}

// Two steps, since MENU_END is only a question mark, a blank and a colour and might match some
// earlier prompt. The menu's own question has to be seen first.
bool expectMenu(Caller& caller) {
  return caller.expect("What will it be, ") && caller.expect(MENU_END);
}

struct VisitCount {
  long purchases = 0;
  long sales = 0;
};

// One purchase, as the model decides what the shop asks.
bool buyOnce(Caller& caller, std::string& record, Dice& dice, VisitCount& count) {
  // Mostly what the player can pay for, sometimes not.
  std::vector<int> rows;
  // The index is the row number, so entry 0 is only a filler. The table merely steers the choice
  // of a row; what the purchase should lead to is decided by the model.
  static const int32_t prices[] = {0, 250, 1100, 3200, 10500, 31000, 101000, 160000, 210000,
                                   420000, 1200000, 4200000, 14000000, 44000000, 140000000,
                                   440000000};
  for (int row = 1; row <= 15; ++row) {
    if (prices[row] <= shopmodel::goldOf(record)) rows.push_back(row);
  }
  // With 5000 gold, rows 1 to 3 can be paid for: 85 percent of the time one of them is taken,
  // otherwise any of the 15. The empty check comes first because below must not be given 0.
  int row = rows.empty() || dice.chance(15) ? 1 + dice.below(15)
                                            : rows[static_cast<size_t>(dice.below(static_cast<int>(rows.size())))];
  const std::string line = std::to_string(row);
  if (!caller.send("b") || !caller.expect("Which number, amigo? ") || !caller.send(line + "\r\n")) {
    return false;
  }
  shopmodel::Ledger ledger;
  // Has to be asked before buy, which may change the record. When the shop puts no question, no
  // answer may be sent either: the stray key would be read as the next command.
  if (!shopmodel::buyAsks(record, line)) {
    shopmodel::buy(record, line, true, ledger);
    return caller.expect("You carry a weapon already") && expectMenu(caller);
  }
  const bool yes = dice.chance(80);
  if (!caller.expect("(y/N) ") || !caller.send(yes ? "y" : "n")) return false;
  // The model changes the record in place and names the outcome, which picks the text the server
  // must show. NoGold is the one outcome after which no menu is awaited here; if one does come,
  // the next expect passes over it.
  switch (shopmodel::buy(record, line, yes, ledger)) {
    case shopmodel::Outcome::Bought:
      ++count.purchases;
      return caller.expect("Excelente!") && expectMenu(caller);
    case shopmodel::Outcome::NoGold: return caller.expect("Ramon is no charity!");
    case shopmodel::Outcome::TooStrong: return caller.expect("too strong already") && expectMenu(caller);
    default: return caller.expect("Ramon keeps it") && expectMenu(caller);
  }
}

bool sellOnce(Caller& caller, std::string& record, Dice& dice, VisitCount& count) {
  if (!caller.send("s")) return false;
  shopmodel::Ledger ledger;
  // Refusals take the same two-way split as in buyOnce: without a question, nothing is typed. Bare
  // fists have a text of their own, and the other refusals use the one the model supplies.
  if (!shopmodel::sellAsks(record)) {
    shopmodel::Outcome refusal = shopmodel::sell(record, true, ledger);
    const char* told = refusal == shopmodel::Outcome::NothingToSell ? "Those are your fists"
                                                                     : shopmodel::markerOf(refusal);
    return caller.expect(told) && expectMenu(caller);
  }
  const bool yes = dice.chance(80);
  if (!caller.expect("(y/N) ") || !caller.send(yes ? "y" : "n")) return false;
  if (shopmodel::sell(record, yes, ledger) == shopmodel::Outcome::Sold) {
    ++count.sales;
    return caller.expect("The gold is yours") && expectMenu(caller);
  }
  return caller.expect("Keep it then") && expectMenu(caller);
}

// From the game's menu into the shop, a few purchases and sales, and back;
// the game's menu then shows the record as the model has it.
bool visitShop(Caller& caller, std::string& record, Dice& dice, VisitCount& count,
               std::vector<double>* keystrokeMs = nullptr) {
  // The clock starts before the key is sent and stops once the first words of the answer are
  // found, so a sample covers the round trip and the server's work but not the rest of the menu.
  // Failed visits add no sample.
  Clock::time_point typed = Clock::now();
  if (!caller.send("v") || !caller.expect("You walk over")) return false;
  if (keystrokeMs != nullptr) {
    keystrokeMs->push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
  }
  if (!expectMenu(caller)) return false;
  for (int action = 1 + dice.below(3); action > 0; --action) {
    // An unarmed player mostly buys, yet 15 percent of the time tries to sell his fists; an armed
    // one mostly sells, yet 25 percent of the time tries to buy. That way the refusals are met as
    // well as the sales.
    bool buying = shopmodel::weaponOf(record) == 0 ? dice.chance(85) : dice.chance(25);
    if (!(buying ? buyOnce(caller, record, dice, count) : sellOnce(caller, record, dice, count))) {
      return false;
    }
  }
  // The line end after each value is part of what is expected: without it a strength of 210 would
  // also be satisfied by 2100. The order is that of the screen, as expect drops what it passes.
  return caller.send("q") && caller.expect("Back from the Cuban Gunmonger.") &&
         caller.expect("Gold:     " + grouped(shopmodel::goldOf(record)) + "\r\n") &&
         caller.expect("Weapon:   " + shopmodel::weaponNameOf(record) + "\r\n") &&
         caller.expect("Strength: " + std::to_string(shopmodel::strengthOf(record)) + "\r\n") &&
         caller.expect("Your choice: ");
}

bool sayGoodbye(Caller& caller) {
  // Waiting for the server to hang up, and not just for its farewell, means that it has ended this
  // call before the same player connects again.
  return caller.send("q") && caller.expect("Goodbye!") && caller.closedByServer();
}

// Shared by all caller threads. Only the first 20 lines are kept, as the earliest failures say
// most; lines() returns a copy made under the lock, so a reader is not disturbed by later
// additions.
class Errors {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (lines_.size() < 20) lines_.push_back(line);
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace

// ---- Load ----------------------------------------------------------------------------

LoadFigures runLoad(const LoadConfig& config) {
  LoadFigures figures;
  Dice dice(config.seed);
  std::vector<Player> players;
  std::vector<std::string> records;
  for (int i = 0; i < config.callers; ++i) {
    players.push_back({"Load " + std::to_string(i), "secret " + std::to_string(dice.next()),
                       static_cast<int>(records.size())});
    records.push_back(playerRecord(dice, players.back().name));
    // A player nobody plays between any two: no write may reach it.
    records.push_back(playerRecord(dice, "Bystander " + std::to_string(i)));
  }
  const std::filesystem::path dir = config.work / "load-bbs";
  std::string error;
  std::optional<std::string> file = makeBbs(config.program, dir, records, players, error);
  if (!file) {
    figures.errors.push_back(error);
    return figures;
  }
  // A channel count of 0 stands for one line per caller, enough for the callers alone. Anything
  // run alongside needs lines of its own, so the configuration must then give a number.
  ServerProcess server(config.program, dir, config.channels > 0 ? config.channels : config.callers,
                       600, config.work / "load-server.log", error,
                       config.serverArguments);
  if (!error.empty()) {
    figures.errors.push_back(error);
    return figures;
  }

  Errors errors;
  std::atomic<long> calls{0}, visits{0}, purchases{0}, sales{0};
  std::atomic<int> firstCallsDone{0};
  std::atomic<int> finished{0};  // callers that stopped before their first call was done
  const Clock::time_point end = Clock::now() + config.duration;
  // Threads hold references into this vector, so it must not grow or shrink until they are joined.
  // Bystander entries are never touched and must come back from the disk as they went in.
  std::vector<std::string> finalRecords = records;
  std::vector<std::vector<double>> keystrokes(static_cast<size_t>(config.callers));
  std::atomic<bool> callersDone{false};
  std::thread alongside;
  if (config.alongside) {
    alongside = std::thread([&] { config.alongside(server.port(), callersDone); });
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < config.callers; ++i) {
    threads.emplace_back([&, i] {
      const std::string source = "127.2.0." + std::to_string(i + 1);
      // Each thread has its own generator, since Dice has no lock. The seed depends only on
      // config.seed and the caller's number, so a caller's sequence of draws does not depend on
      // how the threads are scheduled.
      Dice mine(config.seed ^ (0x9E3779B9u * static_cast<uint32_t>(i + 1)));
      const Player& player = players[static_cast<size_t>(i)];
      std::string& record = finalRecords[static_cast<size_t>(player.recordNo)];
      int call = 0;
      // The time is looked at only between calls: one begun just before the end still runs to its
      // goodbye, so a run can last longer than its duration but no visit is cut off halfway.
      for (; config.callsPerCaller == 0 ? Clock::now() < end : call < config.callsPerCaller; ++call) {
        Caller caller;
        VisitCount count;
        bool ok = caller.connect(server.port(), config.manyAddresses ? source.c_str() : nullptr) &&
                  logIn(caller, player);
        for (int visit = 1 + mine.below(2); ok && visit > 0; --visit) {
          ok = visitShop(caller, record, mine, count, &keystrokes[static_cast<size_t>(i)]);
          if (ok) ++visits;
        }
        ok = ok && sayGoodbye(caller);
        // Added for a failed call too, since these purchases were confirmed by the server before
        // the failure.
        purchases += count.purchases;
        sales += count.sales;
        if (!ok) {
          errors.add(player.name + ", call " + std::to_string(call + 1) + ": " + caller.lastError());
          if (call == 0) ++finished;
          return;
        }
        ++calls;
        if (call == 0) ++firstCallsDone;
      }
      // Reached with call at 0 when the time was up before a first call could start. Together with
      // the count in the failure branch and firstCallsDone, each caller adds exactly one to the
      // sum awaited below, so that wait can end.
      if (call == 0) ++finished;
    });
  }
  // The server's memory once every caller is in full swing, and at the end.
  while (firstCallsDone + finished < config.callers && server.running()) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  figures.rssWarmKiB = server.rssKiB();
  // The order matters: the callers finish first, then the flag tells the function alongside to
  // stop, and only then is it joined. Joining it before setting the flag could wait forever on a
  // function that runs until told.
  for (std::thread& thread : threads) thread.join();
  callersDone = true;
  if (alongside.joinable()) alongside.join();
  for (const std::vector<double>& mine : keystrokes) {
    figures.keystrokeMs.insert(figures.keystrokeMs.end(), mine.begin(), mine.end());
  }
  // Memory and state are read before stop, after which the process is gone and they would give 0
  // and false.
  figures.rssEndKiB = server.rssKiB();
  figures.serverStayedUp = server.running();
  server.stop();

  figures.calls = calls;
  figures.visits = visits;
  figures.purchases = purchases;
  figures.sales = sales;
  figures.errors = errors.lines();
  figures.recordsChecked = static_cast<long>(finalRecords.size());
  figures.bytesChanged = bytesChangedFrom(dir, finalRecords, static_cast<bool>(config.alongside));
  return figures;
}

// ---- Abuse ---------------------------------------------------------------------------

AbuseFigures runAbuse(const AbuseConfig& config) {
  AbuseFigures figures;
  Dice dice(config.seed);
  const std::vector<std::string> names = {"Witness", "Long Liner", "Never Reads", "Late Comer"};
  std::vector<Player> players;
  std::vector<std::string> records;
  for (const std::string& name : names) {
    players.push_back({name, "secret " + std::to_string(dice.next()), static_cast<int>(records.size())});
    records.push_back(playerRecord(dice, name));
    records.push_back(playerRecord(dice, name + " Bystander"));
  }
  // The indexes follow the order of `names`. References are fine from here on because `players` no
  // longer grows.
  const Player& witness = players[0];
  const Player& longLiner = players[1];
  const Player& nonReader = players[2];
  const Player& lateComer = players[3];

  const std::filesystem::path dir = config.work / "abuse-bbs";
  std::string error;
  std::optional<std::string> file = makeBbs(config.program, dir, records, players, error);
  if (!file) {
    figures.errors.push_back(error);
    return figures;
  }
  ServerProcess server(config.program, dir, config.channels, config.idleSeconds,
                       config.work / "abuse-server.log", error);
  if (!error.empty()) {
    figures.errors.push_back(error);
    return figures;
  }
  Errors errors;
  std::vector<std::string> finalRecords = records;

  // The witness: one call, visit after visit, until the abuse is over.
  std::atomic<bool> abuseOver{false};
  std::atomic<long> witnessVisits{0};
  std::atomic<bool> witnessIn{false};
  std::thread witnessThread([&] {
    Dice mine(config.seed + 1);
    Caller caller;
    VisitCount count;
    std::string& record = finalRecords[static_cast<size_t>(witness.recordNo)];
    bool ok = caller.connect(server.port()) && logIn(caller, witness);
    // Set even when the login failed, so that the main thread does not wait out its full bound;
    // the failure itself is reported when the thread ends.
    witnessIn = true;
    // The flag is looked at only between visits, so the witness always leaves from the game's
    // menu. The second condition asks for at least one visit even if the abuse ends first.
    while (ok && (!abuseOver || witnessVisits == 0)) {
      ok = visitShop(caller, record, mine, count);
      if (ok) ++witnessVisits;
    }
    ok = ok && sayGoodbye(caller);
    if (!ok) errors.add("witness: " + caller.lastError());
  });
  Clock::time_point started = Clock::now();
  while (!witnessIn && Clock::now() - started < REPLY_WAIT) std::this_thread::sleep_for(milliseconds(10));
  figures.rssBeforeKiB = server.rssKiB();
  // Waits for that many more visits to be completed; one already under way counts. It gives up
  // early once any error is recorded, so a first failure can bring further "not served" lines
  // after it, and the first line is the one to read.
  auto witnessDoes = [&](long visits) {
    long from = witnessVisits;
    Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    while (witnessVisits < from + visits && Clock::now() < deadline && !errors.lines().size()) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    return witnessVisits >= from + visits;
  };

  // Garbage: random bytes, telnet commands among them, as fast as they go.
  {
    std::vector<std::thread> threads;
    std::atomic<long> sent{0}, dropped{0};
    for (int i = 0; i < config.garbageConnections; ++i) {
      threads.emplace_back([&, i] {
        Dice mine(config.seed + 100 + static_cast<uint32_t>(i));
        Caller caller;
        if (!caller.connect(server.port())) return;
        std::string bytes(1024, '\0');
        size_t total = 0;
        while (total < config.garbageBytes) {
          for (char& byte : bytes) byte = static_cast<char>(mine.chance(10) ? 255 : mine.below(256));
          // Replies are read after each block so that they do not pile up unread; that case has
          // its own part below. A failure of either call means that the server ended the
          // connection, which is counted but is not an error.
          if (!caller.send(bytes) || !caller.drain()) {
            ++dropped;
            break;
          }
          total += bytes.size();
        }
        sent += static_cast<long>(total);
      });
    }
    for (std::thread& thread : threads) thread.join();
    figures.garbageSent = sent;
    figures.garbageDropped = dropped;
    if (!witnessDoes(1)) errors.add("the witness was not served after the garbage");
  }

  // Option floods: negotiation after negotiation, never reading the replies.
  for (int i = 0; i < config.floods; ++i) {
    Caller caller;
    if (!caller.connect(server.port())) break;
    std::string bytes;
    for (int n = 0; n < config.negotiations; ++n) {
      // Three bytes make one negotiation: the command byte, one of the four verbs 251 to 254, and
      // a random option.
      bytes += static_cast<char>(255);
      bytes += static_cast<char>(251 + dice.below(4));
      bytes += static_cast<char>(dice.below(256));
    }
    size_t at = 0;
    Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    while (at < bytes.size() && Clock::now() < deadline) {
      size_t sent = 0;
      if (!caller.sendSome(std::string_view(bytes).substr(at), sent)) break;
      if (sent == 0) std::this_thread::sleep_for(milliseconds(1));
      at += sent;
    }
    // Whole negotiations only: a flood that stopped after 3001 bytes counts as 1000.
    figures.negotiationsSent += static_cast<long>(at / 3);
  }
  if (!witnessDoes(1)) errors.add("the witness was not served after the option floods");

  // Very long lines: at the name prompt and as the shop's weapon number.
  {
    Caller caller;
    std::string& record = finalRecords[static_cast<size_t>(longLiner.recordNo)];
    bool ok = caller.connect(server.port()) && caller.expect("Your name: ") &&
              caller.send(std::string(config.longLine, 'A') + "\r\n") &&
              caller.expect("A name is 1 to 20");
    if (ok) ++figures.longLinesAnswered;
    // The same connection goes on after the refused name, which shows that the rest of the long
    // line was not taken as further input. The weapon number of nines must lead back to the menu,
    // and the gold checked afterwards is that of the untouched starting record.
    ok = ok && logIn(caller, longLiner) && caller.send("v") && expectMenu(caller) &&
         caller.send("b") && caller.expect("Which number, amigo? ") &&
         caller.send(std::string(config.longLine, '9') + "\r\n") && expectMenu(caller);
    if (ok) ++figures.longLinesAnswered;
    ok = ok && caller.send("q") && caller.expect("Back from the Cuban Gunmonger.") &&
         caller.expect("Gold:     " + grouped(shopmodel::goldOf(record)) + "\r\n") &&
         caller.expect("Your choice: ") && sayGoodbye(caller);
    if (!ok) errors.add("long lines: " + caller.lastError());
    if (!witnessDoes(1)) errors.add("the witness was not served after the long lines");
  }

  // A caller who never reads: in the shop, asking for the help again and
  // again; the server must cut it off rather than keep its output.
  {
    Caller caller;
    bool ok = caller.connect(server.port()) && logIn(caller, nonReader) && caller.send("v") &&
              expectMenu(caller);
    if (!ok) errors.add("never reads: " + caller.lastError());
    const std::string help(64, '?');
    long keys = 0;
    Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    while (ok && keys < config.unreadKeys && Clock::now() < deadline) {
      size_t sent = 0;
      if (!caller.sendSome(help, sent)) {
        figures.nonReaderDropped = true;
        break;
      }
      if (sent == 0) std::this_thread::sleep_for(milliseconds(1));
      keys += static_cast<long>(sent);
    }
    figures.unreadKeysSent = keys;
    // The server may have hung up after our last send was accepted, so the sends alone cannot
    // tell. Reading through the backlog to its end shows whether the connection was closed or is
    // merely slow.
    if (ok && !figures.nonReaderDropped) figures.nonReaderDropped = caller.closedByServer();
    // Cut off inside the shop: nothing of the visit is written back.
    if (!witnessDoes(1)) errors.add("the witness was not served after the caller who never reads");
  }

  // More connection attempts than channels, while the witness holds one.
  {
    // Three attempts per channel: with 8 channels that makes 24 for the 7 the witness leaves.
    // Those who are greeted stay connected and silent, and each one who is refused hangs up at the
    // end of its turn.
    std::vector<std::unique_ptr<Caller>> held;
    for (int i = 0; i < 3 * config.channels; ++i) {
      auto caller = std::make_unique<Caller>();
      if (!caller->connect(server.port())) continue;
      ++figures.attempts;
      if (caller->expect("Welcome to the GUNMO BBS", milliseconds(2000))) {
        held.push_back(std::move(caller));
      } else if (caller->text().find("lines of this BBS are busy") != std::string::npos) {
        ++figures.refusedBusy;
      }
    }
    if (!witnessDoes(1)) errors.add("the witness was not served while every channel was held");
    // The silent callers go at the idle time, and their channels with them.
    if (!held.empty()) figures.idleSentAway = held.back()->expect("idle too long", milliseconds(config.idleSeconds * 1000 + 5000));
    // Our side hangs up only now, after the wait for the idle message, so that it is the server's
    // idle limit that is tested and not our own closing.
    held.clear();
    // A caller after them gets a channel again, and is served.
    std::string& record = finalRecords[static_cast<size_t>(lateComer.recordNo)];
    VisitCount count;
    Dice mine(config.seed + 2);
    std::unique_ptr<Caller> late;
    // The server may need a moment to free the channels, so a refusal is tried again after 100 ms.
    // A probe that is turned away is destroyed before the next one connects and holds no line.
    for (int attempt = 0; attempt < 50 && !late; ++attempt) {
      auto probe = std::make_unique<Caller>();
      if (probe->connect(server.port()) && probe->expect("Your name: ", milliseconds(2000))) {
        late = std::move(probe);
      } else {
        std::this_thread::sleep_for(milliseconds(100));
      }
    }
    if (!late) {
      errors.add("late comer: no channel after the silent callers went");
    } else if (!answerLogin(*late, lateComer) || !visitShop(*late, record, mine, count) ||
               !sayGoodbye(*late)) {
      errors.add("late comer: " + late->lastError());
    }
  }

  // The witness must be joined before finalRecords is read, since its thread writes there. No
  // records may be appended in this run, so the comparison below also demands the exact length of
  // the file.
  abuseOver = true;
  witnessThread.join();
  figures.witnessVisits = witnessVisits;
  figures.rssAfterKiB = server.rssKiB();
  figures.serverStayedUp = server.running();
  server.stop();

  figures.errors = errors.lines();
  figures.recordsChecked = static_cast<long>(finalRecords.size());
  figures.bytesChanged = bytesChangedFrom(dir, finalRecords);
  return figures;
}

}  // namespace loopback
