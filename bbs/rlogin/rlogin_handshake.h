// The start of an rlogin session (RFC 1282): the client sends four
// NUL-ended strings (an empty one, the client user, the server user and
// "terminal/speed"); the server answers with one zero byte and the session
// begins. Taken a piece at a time, as the bytes arrive, within a bound on
// its size so that a peer cannot make the server hold more.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Longer than any user name or terminal that a client sends, all four
// strings together.
constexpr size_t RLOGIN_HANDSHAKE_LIMIT = 1024;

struct RloginHello {
  std::string clientUser;
  std::string serverUser;
  std::string terminal;  // the terminal type, without "/speed"
  std::string speed;     // the digits after the slash, "" when none
};

class RloginHandshake {
 public:
  enum class State { Reading, Done, Failed };

  // Takes the bytes; once Done, the bytes after the fourth NUL (the start
  // of the session) are in rest().
  State take(std::string_view bytes);
  State state() const { return state_; }
  const RloginHello& hello() const { return hello_; }
  const std::string& rest() const { return rest_; }
  // Why it failed.
  const std::string& problem() const { return problem_; }

 private:
  State state_ = State::Reading;
  int field_ = 0;  // the string being read, 0 to 3
  size_t taken_ = 0;
  std::string current_;
  RloginHello hello_;
  std::string rest_;
  std::string problem_;
};
