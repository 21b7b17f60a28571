#include "bbs/tools/local.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/log_text.h"
#include "bbs/log/log_writer.h"
#include "common/plural.h"
#include "common/time_stamp.h"
#include "bbs/terminal/raw_terminal.h"
#include "bbs/server/server.h"
#include "host/standin.h"

namespace {

// The log while the call has the screen.
class KeptLog {
 public:
  void add(std::string_view line) {
    lines_.push_back(logTime() + ' ' + std::string(line));
    if (lines_.size() > LOCAL_KEPT_LOG_LINES) {
      lines_.pop_front();
      ++dropped_;
    }
  }
  void writeTo(std::ostream& out) const {
    if (dropped_ > 0) {
      out << "(" << counted(static_cast<long long>(dropped_), "earlier line", "earlier lines")
          << " of the log left out)\n";
    }
    for (const std::string& line : lines_) out << line << '\n';
    out << std::flush;
  }

 private:
  std::deque<std::string> lines_;
  size_t dropped_ = 0;
};

}  // namespace

int localBbs(const LocalConfig& config, std::ostream& err) {
  if (isatty(STDIN_FILENO) != 1) {
    err << "gunmo-bbs local: standard input is not a terminal (run it in one)\n";
    return 1;
  }
  // A descriptor of our own for the terminal: the event loop makes it
  // non-blocking, which must not reach the shell's descriptors.
  const char* name = ttyname(STDIN_FILENO);
  int terminal = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    err << "gunmo-bbs local: cannot open the terminal: " << std::strerror(errno) << '\n';
    return 1;
  }

  KeptLog kept;
  bool keepLog = config.logFile.empty() && isatty(STDERR_FILENO) == 1;
  std::unique_ptr<LogWriter> writer;
  if (!keepLog) {
    try {
      writer = std::make_unique<LogWriter>(config.logFile.empty() ? standardErrorSink()
                                                                  : logFileSink(config.logFile));
    } catch (const std::exception& error) {
      ::close(terminal);
      err << "gunmo-bbs local: " << error.what() << '\n';
      return 1;
    }
  }
  ServerConfig server;
  server.directory = config.directory;
  server.channels = 1;
  server.passwordCost = config.passwordCost;
  server.charset = config.charset;
  server.localTerminal = terminal;
  if (keepLog) {
    server.log = [&kept](std::string_view line) { kept.add(line); };
  } else {
    // No reopen on SIGHUP here: for the console it means its terminal is gone.
    server.log = [log = writer.get()](std::string_view line) { log->line(line); };
  }

  int status = 0;
  try {
    Server bbs(server);  // owns the terminal's descriptor from here
    RawTerminal raw(STDIN_FILENO);
    bbs.run();
  } catch (const std::exception& error) {
    if (keepLog) kept.add(outsideLogText(std::string("gunmo-bbs local: ") + error.what()));
    else err << "gunmo-bbs local: " << error.what() << '\n';
    status = 1;
  }
  // The terminal is itself again.
  if (keepLog) kept.writeTo(err);
  return status;
}
