// The recordings off the event loop, as the log is (bbs/log/log_writer.h):
// the loop only queues what a call was sent; one thread turns it into
// asciicast v2 (bbs/recording/cast_format.h), opens, writes and closes the
// files, and keeps RECORDS within its bounds.
//  - The queue is bounded: output that finds it full is dropped, counted,
//    and marked in that call's file as "N bytes lost" before the next event
//    that gets through. The start, window changes, markers and the end are
//    never dropped.
//  - Whatever is queued is written within flushInterval (under a second),
//    and at the end of the call, each line whole, so a kill -9 leaves every
//    file readable up to its last write.
//  - Files are made through the guarded open (host/beneath.h), mode 0600,
//    never over another; RECORDS and its day folders are made 0700.
//  - The oldest recordings go first once they are older than keepDays or
//    RECORDS holds more than keepBytes: checked at start, when a file is
//    closed and whenever a file passes a megabyte. Only names of
//    recordings are touched, and never a file still being written.
//
// Ownership: the server owns the RecordingWriter; the ids it hands out
// are valid until end(). Calls are made from the event loop only; the log
// callback is called from the writer's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct RecordingSettings {
  int keepDays = 14;
  uint64_t keepBytes = uint64_t{1024} * 1024 * 1024;
  size_t queueBytes = 8 * 1024 * 1024;
  std::chrono::milliseconds flushInterval{250};
};

// What a call's recording begins with.
struct RecordingStart {
  std::chrono::system_clock::time_point time;
  int channel = 0;
  std::string name;     // code page 437
  std::string kind;     // "telnet", "ssh", ...
  std::string address;
  std::string term;     // the terminal type, "" when unknown
  int columns = 80;
  int rows = 25;
};

class RecordingWriter {
 public:
  using Log = std::function<void(std::string_view line)>;
  RecordingWriter(const std::filesystem::path& directory, RecordingSettings settings, Log log);
  ~RecordingWriter();  // writes what is queued, closes every file
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  using Id = uint64_t;
  Id begin(const RecordingStart& start);
  // Bytes as the caller was sent them: code page 437 or UTF-8.
  void output(Id id, std::string_view bytes, bool cp437);
  void resize(Id id, int columns, int rows);
  void marker(Id id, std::string_view text);
  // The marker saying how the call ended, then the file is closed.
  void end(Id id, std::string_view how);

  // Waits until everything queued so far is written (for tests and the bench).
  void flush();
  // The output bytes dropped so far, every call together.
  uint64_t bytesLost() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// "N bytes lost"
std::string lostBytesText(uint64_t lost);
