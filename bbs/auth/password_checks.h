// What a login needs to check and make passwords, free of the event loop's
// headers: the telnet and web login (bbs/login/login.h) and SSH authentication
// see only this. The Authenticator (bbs/auth/authenticator.h) is the one
// implementation; its header says how answers come.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bbs/defence/defence.h"

struct CallerAddress {
  std::string address;  // "" when unknown (the local console)
  uint16_t port = 0;
};

enum class PasswordVerdict {
  Matched,
  Wrong,
  Banned,  // the address is banned: nothing was checked
};

struct PasswordAnswer {
  PasswordVerdict verdict = PasswordVerdict::Wrong;
  std::optional<std::string> newHash;  // a hash to store in place of an old form
};

class PasswordChecks {
 public:
  using Ticket = uint64_t;  // never 0
  virtual ~PasswordChecks() = default;
  // Checks `password` against `storedHash`, the hash of `name` (the one
  // form of the name). The answer comes later, on the event loop.
  virtual Ticket checkPassword(const std::string& name, const std::string& storedHash,
                               std::string password, const CallerAddress& from,
                               std::function<void(PasswordAnswer)> done) = 0;
  // A new password's hash; nullopt when none can be made (out of memory).
  virtual Ticket hashNewPassword(std::string password,
                                 std::function<void(std::optional<std::string>)> done) = 0;
  // Runs `work` away from the event loop, on the thread where the files of
  // the login (the users file) are written one job at a time, since their
  // syncs wait for the disk; `done` runs on the event loop after it.
  virtual Ticket writeOffLoop(std::function<void()> work, std::function<void()> done) = 0;
  // The caller is gone: the ticket's answer is never given.
  virtual void cancel(Ticket ticket) = 0;
  virtual Defence& defence() = 0;
};
