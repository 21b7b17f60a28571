// `gunmo-bbs stop --in DURATION`: the callers are warned when it is asked,
// then at each whole minute left and at 30 seconds, and the BBS stops as on
// SIGTERM when the time is up. Meanwhile the server turns new callers away
// (stopRefusalText), and from the last minute on the game's stand-in hands
// nobody over to the shop.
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

// What a new caller reads before the close while a stop counts down:
// "This BBS is going down in 5 minutes. Please call again later.", in
// whole minutes rounded up, and in seconds in the last minute.
std::string stopRefusalText(std::chrono::seconds left);

class StopTimer {
 public:
  // warn: a warning text for every caller; lastMinute(true): the
  // count-down has a minute or less left, (false): a later start gave it
  // more again; stop: the BBS goes down.
  StopTimer(asio::io_context& io, std::function<void(const std::string&)> warn,
            std::function<void(bool)> lastMinute, std::function<void()> stop);
  // Starts (or starts again) the count-down; warns at once.
  void start(std::chrono::seconds delay);
  void cancel();
  // What is left of the count-down, rounded up to a whole second; nullopt
  // when none counts down (never started, cancelled, or the stop is done).
  std::optional<std::chrono::seconds> left() const;

 private:
  void waitForNext();
  void enterLastMinute(std::chrono::seconds left);

  asio::steady_timer timer_;
  std::function<void(const std::string&)> warn_;
  std::function<void(bool)> lastMinute_;
  std::function<void()> stop_;
  std::chrono::steady_clock::time_point deadline_;
  bool counting_ = false;
  bool inLastMinute_ = false;
};
