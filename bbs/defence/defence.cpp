/*
 * Admits or refuses callers by address and keeps three tallies: places held now, wrong passwords,
 * and new players. The connection tally goes up when screen() builds an AddressPlace and down when
 * that place is released or destroyed. The other two are queues of times per address group,
 * trimmed to their window by recent() before they are counted. Enough wrong passwords turn into a
 * ban in bans_, which screen() asks before it looks at any count.
 */
#include "bbs/defence/defence.h"

#include <algorithm>

#include "common/time_text.h"
#include "common/duration.h"
#include "common/plural.h"

namespace {

constexpr std::chrono::hours NEW_PLAYER_WINDOW{1};
// Past this many addresses, a look at one sweeps out every stale one: the
// maps cannot grow with addresses that came once.
constexpr size_t SWEEP_ABOVE = 4096;

}  // namespace

AddressPlace::AddressPlace(std::shared_ptr<Counts> counts, std::string key)
    : counts_(std::move(counts)), key_(std::move(key)) {
  ++(*counts_)[key_];
}

AddressPlace::AddressPlace(AddressPlace&& other) noexcept
    : counts_(std::move(other.counts_)), key_(std::move(other.key_)) {
  other.counts_.reset();
}

AddressPlace& AddressPlace::operator=(AddressPlace&& other) noexcept {
  if (this != &other) {
    release();
    counts_ = std::move(other.counts_);
    key_ = std::move(other.key_);
    other.counts_.reset();
  }
  return *this;
}

// Gives the place back once: counts_ is dropped at the end, so a later call or the destructor does
// nothing. A key whose count falls to 0 leaves the map.
void AddressPlace::release() {
  if (!counts_) return;
  auto found = counts_->find(key_);
  if (found != counts_->end() && --found->second <= 0) counts_->erase(found);
  counts_.reset();
}

std::string perAddressLimitText(int perAddress) {
  return "\nThis BBS takes at most " + counted(perAddress, "call", "calls") +
         " at once from one address.\nPlease call again later.\n";
}

Defence::Defence(const std::filesystem::path& directory, DefenceSettings settings,
                 BanList::Hooks hooks)
    : settings_(settings), bans_(directory, hooks), now_(hooks.now) {}

// The ban comes before `counted`, so an uncounted address can still be refused as banned.
Screening Defence::screen(std::string_view address, bool counted) {
  Screening screening;
  if (std::optional<IpAddress> ip = parseIpAddress(address)) {
    if (std::optional<ListEntry> ban = bans_.banOf(*ip)) {
      screening.refusal = Refusal::Banned;
      screening.why = "banned " +
                      (ban->until ? "until " + utcTimeText(*ban->until) : std::string("for good")) +
                      (ban->reason.empty() ? "" : ": " + ban->reason);
      return screening;
    }
  }
  if (!counted) return screening;
  std::string key = groupKey(address);
  if (settings_.perAddress > 0) {
    auto found = connections_->find(key);
    // With a limit of 4 the fifth caller finds 4 and is refused. An exempt address passes here but
    // takes a place below all the same.
    if (found != connections_->end() && found->second >= settings_.perAddress && !exempt(address)) {
      screening.refusal = Refusal::OverLimit;
      screening.why = "more than " + std::to_string(settings_.perAddress) +
                      " connections at once from " + key;
      screening.tell = perAddressLimitText(settings_.perAddress);
      return screening;
    }
  }
  screening.place = AddressPlace(connections_, key);
  return screening;
}

bool Defence::banned(std::string_view address) {
  std::optional<IpAddress> ip = parseIpAddress(address);
  return ip && bans_.banOf(*ip);
}

// The reference points into the map and holds only until that key is erased, so the sweep must run
// before all[key]. Times are added at the back as they happen: the last one tells whether a whole
// entry is stale. A time exactly `window` old is out.
Defence::Times& Defence::recent(std::map<std::string, Times>& all, const std::string& key,
                                std::chrono::seconds window) {
  auto now = now_();
  auto stale = [&](const Times& times) { return times.empty() || times.back() <= now - window; };
  if (all.size() > SWEEP_ABOVE) std::erase_if(all, [&](const auto& kept) { return stale(kept.second); });
  Times& times = all[key];
  while (!times.empty() && times.front() <= now - window) times.pop_front();
  return times;
}

