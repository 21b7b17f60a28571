// The server's record of last calls: each login notes its time, and
// LASTCALL.TXT is written at once for the first login, then at most once a
// minute (a timer of the event loop writes what gathered), and a last time
// when the server stops. The write is a small file replaced beneath the
// BBS directory, without fsync: a crash loses at most a minute of times,
// and nothing else depends on them.
//
// Ownership: owned by the server, on its event loop; flush() at shutdown
// writes what is left and cancels the timer, so the loop can end. After
// flush a login writes at once.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "bbs/login/last_calls.h"
#include "common/beneath.h"

class LastCallLog {
 public:
  // Reads the BBS directory's LASTCALL.TXT; one that cannot be read is a
  // line for `log`, and is replaced by the first write.
  LastCallLog(boost::asio::io_context& io, const std::filesystem::path& dir,
              std::function<void(std::string_view)> log,
              std::chrono::milliseconds interval = std::chrono::minutes(1));

  // The named caller logged in now.
  void called(std::string_view name);
  // Writes what is noted and not written yet; no timer is left.
  void flush();

 private:
  void write();

  HeldDirectory dir_;
  std::function<void(std::string_view)> log_;
  std::chrono::milliseconds interval_;
  LastCalls calls_;
  boost::asio::steady_timer timer_;
  bool unwritten_ = false;
  bool timerSet_ = false;
  bool flushed_ = false;
  bool written_ = false;  // since the start; the first login writes at once
  std::chrono::steady_clock::time_point lastWrite_{};
};
