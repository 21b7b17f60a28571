// The log's last lines, kept by the server for the console, and the
// console's pages that follow it: every line logged (escaped, with its
// time) is kept, the oldest going past LOG_TAIL_LINES, and handed at once
// to each follower.
//
// Lives on the event loop. Ownership: the server owns it; a follower
// stops following (unfollow) before it goes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t LOG_TAIL_LINES = 500;

class LogTail {
 public:
  using Follower = std::function<void(std::string_view line)>;

  void add(std::string line);
  std::vector<std::string> lines() const { return {lines_.begin(), lines_.end()}; }
  // A number to unfollow with.
  int follow(Follower follower);
  void unfollow(int number);

 private:
  std::deque<std::string> lines_;
  std::map<int, Follower> followers_;
  int next_ = 1;
  bool handing_ = false;  // a follower that logs is not handed its own line again
};
