// The log off the event loop: lines go to a bounded queue that one thread
// drains into a sink (bbs/log/log_sink.h), so a log nobody reads or a full
// disk never holds a caller up.
//  - A line that finds the queue full is dropped and counted; so is a line
//    whose write failed. The next line is tried all the same, and the first
//    line written after any loss is "log: N lines lost".
//  - Every line gets its time and the log's escaping (common/log_text.h)
//    on the caller's thread, at the moment it is logged.
//  - stop() gives the thread the drain time to empty the queue; what is
//    left then is dropped and counted on standard error, and stop() returns
//    even when a write is stuck for good (the thread is left to the
//    process's exit then).
//
// Ownership: whoever starts the server owns the LogWriter and keeps it past
// the server's last line; line() and reopen() are safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bbs/log/log_sink.h"

struct LogWriterSettings {
  size_t queueBytes = 1024 * 1024;                   // bytes of lines waiting, at most
  size_t lineBytes = 4096;                           // a longer line is cut there
  std::chrono::milliseconds drainTime{1000};         // stop()'s wait for the queue
  bool withTime = true;                              // each line begins with logTime()
};

// "log: N lines lost"
std::string lostLinesText(uint64_t lost);

class LogWriter {
 public:
  LogWriter(std::unique_ptr<LogSink> sink, LogWriterSettings settings = {});
  ~LogWriter();  // stop()
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // One line, without its time or line end. Never waits for the sink.
  void line(std::string_view text);
  // The sink is reopened before the next write (SIGHUP, for logrotate).
  void reopen();
  // Drains for at most the drain time, then gives up on the rest. Returns
  // the lines lost and never reported in the log (they are reported on
  // standard error when there are any). Later lines are dropped uncounted.
  uint64_t stop();
  // Lines lost since the start (dropped by a full queue or a failed
  // write), reported in the log or not yet; from any thread.
  uint64_t linesLost() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
