// Asks a caller's terminal which character set it draws: the cursor's
// position (ESC [6n), one two-byte UTF-8 character, the position again.
// A UTF-8 terminal draws one character and moves one column; a code page
// 437 terminal draws each byte and moves two. The answers (ESC [row;colR)
// are taken out of what the caller sends; anything else is a key typed
// meanwhile and is handed back, in order, for the name prompt.
//
// A plain state machine fed the caller's characters and the clock, so it
// is tested without sockets; the server sends the question, feeds it and
// keeps the timer (bbs/terminal/caller_charset.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/terminal/charset.h"

// How long the answers may take.
constexpr std::chrono::milliseconds CHARSET_PROBE_TIME{1000};

class CharsetProbe {
 public:
  using Clock = std::chrono::steady_clock;

  // What to send the terminal, as it is (never converted): the two
  // questions around "é", then a carriage return and erase-line, which take
  // away what the character drew.
  static std::string_view question();

  explicit CharsetProbe(Clock::time_point sent, std::chrono::milliseconds wait = CHARSET_PROBE_TIME)
      : deadline_(sent + wait) {}

  // The caller's characters with the answers taken out. The start of an
  // answer at the end is held for the next call.
  std::string take(std::string_view characters);
  // What is held of an answer that never finished, as typed ("" if none).
  std::string release();

  Clock::time_point deadline() const { return deadline_; }
  // Both answers are in.
  bool answered() const { return answers_ == 2; }
  // What the answers show: nullopt before both are in, and when the cursor
  // moved other than one or two columns on one line.
  std::optional<Charset> finding() const;

 private:
  enum class Step { Ground, Escape, Bracket, Row, Column };
  // Longest row or column number taken: terminals have no more than 9999.
  static constexpr int kMaxDigits = 4;

  void takeOne(char c, std::string& typed);
  void abandon(std::string& typed);

  Clock::time_point deadline_;
  Step step_ = Step::Ground;
  std::string held_;  // the answer so far
  int digits_ = 0;
  int row_ = 0;
  int column_ = 0;
  int answers_ = 0;
  int rows_[2] = {0, 0};
  int columns_[2] = {0, 0};
};
