#include "bbs/terminal/raw_terminal.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// What the restore needs, where a signal handler can reach it.
int savedFd = -1;
termios savedSettings;
volatile sig_atomic_t rawNow = 0;

const int kRestoringSignals[] = {SIGHUP, SIGQUIT, SIGTERM, SIGINT, SIGABRT};
constexpr int kSignalCount = sizeof kRestoringSignals / sizeof kRestoringSignals[0];
struct sigaction previousActions[kSignalCount];

// Async-signal-safe: tcsetattr is. At once: waiting for output to drain
// could block a signal handler.
void restoreSettings() {
  if (rawNow == 0) return;
  rawNow = 0;
  tcsetattr(savedFd, TCSANOW, &savedSettings);
}

extern "C" void restoreAndDie(int signal) {
  restoreSettings();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

extern "C" void restoreAtExit() { restoreSettings(); }

}  // namespace

termios rawSettings(const termios& original) {
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl-C: the clean shutdown
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  return raw;
}

RawTerminal::RawTerminal(int fd) {
  termios original{};
  if (tcgetattr(fd, &original) != 0) {
    throw std::runtime_error(std::string("not a terminal: ") + std::strerror(errno));
  }
  savedFd = fd;
  savedSettings = original;
  static bool atExitRegistered = false;
  if (!atExitRegistered) atExitRegistered = std::atexit(restoreAtExit) == 0;

  struct sigaction action {};
  action.sa_handler = restoreAndDie;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kRestoringSignals[i], nullptr, &previousActions[i]);
    // A signal the program already catches (the server's SIGINT and
    // SIGTERM, its clean shutdown) stays its own: that shutdown restores
    // the terminal through the destructor.
    const bool caught = (previousActions[i].sa_flags & SA_SIGINFO) != 0 ||
                        (previousActions[i].sa_handler != SIG_DFL &&
                         previousActions[i].sa_handler != SIG_IGN);
    if (!caught) sigaction(kRestoringSignals[i], &action, nullptr);
  }
  termios raw = rawSettings(original);
  rawNow = 1;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
    int error = errno;
    restoreSettings();
    for (int i = 0; i < kSignalCount; ++i) {
      sigaction(kRestoringSignals[i], &previousActions[i], nullptr);
    }
    throw std::runtime_error(std::string("cannot set raw mode: ") + std::strerror(error));
  }
}

RawTerminal::~RawTerminal() {
  restoreSettings();
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction current {};
    sigaction(kRestoringSignals[i], nullptr, &current);
    // A handler put in place since (the server's) is left to its owner.
    if (current.sa_handler == restoreAndDie) {
      sigaction(kRestoringSignals[i], &previousActions[i], nullptr);
    }
  }
}
