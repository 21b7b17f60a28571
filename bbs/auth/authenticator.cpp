/*
 * Runs password checks, new hashes and file writes as pool jobs and brings their results back to
 * the event loop. A check goes from checkPassword into a gate's queue; pump picks the next try,
 * start hands it to the pool, and checked frees the gate, records a wrong guess and pumps again.
 * Callbacks wait in maps by ticket until a result looks them up. Nothing here is locked, so the
 * methods must run on the loop's thread, while jobs work on copies and post back.
 */
#include "bbs/auth/authenticator.h"

#include "bbs/defence/address.h"
#include "common/log_text.h"
#include "bbs/auth/names.h"
#include "common/wipe_text.h"

Authenticator::Authenticator(asio::io_context& io, WorkerPool& pool, Defence& defence,
                             AuthenticatorSettings settings, Log log)
    : io_(io), pool_(pool), defence_(defence), settings_(settings), log_(std::move(log)) {}

Authenticator::~Authenticator() {
  for (auto& [ticket, attempt] : tries_) wipeText(attempt.password);
}

Authenticator::Ticket Authenticator::checkPassword(const std::string& name,
                                                   const std::string& storedHash,
                                                   std::string password,
                                                   const CallerAddress& from,
                                                   std::function<void(PasswordAnswer)> done) {
  // One counter numbers checks, hashes and writes alike, so a ticket is in at most one of the
  // three maps and cancel can try them all.
  Ticket ticket = nextTicket_++;
  // nameKey puts every spelling of a player behind one gate: "LUZ" and "`@luz" both give "luz".
  GateKey key{nameKey(name), groupKey(from.address)};
  Try attempt{key, name, storedHash, std::move(password), from, std::move(done)};
  // Moving from a short string can leave its characters behind in the parameter.
  wipeText(password);
  tries_.emplace(ticket, std::move(attempt));
  // The try must be in tries_ before pump runs, which takes a held ticket without a try for a
  // cancelled one.
  gates_[key].held.push_back(ticket);
  pump(key);
  return ticket;
}

Authenticator::Ticket Authenticator::hashNewPassword(
    std::string password, std::function<void(std::optional<std::string>)> done) {
  Ticket ticket = nextTicket_++;
  hashes_.emplace(ticket, std::move(done));
  // alive_ has no other owner, so this expires with the authenticator. The posted handler must
  // test it before it touches any member through `this`.
  std::weak_ptr<bool> alive = alive_;
  PasswordCost cost = settings_.cost;
  // The job holds the loop, never the authenticator, which may be gone
  // by the time the job ends.
  asio::io_context* io = &io_;
  pool_.hash([this, io, alive, ticket, cost, password = std::move(password)]() mutable {
    std::optional<std::string> hash = hashPassword(password, cost);
    wipeText(password);
    asio::post(*io, [this, alive, ticket, hash = std::move(hash)] {
      if (alive.expired()) return;
      auto found = hashes_.find(ticket);
      if (found == hashes_.end()) return;  // the caller has gone
      // Taken out of the map before the call, so done may itself ask for another hash or cancel
      // without disturbing this entry.
      auto done = std::move(found->second);
      hashes_.erase(found);
      done(hash);
    });
  });
  return ticket;
}

Authenticator::Ticket Authenticator::writeOffLoop(std::function<void()> work,
                                                  std::function<void()> done) {
  Ticket ticket = nextTicket_++;
  writes_.emplace(ticket, std::move(done));
  std::weak_ptr<bool> alive = alive_;
  asio::io_context* io = &io_;
  pool_.file([this, io, alive, ticket, work = std::move(work)] {
    work();
    asio::post(*io, [this, alive, ticket] {
      if (alive.expired()) return;
      auto found = writes_.find(ticket);
      if (found == writes_.end()) return;  // the caller has gone
      auto done = std::move(found->second);
      writes_.erase(found);
      done();
    });
  });
  return ticket;
}

// A hash or write already given to the pool still runs; only its callback is dropped. Unknown or
// finished tickets do nothing.
void Authenticator::cancel(Ticket ticket) {
  hashes_.erase(ticket);
  writes_.erase(ticket);
  auto found = tries_.find(ticket);
  if (found == tries_.end()) return;
  wipeText(found->second.password);
  tries_.erase(found);  // a held ticket is skipped when its turn comes
}

