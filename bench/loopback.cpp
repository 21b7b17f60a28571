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
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int SERVER_CPU = 1;  // of the CPUs this process may use; the callers take 0

void setNoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool endsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Stops a child of ours by its pid and waits for it.
void stopChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Both servers run on one CPU, and the callers on another: each server
// then wakes to a key in the same way, whatever else the machine runs.
void pinTo(int which) {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  int seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    if (seen++ == which) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(cpu, &one);
      ::sched_setaffinity(0, sizeof one, &one);
      return;
    }
  }
}

[[noreturn]] void echoLoop(int listener) {
  int poller = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
  epoll_event ready[64];
  char buffer[4096];
  while (true) {
    int count = ::epoll_wait(poller, ready, 64, -1);
    for (int i = 0; i < count; ++i) {
      int fd = ready[i].data.fd;
      if (fd == listener) {
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        setNoDelay(client);
        epoll_event added{};
        added.events = EPOLLIN;
        added.data.fd = client;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, client, &added);
        continue;
      }
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        ::close(fd);
        continue;
      }
      for (ssize_t put = 0; put < got;) {
        ssize_t done = ::write(fd, buffer + put, static_cast<size_t>(got - put));
        if (done <= 0) break;
        put += done;
      }
    }
  }
}

}  // namespace

void pinCallers() { pinTo(0); }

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
  setNonBlocking(fd);
  return fd;
}

void sendAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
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
    ssize_t got = ::read(caller.fd, buffer, sizeof buffer);
    if (got == 0) throw std::runtime_error("the server hung up: " + caller.received.substr(0, 400));
    if (got > 0) caller.received.append(buffer, static_cast<size_t>(got));
  }
}

std::vector<double> roundTrip(std::vector<LoopbackCaller*>& callers, std::string_view keys,
                              std::string_view answerEnd) {
  static int poller = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<double> trips(callers.size(), 0);
  for (size_t i = 0; i < callers.size(); ++i) {
    LoopbackCaller& caller = *callers[i];
    caller.received.clear();
    caller.answered = false;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, caller.fd, &event);
  }
  for (LoopbackCaller* caller : callers) {
    caller->sentAt = Clock::now();
    sendAll(caller->fd, keys);
  }
  size_t left = callers.size();
  epoll_event ready[256];
  char buffer[8192];
  while (left > 0) {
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
      if (caller.answered) continue;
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

EchoServer::EchoServer() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 512) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the echo server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start the echo server");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the bench, however it ends
    pinTo(SERVER_CPU);
    echoLoop(listener);
  }
  ::close(listener);
}

EchoServer::~EchoServer() { stopChild(pid_); }

BbsProcess::BbsProcess(const std::string& program, const std::string& directory, int channels)
    : logPath_(directory + ".log") {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + program);
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    pinTo(SERVER_CPU);
    int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 0);
    ::dup2(none, 1);
    ::dup2(log, 2);
    std::string channelText = std::to_string(channels);
    ::execl(program.c_str(), program.c_str(), "serve", "--dir", directory.c_str(), "--listen",
            "127.0.0.1:0", "--channels", channelText.c_str(), "--idle-seconds", "3600",
            // Hundreds of callers from one address, on purpose.
            "--per-address", "0", "--new-players-per-hour", "0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The log says "listening on 127.0.0.1:PORT" once the port is bound.
  const std::string said = "listening on 127.0.0.1:";
  for (int i = 0; i < 2000 && port_ == 0; ++i) {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    size_t at = text.str().find(said);
    size_t end = at == std::string::npos ? at : text.str().find_first_not_of("0123456789", at + said.size());
    if (end != std::string::npos) {
      port_ = static_cast<uint16_t>(std::stoi(text.str().substr(at + said.size(), end - at - said.size())));
      break;
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error(program + " serve stopped: " + text.str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0) throw std::runtime_error(program + " serve did not say its port; see " + logPath_);
}

BbsProcess::~BbsProcess() { stopChild(pid_); }

long procStatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

int runProgram(const std::vector<std::string>& arguments) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
