/*
 * Keeps a bounded tail of lines and calls the followers in the order of their numbers; a line
 * added during such a round is kept but starts no round of its own.
 */
#include "bbs/console/log_tail.h"

void LogTail::add(std::string line) {
  lines_.push_back(std::move(line));
  // The 501st line pushes out the first.
  if (lines_.size() > LOG_TAIL_LINES) lines_.pop_front();
  if (handing_) return;
  handing_ = true;
  // A follower may unfollow while it is handed the line.
  std::vector<int> numbers;
  for (const auto& [number, follower] : followers_) numbers.push_back(number);
  for (int number : numbers) {
    auto found = followers_.find(number);
    if (found != followers_.end()) found->second(lines_.back());
  }
  handing_ = false;
}

int LogTail::follow(Follower follower) {
  followers_[next_] = std::move(follower);
  return next_++;
}

void LogTail::unfollow(int number) { followers_.erase(number); }
