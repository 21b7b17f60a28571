// `gunmo-bbs stop --in DURATION`: the callers are warned when it is asked,
// then at each whole minute left and at 30 seconds, and the BBS stops as on
// SIGTERM when the time is up.
//
// Ownership: owned by the server, on its event loop; cancel() (or the
// destructor) stops it without stopping the BBS.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "bbs/net/asio.h"

// The next warning below `left`: the largest whole minute under it, or 30
// seconds; nullopt when `left` is 30 seconds or less.
std::optional<std::chrono::seconds> nextStopWarning(std::chrono::seconds left);

// "The BBS is going down in 5 minutes."
std::string stopWarningText(std::chrono::seconds left);

class StopTimer {
 public:
  // warn: a warning text for every caller; stop: the BBS goes down.
  StopTimer(asio::io_context& io, std::function<void(const std::string&)> warn,
            std::function<void()> stop);
  // Starts (or starts again) the count-down; warns at once.
  void start(std::chrono::seconds delay);
  void cancel();

 private:
  void waitForNext();

  asio::steady_timer timer_;
  std::function<void(const std::string&)> warn_;
  std::function<void()> stop_;
  std::chrono::steady_clock::time_point deadline_;
};