// Moves one gate on as far as it can go, and may be called at any time. It ends in one of three
// states: a try is being hashed, the timer is set for the end of the pause, or the gate is erased.
void Authenticator::pump(const GateKey& key) {
  auto found = gates_.find(key);
  if (found == gates_.end()) return;
  Gate& gate = found->second;
  auto now = std::chrono::steady_clock::now();
  while (!gate.busy && !gate.held.empty()) {
    Ticket ticket = gate.held.front();
    auto waiting = tries_.find(ticket);
    if (waiting == tries_.end()) {
      gate.held.pop_front();  // cancelled
      continue;
    }
    // Asked when the try's turn comes, so a ban made while it was held counts. It stands before
    // the pause test so that a banned caller is answered at once instead of waiting the pause out.
    if (defence_.banned(waiting->second.from.address)) {
      gate.held.pop_front();
      answer(ticket, PasswordAnswer{PasswordVerdict::Banned, std::nullopt});
      continue;
    }
    if (now < gate.pausedUntil) break;
    gate.held.pop_front();
    gate.busy = true;
    start(ticket, waiting->second);
  }
  // The gate must outlive the hash; checked pumps again when it ends.
  if (gate.busy) return;
  if (now < gate.pausedUntil) {
    // Also with nothing held: the gate goes when its pause ends, so a
    // guesser's names cannot pile up here.
    if (!gate.timer) gate.timer = std::make_unique<asio::steady_timer>(io_);
    // Setting a new expiry cancels a wait already pending, whose handler then gets an error and
    // does nothing. Each gate so has one wait that counts.
    gate.timer->expires_at(gate.pausedUntil);
    std::weak_ptr<bool> alive = alive_;
    gate.timer->async_wait([this, alive, key](const error_code& error) {
      if (!error && !alive.expired()) pump(key);
    });
    return;
  }
  if (gate.held.empty()) gates_.erase(found);
}

// Copies what the job needs, because cancel may erase the try while the hash runs. The entry
// itself stays in tries_, where answer later finds its callback.
void Authenticator::start(Ticket ticket, Try& attempt) {
  std::weak_ptr<bool> alive = alive_;
  GateKey key = attempt.gate;
  std::string name = attempt.name;
  CallerAddress from = attempt.from;
  std::string hash = attempt.storedHash;
  std::string password = std::move(attempt.password);
  wipeText(attempt.password);
  asio::io_context* io = &io_;
  PasswordCost cost = settings_.cost;
  pool_.hash([this, io, alive, ticket, key, name, from, hash, password, cost]() mutable {
    // The leading :: picks the free function of passwords.h; the member of the same name would
    // hide it.
    PasswordCheck check = ::checkPassword(hash, password, cost);
    wipeText(password);
    PasswordAnswer answer;
    answer.verdict = check.matched ? PasswordVerdict::Matched : PasswordVerdict::Wrong;
    answer.newHash = std::move(check.newHash);
    asio::post(*io, [this, alive, ticket, key, name, from, answer] {
      // Called for a cancelled ticket too: without it the gate would stay busy and its later tries
      // would never start.
      if (!alive.expired()) checked(ticket, key, name, from, answer);
    });
  });
}

void Authenticator::checked(Ticket ticket, const GateKey& key, const std::string& name,
                            const CallerAddress& from, PasswordAnswer result) {
  // This finds the existing gate, since pump never erases a busy one.
  Gate& gate = gates_[key];
  gate.busy = false;
  if (result.verdict == PasswordVerdict::Wrong) {
    // Counted and paused whether or not the caller is still there: the
    // guess was made.
    gate.pausedUntil = std::chrono::steady_clock::now() + settings_.wrongPasswordPause;
    log_("failed password from " + (from.address.empty() ? std::string("-") : from.address) +
         " port " + std::to_string(from.port) + " for " + cp437LogText(name));
    // Must come before the pump below, so that a ban brought on by this guess already stops the
    // next held try.
    defence_.wrongPassword(from.address);
  }
  answer(ticket, result);
  pump(key);
}

void Authenticator::answer(Ticket ticket, PasswordAnswer result) {
  auto found = tries_.find(ticket);
  if (found == tries_.end()) return;
  auto done = std::move(found->second.done);
  // A try answered Banned never went through start and still has its password here.
  wipeText(found->second.password);
  tries_.erase(found);
  std::weak_ptr<bool> alive = alive_;
  // Never within the call that asked: the answer always comes from the loop.
  asio::post(io_, [alive, done = std::move(done), result] {
    if (!alive.expired()) done(result);
  });
}
