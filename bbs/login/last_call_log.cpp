/*
 * Keeps the last calls in memory and decides when they go to disk. A login soon after the last
 * write only marks them unwritten and leaves one timer to write them, so several logins share one
 * write.
 */
#include "bbs/login/last_call_log.h"

#include <ctime>
#include <string>

LastCallLog::LastCallLog(boost::asio::io_context& io, const std::filesystem::path& dir,
                         std::function<void(std::string_view)> log,
                         std::chrono::milliseconds interval)
    : dir_(dir), log_(std::move(log)), interval_(interval), timer_(io) {
  std::string error;
  std::optional<LastCalls> loaded = LastCalls::load(dir_, error);
  if (loaded) {
    calls_ = std::move(*loaded);
  } else {
    log_("last calls: " + error + "; it is written anew at the next login");
  }
}

void LastCallLog::called(std::string_view name) {
  calls_.note(name, std::time(nullptr));
  unwritten_ = true;
  const auto now = std::chrono::steady_clock::now();
  if (flushed_ || !written_ || now - lastWrite_ >= interval_) {
    write();
    return;
  }
  // The timer already set will save this name too, since write() saves all of calls_.
  if (timerSet_) return;
  timerSet_ = true;
  timer_.expires_at(lastWrite_ + interval_);
  timer_.async_wait([this](const boost::system::error_code& error) {
    // Cleared on a cancelled wait too, so a later login can set the timer again.
    timerSet_ = false;
    if (!error && unwritten_) write();
  });
}

void LastCallLog::flush() {
  flushed_ = true;
  timer_.cancel();
  if (unwritten_) write();
}

void LastCallLog::write() {
  unwritten_ = false;
  written_ = true;
  lastWrite_ = std::chrono::steady_clock::now();
  std::string error;
  if (!calls_.save(dir_, error)) log_("last calls: " + error);
}
