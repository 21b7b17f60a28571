/*
 * Runs programs pinned to one CPU, drives callers over loopback sockets and reads a process's
 * figures from /proc. placeCallers narrows this process to one CPU and yields the other for the
 * servers; startPinned holds a forked child at a pipe until its pin is checked, and EchoServer and
 * runProgram build on it. Sockets from connectLoopback are non-blocking, so sendAll and readUntil
 * wait by poll and roundTrip by epoll. Both readers share LoopbackCaller::received: readUntil
 * consumes it through the marker, while roundTrip clears it first and leaves the answer there.
 */
#include "bench/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// Without this, Nagle's algorithm may hold a small write back until earlier data is acknowledged,
// and that wait would be counted in a round trip.
void setNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The old flags are read first and kept. roundTrip reads each socket until nothing is left, which
// would block forever on a blocking one.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The size test comes first so that the subtraction cannot wrap. An empty end matches any text,
// even none, which is why roundTrip handles an empty answerEnd itself.
bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

cpu_set_t only(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return one;
}

// The one CPU of a task's mask, or -1 when it has more or none.
int onlyCpuOf(pid_t task) {
  cpu_set_t mask;
  if (::sched_getaffinity(task, sizeof mask, &mask) != 0 || CPU_COUNT(&mask) != 1) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) return cpu;
  }
  return -1;
}

// With the error_code a pid that is gone gives an empty list instead of an exception:
// checkedPlacement reports that as no process, and cpuNanoseconds returns 0 for it.
std::vector<pid_t> tasksOf(pid_t pid) {
  std::vector<pid_t> tasks;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    tasks.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return tasks;
}

}  // namespace

Placement placeCallers() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    throw std::runtime_error("cannot read this process's CPUs");
  }
  std::vector<int> usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) usable.push_back(cpu);
  }
  Placement placement;
  if (const char* chosen = std::getenv("GUNMO_BENCH_CPUS"); chosen && *chosen) {
    // "12,13" puts the servers on CPU 12 and the callers on 13. The CPUs named here need not be in
    // the usable list; a pin that fails is caught later.
    if (std::sscanf(chosen, "%d,%d", &placement.serverCpu, &placement.callerCpu) != 2) {
      throw std::runtime_error("GUNMO_BENCH_CPUS is SERVER,CALLERS, not " + std::string(chosen));
    }
  } else if (usable.size() >= 2) {
    // With CPUs 0 to 7 usable, the servers get 6 and the callers 7. With fewer than two, both stay
    // -1 and the check below throws.
    placement.serverCpu = usable[usable.size() - 2];
    placement.callerCpu = usable[usable.size() - 1];
  }
  if (placement.serverCpu < 0 || placement.callerCpu < 0 || placement.serverCpu == placement.callerCpu ||
      placement.serverCpu >= CPU_SETSIZE || placement.callerCpu >= CPU_SETSIZE) {
    throw std::runtime_error("the loopback bench needs two different CPUs for the servers and the callers");
  }
  cpu_set_t mine = only(placement.callerCpu);
  // The mask is read back as well as set. Children inherit it across fork, so a server needs its
  // own pin from startPinned to leave the callers' CPU.
  if (::sched_setaffinity(0, sizeof mine, &mine) != 0 || onlyCpuOf(0) != placement.callerCpu) {
    throw std::runtime_error("cannot pin the callers to CPU " + std::to_string(placement.callerCpu));
  }
  return placement;
}

std::string checkedPlacement(pid_t pid, int cpu) {
  std::vector<pid_t> tasks = tasksOf(pid);
  if (tasks.empty()) throw std::runtime_error("no process " + std::to_string(pid));
  for (pid_t task : tasks) {
    int on = onlyCpuOf(task);
    if (on != cpu) {
      throw std::runtime_error("thread " + std::to_string(task) + " of pid " + std::to_string(pid) +
                               " is not pinned to CPU " + std::to_string(cpu) +
                               (on < 0 ? " (it may run on several)" : " (it is on CPU " + std::to_string(on) + ")"));
    }
  }
  return "CPU " + std::to_string(cpu) + " (pid " + std::to_string(pid) + ": " +
         std::to_string(tasks.size()) + (tasks.size() == 1 ? " thread)" : " threads)");
}

