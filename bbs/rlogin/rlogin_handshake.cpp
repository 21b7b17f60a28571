/*
 * Splits the client's opening bytes at each NUL into four strings, holding its place between
 * calls, and parses no more once Done or Failed.
 */
#include "bbs/rlogin/rlogin_handshake.h"

RloginHandshake::State RloginHandshake::take(std::string_view bytes) {
  size_t at = 0;
  while (state_ == State::Reading && at < bytes.size()) {
    char c = bytes[at++];
    // NULs count too: byte 1024 is still taken, byte 1025 fails.
    if (++taken_ > RLOGIN_HANDSHAKE_LIMIT) {
      state_ = State::Failed;
      problem_ = "a handshake longer than " + std::to_string(RLOGIN_HANDSHAKE_LIMIT) + " bytes";
      break;
    }
    if (c != '\0') {
      current_ += c;
      continue;
    }
    switch (field_) {
      case 0:
        if (!current_.empty()) {
          state_ = State::Failed;
          problem_ = "the handshake does not begin with an empty string";
        }
        break;
      case 1:
        hello_.clientUser = current_;
        break;
      case 2:
        hello_.serverUser = current_;
        break;
      default: {
        size_t slash = current_.find('/');
        hello_.terminal = current_.substr(0, slash);
        // The first slash divides: "ansi-bbs/38400" gives "ansi-bbs" and "38400".
        if (slash != std::string::npos) hello_.speed = current_.substr(slash + 1);
        state_ = State::Done;
        break;
      }
    }
    current_.clear();
    ++field_;
  }
  // A call after Done skips the loop, so all its bytes are added.
  if (state_ == State::Done) rest_.append(bytes.substr(at));
  return state_;
}
