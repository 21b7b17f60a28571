/*
 * Runs a program as a child process, learns its port from the log it writes to standard error, and
 * collects its wait status. The constructor forks the child and blocks until the port line arrives
 * or the wait fails, leaving either port_ or error_ set. Log text comes through a pipe and gathers
 * in log_, or is read afresh from a file on each look. Once status_ is set the child has been
 * reaped, and the methods no longer signal or wait for its pid.
 */
#include "testsupport/serve_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kListening = "listening on 127.0.0.1:";

// The port in "listening on 127.0.0.1:PORT\n", once the whole line is there.
uint16_t portIn(const std::string& log) {
  size_t at = log.find(kListening);
  if (at == std::string::npos) return 0;
  // Without the line's end the number may be cut short: "40" of "40123" would pass for a port.
  size_t end = log.find('\n', at);
  if (end == std::string::npos) return 0;
  return static_cast<uint16_t>(std::atoi(log.c_str() + at + kListening.size()));
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ServeProcess::ServeProcess(ServeOptions options) : options_(std::move(options)) {
  std::vector<std::string> arguments = {options_.program};
  if (!options_.argumentsAsGiven) arguments.insert(arguments.end(), {"serve", "--listen", "127.0.0.1:0"});
  arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());
  start(arguments);
}

ServeProcess::~ServeProcess() {
  // The pipe must outlast the child, because stop() still reads the last log lines from it.
  stop();
  if (logFd_ >= 0) ::close(logFd_);
}

void ServeProcess::start(const std::vector<std::string>& arguments) {
  int err = -1;
  int logPipe[2] = {-1, -1};
  if (options_.logFile.empty()) {
    if (::pipe2(logPipe, O_CLOEXEC) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    logFd_ = logPipe[0];
    err = logPipe[1];
  } else {
    err = ::open(options_.logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0) {
      error_ = "cannot open " + options_.logFile.string() + ": " + std::strerror(errno);
      return;
    }
  }
  std::vector<char*> argv;
  // These pointers reach into `arguments`, which must stay unchanged until the child has called
  // execv.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Taken before the fork, so that the child can tell if its parent ended before prctl took
  // effect; no signal would come then.
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Gone with the test or the bench, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(126);
    if (options_.cpu >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(options_.cpu, &one);
      if (::sched_setaffinity(0, sizeof one, &one) != 0) ::_exit(125);
    }
    int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, STDIN_FILENO);
    ::dup2(none, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(err);
  if (pid_ < 0) {
    error_ = "cannot start " + arguments.front() + ": " + std::strerror(errno);
    return;
  }
  if (readLogUntil(std::string(kListening)) && readLogUntil("\n")) port_ = portIn(log());
  if (port_ == 0) {
    error_ = arguments.front() + " serve did not say its port" +
             (options_.logFile.empty() ? ": " + log_ : " (see " + options_.logFile.string() + ")");
  }
}

const std::string& ServeProcess::log() {
  if (!options_.logFile.empty()) log_ = fileText(options_.logFile);
  return log_;
}

bool ServeProcess::readLogUntil(const std::string& text) {
  Clock::time_point deadline = Clock::now() + SERVE_WAIT;
  while (log().find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (!options_.logFile.empty()) {
      // The child may have written the text between the look above and its end, so the log gets
      // one last look.
      if (!running()) return log().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    pollfd ready{logFd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t got = ::read(logFd_, chunk, sizeof chunk);
    if (got <= 0) return false;  // the end of the log: the program has gone
    log_.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

bool ServeProcess::running() {
  // A reaped pid may be given to another process, so it is not waited for again.
  if (pid_ <= 0 || status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

long ServeProcess::rssKiB() const {
  if (pid_ <= 0 || status_) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of "VmRSS:"; atol passes over the blanks and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

std::optional<int> ServeProcess::reap(std::chrono::milliseconds bound) {
  if (pid_ <= 0) return std::nullopt;
  Clock::time_point deadline = Clock::now() + bound;
  while (running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still unset only when the bound ran out. SIGKILL cannot be caught, so the wait that follows
  // needs no bound, and the status then tells of the signal.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = status;
  }
  return status_;
}

std::optional<int> ServeProcess::wait() {
  std::optional<int> status = reap(SERVE_WAIT);
  // Takes in what the ended child left in the pipe, up to its closing line or the pipe's end, so
  // that log() holds it.
  if (status && options_.logFile.empty()) readLogUntil(" stopped\n");
  return status;
}

std::optional<int> ServeProcess::stop() {
  if (pid_ <= 0) return std::nullopt;
  // A repeated stop(), such as the destructor's, sends nothing and returns the stored status.
  if (!status_) ::kill(pid_, SIGTERM);
  return wait();
}