bool Defence::wrongPassword(std::string_view address) {
  if (settings_.banAfter <= 0) return false;
  std::optional<IpAddress> ip = parseIpAddress(address);
  if (!ip) return false;
  Network group = addressGroup(*ip);
  std::string key = networkText(group);
  Times& times = recent(wrongPasswords_, key, settings_.banWindow);
  times.push_back(now_());
  if (static_cast<int>(times.size()) < settings_.banAfter) return false;
  // The count starts again from nothing, also when an allowed address then gets no ban. `times`
  // dangles from here on.
  wrongPasswords_.erase(key);
  if (bans_.allowed(*ip) || bans_.banOf(*ip)) return false;
  bans_.ban(group, now_() + settings_.banFor,
            std::to_string(settings_.banAfter) + " wrong passwords within " +
                durationText(settings_.banWindow));
  return true;
}

bool Defence::exempt(std::string_view address) {
  std::optional<IpAddress> ip = parseIpAddress(address);
  return ip && bans_.allowed(*ip);
}

bool Defence::mayMakeNewPlayer(std::string_view address) {
  if (settings_.newPlayersPerHour <= 0 || exempt(address)) return true;
  Times& times = recent(*newPlayers_, groupKey(address), NEW_PLAYER_WINDOW);
  return static_cast<int>(times.size()) < settings_.newPlayersPerHour;
}

std::chrono::seconds Defence::newPlayerWait(std::string_view address) {
  if (mayMakeNewPlayer(address)) return std::chrono::seconds(0);
  const Times& times = recent(*newPlayers_, groupKey(address), NEW_PLAYER_WINDOW);
  // Room comes when all but limit - 1 of them have left the hour.
  const auto freeing = times[times.size() - static_cast<size_t>(settings_.newPlayersPerHour)];
  // With a limit of 2 and times at minutes 10, 60 and 60, freeing is times[1]: at minute 60 the
  // wait is a full hour. ceil turns part of a second into a whole one, so the caller does not come
  // back too early.
  return std::max(std::chrono::seconds(1),
                  std::chrono::ceil<std::chrono::seconds>(freeing + NEW_PLAYER_WINDOW - now_()));
}

void Defence::newPlayerMade(std::string_view address) {
  if (settings_.newPlayersPerHour <= 0 || exempt(address)) return;
  recent(*newPlayers_, groupKey(address), NEW_PLAYER_WINDOW).push_back(now_());
}

std::optional<NewPlayerClaim> Defence::claimNewPlayer(std::string_view address) {
  if (settings_.newPlayersPerHour <= 0 || exempt(address)) return NewPlayerClaim();
  if (!mayMakeNewPlayer(address)) return std::nullopt;
  const std::string key = groupKey(address);
  // One reading of the clock serves both the queue and the claim: giveBack() finds its entry by
  // this exact time.
  auto at = now_();
  recent(*newPlayers_, key, NEW_PLAYER_WINDOW).push_back(at);
  return NewPlayerClaim(newPlayers_, key, at);
}

NewPlayerClaim::NewPlayerClaim(std::weak_ptr<Counts> counts, std::string key,
                               std::chrono::system_clock::time_point at)
    : counts_(std::move(counts)), key_(std::move(key)), at_(at) {}

NewPlayerClaim::NewPlayerClaim(NewPlayerClaim&& other) noexcept
    : counts_(std::move(other.counts_)), key_(std::move(other.key_)), at_(other.at_) {
  other.counts_.reset();
}

NewPlayerClaim& NewPlayerClaim::operator=(NewPlayerClaim&& other) noexcept {
  if (this != &other) {
    giveBack();
    counts_ = std::move(other.counts_);
    key_ = std::move(other.key_);
    at_ = other.at_;
    other.counts_.reset();
  }
  return *this;
}

// Forgetting the counts leaves the time in its queue, where it ages out like any other.
void NewPlayerClaim::keep() { counts_.reset(); }

void NewPlayerClaim::giveBack() {
  // Null when the claim is empty or kept, or when the counts went with their Defence.
  std::shared_ptr<Counts> counts = counts_.lock();
  counts_.reset();
  if (!counts) return;
  auto found = counts->find(key_);
  // The key may have left the map since, its times too old or given back.
  if (found == counts->end()) return;
  // Claims of one moment are alike: any one of them goes.
  auto mine = std::find(found->second.begin(), found->second.end(), at_);
  if (mine != found->second.end()) found->second.erase(mine);
  if (found->second.empty()) counts->erase(found);
}
