// What the sysop's console asks of the running server. The console's
// listener (bbs/console/console_listener.h) serves pages and one
// WebSocket a signed-in browser; everything it shows or changes comes
// through these calls, on the event loop.
//
// Ownership: the server implements it and owns the console's listeners,
// which it closes before it goes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bbs/net/asio.h"

class ConsoleAuth;
class LogTail;

// A live view of one caller's screen, while it is held.
class ScreenWatch {
 public:
  virtual ~ScreenWatch() = default;
};

class ConsoleBackend {
 public:
  using Output = std::function<void(std::string_view utf8)>;
  // The watch is over, and why ("the call ended: the caller hung up").
  using Ended = std::function<void(std::string_view why)>;

  virtual ~ConsoleBackend() = default;
  virtual asio::io_context& io() = 0;
  virtual void log(std::string_view line) = 0;
  virtual ConsoleAuth& consoleAuth() = 0;
  virtual LogTail& logTail() = 0;
  // A request of the control protocol (bbs/control/control_commands.h),
  // made by the sysop `actor` names ("console 1a2b3c4d"): its reply.
  virtual nlohmann::json consoleRequest(const nlohmann::json& request, std::string_view actor) = 0;
  // The text of GET /metrics.
  virtual std::string metricsText() = 0;
  // The caller's screen drawn at once through `output` (UTF-8 with ANSI
  // sequences, for a terminal of the caller's size), then what the caller
  // is sent, until the watch goes or `ended` runs (the call ended, the BBS
  // stops). Null, with the reason, when there is no such caller.
  virtual std::unique_ptr<ScreenWatch> watchScreen(int channel, Output output, Ended ended,
                                                   std::string& error) = 0;
  // The recordings as a JSON array, newest first, each {"path", "title",
  // "started", "seconds", "bytes", "ended"} (path as recordingPath gives
  // it); null when calls are not recorded.
  virtual nlohmann::json recordings() = 0;
  // The bytes of the recording at `path` (as recordingPath gives it);
  // nullopt, with the reason, when there is none.
  virtual std::optional<std::string> recording(const std::string& path, std::string& error) = 0;
};