long long cpuNanoseconds(pid_t pid) {
  long long total = 0;
  for (pid_t task : tasksOf(pid)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(task) + "/schedstat");
    long long onCpu = 0;
    // The first number in schedstat is the time spent on the CPU. A thread that ends between the
    // listing and the open fails the read and adds nothing.
    if (in >> onCpu) total += onCpu;
  }
  return total;
}

pid_t startPinned(const std::vector<std::string>& arguments, int cpu, int outputFd, int errorFd) {
  // The gate is a pipe carrying one byte, 'g' to run or 'n' to give up. Affinity survives exec and
  // passes to new threads, so pinning before the exec covers the whole program.
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + arguments.front());
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the bench, however it ends
    char go = 0;
    ::close(gate[1]);
    // The child has closed its own copy of the write end, so if the parent dies without writing,
    // this read returns 0 and the child exits instead of waiting forever.
    if (::read(gate[0], &go, 1) != 1 || go != 'g') ::_exit(126);
    int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 0);
    ::dup2(outputFd >= 0 ? outputFd : none, 1);
    // dup2 leaves close-on-exec off on the copies, so they survive the exec while the O_CLOEXEC
    // originals close.
    if (errorFd >= 0) ::dup2(errorFd, 2);
    // execv takes a null-terminated array and uses the first argument as the path, with no search
    // of PATH.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(gate[0]);
  cpu_set_t one = only(cpu);
  bool pinned = ::sched_setaffinity(pid, sizeof one, &one) == 0 && onlyCpuOf(pid) == cpu;
  char go = pinned ? 'g' : 'n';
  ssize_t told = ::write(gate[1], &go, 1);
  ::close(gate[1]);
  if (!pinned || told != 1) {
    // The child may already have left through the gate; stopChild also reaps it, so no zombie
    // stays behind.
    stopChild(pid);
    throw std::runtime_error("cannot pin " + arguments.front() + " to CPU " + std::to_string(cpu));
  }
  return pid;
}

void stopChild(pid_t pid) {
  // kill with 0 or -1 would signal a whole process group or every process we may signal, and -1 is
  // the pid of an EchoServer before its start.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // 500 tries of 10 ms give the child about 5 s to end by itself before SIGKILL.
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

int connectLoopback(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " +
                             std::strerror(errno));
  }
  setNoDelay(fd);
  // Set only after connect, which on a non-blocking socket could return before the connection is
  // made.
  setNonBlocking(fd);
  return fd;
}

void sendAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error thrown below; otherwise SIGPIPE could end the
    // whole bench.
    ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (put < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd wait{fd, POLLOUT, 0};
      ::poll(&wait, 1, 1000);
      continue;
    }
    if (put <= 0) throw std::runtime_error(std::string("send failed: ") + std::strerror(errno));
    done += static_cast<size_t>(put);
  }
}

void readUntil(LoopbackCaller& caller, std::string_view marker, std::chrono::milliseconds limit) {
  Clock::time_point deadline = Clock::now() + limit;
  char buffer[4096];
  while (true) {
    // The buffer is searched before any read, since an earlier call may have read past its own
    // marker. Bytes after this marker stay for the next call.
    size_t at = caller.received.find(marker);
    if (at != std::string::npos) {
      caller.received.erase(0, at + marker.size());
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw std::runtime_error("no \"" + std::string(marker) + "\" from the server; it sent: " +
                               caller.received.substr(0, 400));
    }
    pollfd wait{caller.fd, POLLIN, 0};
    ::poll(&wait, 1, static_cast<int>(left.count()));
    // After a poll that timed out this returns -1, and the next pass finds the deadline gone and
    // throws.
    ssize_t got = ::read(caller.fd, buffer, sizeof buffer);
    if (got == 0) throw std::runtime_error("the server hung up: " + caller.received.substr(0, 400));
    if (got > 0) caller.received.append(buffer, static_cast<size_t>(got));
  }
}

