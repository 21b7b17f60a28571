/*
 * Picks two cursor reports out of the caller's characters and compares their columns. take() runs
 * each character through a state machine that keeps a possible report back in held_ until it is
 * complete and dropped, or proves to be something else and is handed on. After the second report
 * take() passes everything through, which also keeps answers_ within the two-place arrays.
 */
#include "bbs/terminal/charset_probe.h"

namespace {

constexpr char ESC = '\x1B';

}  // namespace

std::string_view CharsetProbe::question() {
  return "\x1B[6n"
         "\xC3\xA9"
         "\x1B[6n"
         "\r\x1B[K";
}

std::string CharsetProbe::take(std::string_view characters) {
  std::string typed;
  typed.reserve(characters.size());
  for (char c : characters) {
    if (answered()) {
      typed += c;  // no more answers to take out: a key is a key
    } else {
      takeOne(c, typed);
    }
  }
  return typed;
}

std::string CharsetProbe::release() {
  std::string typed;
  abandon(typed);
  return typed;
}

// Not an answer after all: what was held goes on as typed.
void CharsetProbe::abandon(std::string& typed) {
  typed += held_;
  held_.clear();
  step_ = Step::Ground;
}

void CharsetProbe::takeOne(char c, std::string& typed) {
  auto digit = [&](int& number) {
    // A fifth digit is refused like a letter, so "\x1B[12345" goes back as typed.
    if (c < '0' || c > '9' || digits_ == kMaxDigits) return false;
    number = number * 10 + (c - '0');
    ++digits_;
    held_ += c;
    return true;
  };
  switch (step_) {
    case Step::Ground:
      break;
    case Step::Escape:
      if (c == '[') {
        held_ += c;
        step_ = Step::Bracket;
        row_ = 0;
        digits_ = 0;
        return;
      }
      break;
    case Step::Bracket:
    case Step::Row:
      if (digit(row_)) {
        step_ = Step::Row;
        return;
      }
      if (step_ == Step::Row && c == ';') {
        held_ += c;
        step_ = Step::Column;
        column_ = 0;
        digits_ = 0;
        return;
      }
      break;
    case Step::Column:
      if (digit(column_)) return;
      if (digits_ > 0 && c == 'R') {
        rows_[answers_] = row_;
        columns_[answers_] = column_;
        ++answers_;
        held_.clear();
        step_ = Step::Ground;
        return;
      }
      break;
  }
  // Anything else ends what was held; the character starts afresh.
  abandon(typed);
  // For ESC ESC the first has just been handed on as typed; the second starts a new try.
  if (c == ESC) {
    held_ += c;
    step_ = Step::Escape;
  } else {
    typed += c;
  }
}

std::optional<Charset> CharsetProbe::finding() const {
  // On different rows the columns cannot be compared: a wrap from 5;80 to 6;1 would give -79.
  if (!answered() || rows_[0] != rows_[1]) return std::nullopt;
  int moved = columns_[1] - columns_[0];
  if (moved == 1) return Charset::Utf8;
  if (moved == 2) return Charset::Cp437;
  return std::nullopt;
}
