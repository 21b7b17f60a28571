// Where the log's writer thread puts its bytes: standard error, or a file
// the sysop names with --log (anywhere: it is the sysop's path, not a file
// of the BBS directory).
//
// Ownership: a sink belongs to one LogWriter and is used by its thread
// alone, so a write may block (a pipe nobody reads, a terminal stopped with
// Ctrl-S) without stopping anything but the writer.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes some of the bytes, as write(2): how many, or -1 with errno set.
  virtual ssize_t write(const char* bytes, size_t count) = 0;
  // The file opened anew at its path (after logrotate moved it away); on
  // failure the old one stays and `error` says why.
  virtual bool reopen(std::string& error) {
    (void)error;
    return true;
  }
  // The descriptor that write() uses, for waiting on it; -1 if none.
  virtual int descriptor() const { return -1; }
};

// Standard error as the process has it.
std::unique_ptr<LogSink> standardErrorSink();
// The file at `path`, appended to (made with mode 0640 if missing). Throws
// std::runtime_error with the reason when it cannot be opened; a FIFO with
// no reader is refused rather than waited for.
std::unique_ptr<LogSink> logFileSink(const std::filesystem::path& path);

// Writes the text to the descriptor if that can be done at once, never
// waiting for a reader; false when it could not (all) be written. For the
// last words at exit, when the log itself may be what is stuck.
bool writeWithoutWaiting(int descriptor, std::string_view text);
