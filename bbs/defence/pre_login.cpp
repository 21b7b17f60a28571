/*
 * Keeps the entries of connections still before login and, when a limit is reached, picks one to
 * close. take makes room, enters the newcomer and hands back a PreLoginPlace holding the shared
 * State and an id; the place's methods use that id to set the flags by which victim later chooses.
 * An entry leaves through forget, called either from the place's release or from the budget's
 * close, so an id may already be gone when its place uses it.
 */
#include "bbs/defence/pre_login.h"

#include <optional>
#include <tuple>

#include "bbs/defence/address.h"

namespace {

constexpr int V4_RANKING_BITS = 24;
constexpr int V6_RANKING_BITS = 48;

}  // namespace

// Each entry counts once in byNetwork and byGroup, and a Front or Proxy also in byShare; victim
// looks the first two up with at, which throws if a count is missing.
struct PreLoginPlace::State {
  struct Entry {
    PreLoginCaller caller;
    std::string network;    // its /24 or /48
    std::string group;      // its address, or /64
    bool progressed = false;
    bool waiting = false;   // on its password check
    bool seated = false;    // it holds a channel
  };
  std::map<uint64_t, Entry> entries;  // by id: the oldest first
  std::map<std::string, int> byNetwork, byGroup, byShare;
  uint64_t nextId = 1;

  static bool hasShare(PreLoginStanding standing) {
    return standing == PreLoginStanding::Front || standing == PreLoginStanding::Proxy;
  }

  void forget(uint64_t id) {
    auto found = entries.find(id);
    if (found == entries.end()) return;
    auto lessen = [](std::map<std::string, int>& counts, const std::string& key) {
      auto count = counts.find(key);
      // Counts that reach zero are erased, or the maps would grow with every address seen.
      if (count != counts.end() && --count->second <= 0) counts.erase(count);
    };
    lessen(byNetwork, found->second.network);
    lessen(byGroup, found->second.group);
    if (hasShare(found->second.caller.standing)) lessen(byShare, found->second.group);
    entries.erase(found);
  }

  // The one to close first among those `eligible` allows; nullopt when none.
  template <class Eligible>
  std::optional<uint64_t> victim(Eligible eligible) const {
    std::optional<uint64_t> chosen;
    // Smaller closes first: the tier, then the network's and the address's
    // places (more closes first), then the age (entries go oldest first, so
    // the first of equals stays chosen).
    using Rank = std::tuple<int, int, int>;
    Rank best{};
    for (const auto& [id, entry] : entries) {
      if (entry.waiting || !eligible(entry)) continue;
      if (entry.caller.checkingPassword && entry.caller.checkingPassword()) continue;
      // Ordinary gives 0, or 1 once progressed; the other standings give 2 and 3. In tier 0, a
      // network of three with an address of two ranks {0, -3, -2}, below {0, -1, -1}, and so
      // closes first.
      int tier = (entry.caller.standing == PreLoginStanding::Ordinary ? 0 : 2) +
                 (entry.progressed ? 1 : 0);
      Rank rank{tier, -byNetwork.at(entry.network), -byGroup.at(entry.group)};
      if (!chosen || rank < best) {
        chosen = id;
        best = rank;
      }
    }
    return chosen;
  }
};

PreLoginPlace::PreLoginPlace(PreLoginPlace&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
  other.state_.reset();
}

PreLoginPlace& PreLoginPlace::operator=(PreLoginPlace&& other) noexcept {
  if (this != &other) {
    // Frees the place held so far; without the check above, a self-move would give up its own.
    release();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.state_.reset();
  }
  return *this;
}

void PreLoginPlace::progressed() {
  if (!state_) return;
  auto found = state_->entries.find(id_);
  if (found != state_->entries.end()) found->second.progressed = true;
}

void PreLoginPlace::waitingOnPassword(bool waiting) {
  if (!state_) return;
  auto found = state_->entries.find(id_);
  if (found != state_->entries.end()) found->second.waiting = waiting;
}

void PreLoginPlace::seated() {
  if (!state_) return;
  auto found = state_->entries.find(id_);
  if (found != state_->entries.end()) found->second.seated = true;
}

void PreLoginPlace::release() {
  if (state_) state_->forget(id_);
  state_.reset();
}

// Turns false too when the budget has closed the entry, though the place still has its state.
bool PreLoginPlace::held() const { return state_ && state_->entries.count(id_) != 0; }

std::string rankingNetwork(std::string_view address) {
  std::optional<IpAddress> parsed = parseIpAddress(address);
  if (!parsed) return std::string(address);
  int bits = parsed->v4 ? V4_RANKING_BITS : V6_RANKING_BITS;
  std::optional<Network> network = parseNetwork(ipAddressText(*parsed) + "/" + std::to_string(bits));
  return network ? networkText(*network) : std::string(address);
}

PreLoginBudget::PreLoginBudget(PreLoginSettings settings)
    : settings_(settings), state_(std::make_shared<PreLoginPlace::State>()) {}

size_t PreLoginBudget::held() const { return state_->entries.size(); }

bool PreLoginBudget::close(std::optional<uint64_t> id) {
  if (!id) return false;
  // The callback is taken out first because forget destroys the entry it lives in. It runs last,
  // so it may destroy the connection's place: release then finds no entry.
  std::function<void()> closing = std::move(state_->entries.at(*id).caller.close);
  state_->forget(*id);
  if (closing) closing();
  return true;
}

bool PreLoginBudget::closeOneSeated() {
  using State = PreLoginPlace::State;
  return close(state_->victim([](const State::Entry& entry) { return entry.seated; }));
}

PreLoginPlace PreLoginBudget::take(PreLoginCaller caller) {
  using State = PreLoginPlace::State;
  State& state = *state_;
  std::string group = groupKey(caller.address);
  const bool shared = State::hasShare(caller.standing);
  auto closeOne = [this](std::optional<uint64_t> id) { return close(id); };
  // The share comes before the total: with 3 places, all taken, and a share of 2, a front's third
  // connection closes one of its own, which also leaves room in the total.
  if (shared && settings_.share > 0) {
    auto held = state.byShare.find(group);
    if (held != state.byShare.end() && held->second >= settings_.share &&
        !closeOne(state.victim([&group](const State::Entry& entry) {
          return State::hasShare(entry.caller.standing) && entry.group == group;
        }))) {
      return {};
    }
  }
  // The newcomer is not entered yet, so it cannot be chosen itself.
  if (settings_.places > 0 && state.entries.size() >= static_cast<size_t>(settings_.places) &&
      !closeOne(state.victim([](const State::Entry&) { return true; }))) {
    return {};
  }
  uint64_t id = state.nextId++;
  State::Entry entry;
  // Must read the address before caller is moved from.
  entry.network = rankingNetwork(caller.address);
  entry.group = group;
  entry.caller = std::move(caller);
  ++state.byNetwork[entry.network];
  ++state.byGroup[entry.group];
  if (shared) ++state.byShare[entry.group];
  state.entries.emplace(id, std::move(entry));
  return PreLoginPlace(state_, id);
}
