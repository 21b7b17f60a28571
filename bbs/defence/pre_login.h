// The budget of connections that have not logged in, across every way in
// (telnet, the web, SSH, rlogin): a caller who never logs in must never
// keep out one who would. Each such connection holds a place; when a new
// one finds none free, a place is made for it by closing another, chosen
// in this order:
//  - never one waiting on its password check;
//  - first those that have shown no progress (no key typed, no name given,
//    an HTTP connection not upgraded, an SSH session that has not tried to
//    authenticate), then the others;
//  - ordinary callers before the addresses of ALLOWED.TXT, the listed
//    rlogin fronts and the trusted web proxy, which go last;
//  - among equals, one of the network holding the most places (an IPv4
//    /24, an IPv6 /48), then of the address (its /64) holding the most,
//    and of those the oldest.
// A front and the proxy carry many callers from one address: each has a
// share of its own, and past it a new connection of theirs closes one of
// their own instead of another's. Logged-in callers hold no place.
//
// Lives on the event loop. Ownership: the server owns the budget; a place
// shares its state, so a connection that outlives the budget frees its
// place safely.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct PreLoginSettings {
  int places = 256;  // pre-login connections at once, in all; 0: no limit
  int share = 64;    // of them, for each front BBS and for the trusted proxy
};

enum class PreLoginStanding {
  Ordinary,
  Allowed,  // ALLOWED.TXT holds the address: closed last
  Front,    // a listed rlogin front: closed last, within its own share
  Proxy,    // the trusted web proxy: closed last, within its own share
};

struct PreLoginCaller {
  std::string address;  // the connection's address ("" when unknown)
  PreLoginStanding standing = PreLoginStanding::Ordinary;
  // Ends the connection, telling the caller why when it can; run at most
  // once, from within PreLoginBudget::take. Its place is free already.
  std::function<void()> close;
  // Whether its password is being checked now, asked when a place is to
  // be made (as waitingOnPassword tells it); none: never.
  std::function<bool()> checkingPassword;
};

class PreLoginBudget;

// One connection's place; freed when destroyed or released.
class PreLoginPlace {
 public:
  PreLoginPlace() = default;
  PreLoginPlace(PreLoginPlace&& other) noexcept;
  PreLoginPlace& operator=(PreLoginPlace&& other) noexcept;
  PreLoginPlace(const PreLoginPlace&) = delete;
  PreLoginPlace& operator=(const PreLoginPlace&) = delete;
  ~PreLoginPlace() { release(); }

  // The caller has done something a caller who means to log in does.
  void progressed();
  // Its password is being checked: it is not closed meanwhile.
  void waitingOnPassword(bool waiting);
  // It holds a channel (a telnet or web caller at the name prompt).
  void seated();
  void release();
  bool held() const;

 private:
  friend class PreLoginBudget;
  struct State;
  PreLoginPlace(std::shared_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  std::shared_ptr<State> state_;
  uint64_t id_ = 0;
};

class PreLoginBudget {
 public:
  explicit PreLoginBudget(PreLoginSettings settings);

  // A place for a new pre-login connection, made by closing another when
  // there is none free (above). An empty place when none can be made:
  // every candidate waits on its password check.
  PreLoginPlace take(PreLoginCaller caller);
  // Every channel is taken: closes one seated pre-login connection, chosen
  // in the same order, so that a newcomer gets its channel; whether one was.
  bool closeOneSeated();
  // Places held now.
  size_t held() const;
  const PreLoginSettings& settings() const { return settings_; }

 private:
  // Closes the entry, its place freed first; false for none.
  bool close(std::optional<uint64_t> id);
  PreLoginSettings settings_;
  std::shared_ptr<PreLoginPlace::State> state_;
};

// The network a place is ranked by: "192.0.2.0/24", "2001:db8:1::/48"; the
// text itself when it is no address.
std::string rankingNetwork(std::string_view address);
