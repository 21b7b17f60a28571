// The one way a password is checked or hashed, for every kind of
// connection (the telnet and web login, SSH authentication): off the event
// loop on the worker pool, with the defence's checks in front.
//
//  - The pause after a wrong password is kept per name AND address: a
//    guesser elsewhere cannot hold a real player's name. A try typed during
//    its pause, or while another try of the same name and address is being
//    checked, is held and checked when the pause ends, in the order typed.
//  - A banned address computes no hash: its try is answered Banned.
//  - A pause, a ban or a held try never starts a hash.
//  - Each wrong password is counted against its address (bbs/defence/
//    defence.h), which bans it after enough of them, and logged as
//    "failed password from ADDRESS port PORT for NAME".
//
// Every answer comes on the event loop, never within the call that asked.
// A caller that hangs up cancels its ticket: its answer is never given,
// and a try it left held is never hashed.
//
// Ownership: the server owns it, after the pool and the defence and before
// the event loop ends; answers in flight when it goes are dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bbs/auth/password_checks.h"
#include "bbs/auth/worker_pool.h"
#include "bbs/defence/defence.h"
#include "bbs/net/asio.h"
#include "bbs/auth/passwords.h"

struct AuthenticatorSettings {
  std::chrono::milliseconds wrongPasswordPause = std::chrono::seconds(2);
  PasswordCost cost = interactivePasswordCost();  // of new passwords and old ones made anew
};

class Authenticator : public PasswordChecks {
 public:
  using Log = std::function<void(std::string_view)>;

  Authenticator(asio::io_context& io, WorkerPool& pool, Defence& defence,
                AuthenticatorSettings settings, Log log);
  ~Authenticator();
  Authenticator(const Authenticator&) = delete;
  Authenticator& operator=(const Authenticator&) = delete;

  // Checks `password` (UTF-8 text) against `storedHash`, the hash of
  // `name`, with bbs/auth/passwords.h's checkPassword; paused per nameKey and
  // address group. The password is wiped once checked.
  Ticket checkPassword(const std::string& name, const std::string& storedHash,
                       std::string password, const CallerAddress& from,
                       std::function<void(PasswordAnswer)> done) override;
  // At the new-password cost of the settings.
  Ticket hashNewPassword(std::string password,
                         std::function<void(std::optional<std::string>)> done) override;
  // On the pool's file thread, in the order given.
  Ticket writeOffLoop(std::function<void()> work, std::function<void()> done) override;
  void cancel(Ticket ticket) override;
  Defence& defence() override { return defence_; }
  // Names and addresses with a pause or a try under way: for tests, which
  // check that none stays once its pause is over.
  size_t gatesOpen() const { return gates_.size(); }
  // Writes off the loop not yet answered: for tests, which wait for them.
  size_t writesUnderWay() const { return writes_.size(); }

 private:
  using GateKey = std::pair<std::string, std::string>;  // nameKey, address group
  struct Gate {
    std::chrono::steady_clock::time_point pausedUntil{};
    bool busy = false;  // a try of this gate is being hashed
    std::deque<Ticket> held;
    std::unique_ptr<asio::steady_timer> timer;
  };
  struct Try {
    GateKey gate;
    std::string name;
    std::string storedHash;
    std::string password;
    CallerAddress from;
    std::function<void(PasswordAnswer)> done;
  };

  void pump(const GateKey& key);
  void start(Ticket ticket, Try& attempt);
  void checked(Ticket ticket, const GateKey& key, const std::string& name,
               const CallerAddress& from, PasswordAnswer answer);
  void answer(Ticket ticket, PasswordAnswer answer);

  asio::io_context& io_;
  WorkerPool& pool_;
  Defence& defence_;
  AuthenticatorSettings settings_;
  Log log_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // seen by answers coming back
  Ticket nextTicket_ = 1;
  std::map<GateKey, Gate> gates_;
  std::map<Ticket, Try> tries_;
  std::map<Ticket, std::function<void(std::optional<std::string>)>> hashes_;
  std::map<Ticket, std::function<void()>> writes_;
};
