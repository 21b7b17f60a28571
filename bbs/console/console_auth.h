// Who may use the sysop's console: one-time sign-in codes, which the sysop
// asks the running BBS for over the control socket (console-link), and the
// sessions they open, held by a browser as a cookie.
//  - A code is 128 random bits (32 hex digits), good for one sign-in
//    within CODE_LIFETIME.
//  - A session's cookie is 256 random bits; the session ends SESSION_IDLE
//    after its last use, SESSION_LIFETIME after the sign-in, or at
//    signOutAll(). The log and the page name it by its short id only.
//  - Neither secret is kept: only its BLAKE2b hash, compared in constant
//    time with every entry, so that neither the table nor the time taken
//    tells anything about a guess.
//
// Ownership: the server owns it, on the event loop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr std::chrono::minutes CONSOLE_CODE_LIFETIME{5};
constexpr std::chrono::minutes CONSOLE_SESSION_IDLE{30};
constexpr std::chrono::hours CONSOLE_SESSION_LIFETIME{12};
// Codes not yet used, and sessions, held at once; past it the oldest goes.
constexpr size_t CONSOLE_CODES_HELD = 16;
constexpr size_t CONSOLE_SESSIONS_HELD = 32;

struct ConsoleSignIn {
  std::string cookie;   // the session's secret, for Set-Cookie only
  std::string id;       // its short name, for the log and the page
};

class ConsoleAuth {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit ConsoleAuth(Clock now = [] { return std::chrono::steady_clock::now(); });

  // How long a code made from now on is good for (CONSOLE_CODE_LIFETIME
  // unless set; the browser test sets a short one to see it expire).
  void setCodeLifetime(std::chrono::seconds lifetime) { codeLifetime_ = lifetime; }

  // A new one-time code.
  std::string newCode();
  // Opens a session with a code, which is then used up; nullopt for a code
  // unknown, used or expired.
  std::optional<ConsoleSignIn> signIn(std::string_view code);
  // The short id of the cookie's open session, whose idle time restarts;
  // nullopt when it names none.
  std::optional<std::string> use(std::string_view cookie);
  // Whether the session of that id is still open (its idle time unchanged).
  bool open(std::string_view id);
  // The session of that id, already signed in on a socket, is in use:
  // its idle time restarts. False when it has ended.
  bool touch(std::string_view id);
  // Ends every session and forgets every code; how many sessions ended.
  int signOutAll();

 private:
  using Hash = std::string;  // 32 bytes
  struct Code {
    Hash hash;
    std::chrono::steady_clock::time_point expires;
  };
  struct Session {
    Hash hash;
    std::string id;
    std::chrono::steady_clock::time_point began, lastUse;
  };
  void forgetEnded();
  bool ended(const Session& session, std::chrono::steady_clock::time_point now) const;

  Clock now_;
  std::chrono::seconds codeLifetime_ = CONSOLE_CODE_LIFETIME;
  std::vector<Code> codes_;
  std::vector<Session> sessions_;
};

// `bytes` random bytes as lower-case hex.
std::string randomHex(size_t bytes);
// Whether the two texts are equal, in a time that depends on their
// lengths only.
bool sameSecret(std::string_view a, std::string_view b);