std::vector<double> roundTrip(std::vector<LoopbackCaller*>& callers, std::string_view keys,
                              std::string_view answerEnd) {
  // One epoll instance serves every call, so each round must take its sockets out again at the
  // end.
  static int poller = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<double> trips(callers.size(), 0);
  for (size_t i = 0; i < callers.size(); ++i) {
    LoopbackCaller& caller = *callers[i];
    caller.received.clear();
    caller.answered = false;
    epoll_event event{};
    event.events = EPOLLIN;
    // The index leads from an event back to both the caller and its slot in trips.
    event.data.u64 = i;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, caller.fd, &event);
  }
  for (LoopbackCaller* caller : callers) {
    // Each clock starts just before its own send, so time spent sending to earlier callers is not
    // counted.
    caller->sentAt = Clock::now();
    sendAll(caller->fd, keys);
  }
  size_t left = callers.size();
  epoll_event ready[256];
  char buffer[8192];
  while (left > 0) {
    // The 20 s limit applies to each wait, so it starts again whenever some caller gets bytes.
    int count = ::epoll_wait(poller, ready, 256, 20000);
    if (count <= 0) {
      throw std::runtime_error("a caller's answer did not come within 20 s");
    }
    for (int n = 0; n < count; ++n) {
      size_t i = ready[n].data.u64;
      LoopbackCaller& caller = *callers[i];
      ssize_t got;
      while ((got = ::read(caller.fd, buffer, sizeof buffer)) > 0) {
        caller.received.append(buffer, static_cast<size_t>(got));
      }
      if (got == 0) throw std::runtime_error("the server hung up on a caller");
      // Late bytes are drained but not counted again; a second decrement of left would end the
      // round early or wrap it.
      if (caller.answered) continue;
      // An answer may come in pieces: for "Your choice: ", a first read of "Your cho" does not
      // match, and the caller is timed when "ice: " arrives.
      if (answerEnd.empty() ? !caller.received.empty() : endsWith(caller.received, answerEnd)) {
        caller.answered = true;
        trips[i] = std::chrono::duration<double>(Clock::now() - caller.sentAt).count();
        --left;
      }
    }
  }
  for (LoopbackCaller* caller : callers) ::epoll_ctl(poller, EPOLL_CTL_DEL, caller->fd, nullptr);
  return trips;
}

EchoServer::EchoServer(const std::string& program, int cpu) {
  int said[2];
  if (::pipe2(said, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  pid_ = startPinned({program}, cpu, said[1], -1);
  ::close(said[1]);
  // The parent's write end is closed by now, so a server that dies without a line ends the loop.
  // "port 40123\n" gives 40123.
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && ::read(said[0], &c, 1) == 1) line += c;
  ::close(said[0]);
  int port = 0;
  if (std::sscanf(line.c_str(), "port %d", &port) != 1 || port <= 0) {
    throw std::runtime_error("the echo server did not say its port");
  }
  port_ = static_cast<uint16_t>(port);
}

EchoServer::~EchoServer() { stopChild(pid_); }

namespace {

ServeOptions bbsOptions(const std::string& program, const std::string& directory, int channels,
                        int cpu, const std::vector<std::string>& extra) {
  ServeOptions options;
  options.program = program;
  options.arguments = {"--dir", directory, "--channels", std::to_string(channels),
                       "--idle-seconds", "3600",
                       // Hundreds of callers from one address, on purpose.
                       "--per-address", "0", "--new-players-per-hour", "0"};
  options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
  options.logFile = directory + ".log";
  options.cpu = cpu;
  return options;
}

}  // namespace

BbsProcess::BbsProcess(const std::string& program, const std::string& directory, int channels,
                       int cpu, const std::vector<std::string>& extra)
    : ServeProcess(bbsOptions(program, directory, channels, cpu, extra)),
      logPath_(directory + ".log") {
  // Port 0 means the start failed. The base is already built, so its destructor still runs when
  // this throws.
  if (port() == 0) throw std::runtime_error(error());
}

long procStatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // Comparing the colon too keeps a field from matching a longer name. From "VmHWM:   1234 kB"
    // stol skips the blanks and stops at the unit, giving 1234.
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

int runProgram(const std::vector<std::string>& arguments, std::string* output, int cpu) {
  int said[2] = {-1, -1};
  if (output && ::pipe2(said, O_CLOEXEC) != 0) return -1;
  pid_t pid;
  if (cpu >= 0) {
    pid = startPinned(arguments, cpu, said[1], -1);
  } else {
    pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      int none = ::open("/dev/null", O_RDWR);
      ::dup2(said[1] >= 0 ? said[1] : none, 1);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  // While this process holds a write end, the read loop below would never see the end of the
  // output.
  if (said[1] >= 0) ::close(said[1]);
  if (pid < 0) return -1;
  // Output is drained before waitpid, since a child blocked on a full pipe would never exit.
  if (output) {
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(said[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(got));
    ::close(said[0]);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A program that cannot be executed gives 127, and one killed by a signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
