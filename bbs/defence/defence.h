// The defence of a BBS open to the internet, for every kind of connection:
// how many connections one address holds at once, which addresses are
// banned (BANNED.TXT, ALLOWED.TXT: bbs/defence/ban_list.h), automatic bans
// after wrong passwords, and how many new players one address makes in an
// hour. Addresses are counted by group (bbs/defence/address.h). For each
// limit, 0 turns it off. The addresses of ALLOWED.TXT, which the sysop
// trusts, are held to neither count: the per-address limit nor the
// new-player limit.
//
// Lives on the event loop: every call is the loop's. Ownership: the server
// owns it; an AddressPlace shares the counts, so a connection that outlives
// the server's defence frees its place safely.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/defence/ban_list.h"

struct DefenceSettings {
  int perAddress = 4;         // connections at once from one address
  int banAfter = 10;          // wrong passwords from one address that ban it...
  std::chrono::seconds banWindow = std::chrono::minutes(10);  // ...within this long
  std::chrono::seconds banFor = std::chrono::hours(1);        // for this long
  int newPlayersPerHour = 3;  // new players one address may make in an hour
};

// One connection's place in its address's count; freed when destroyed or
// released. An empty place counts nothing.
class AddressPlace {
 public:
  using Counts = std::map<std::string, int>;
  AddressPlace() = default;
  AddressPlace(std::shared_ptr<Counts> counts, std::string key);
  AddressPlace(AddressPlace&& other) noexcept;
  AddressPlace& operator=(AddressPlace&& other) noexcept;
  AddressPlace(const AddressPlace&) = delete;
  AddressPlace& operator=(const AddressPlace&) = delete;
  ~AddressPlace() { release(); }
  void release();
  bool held() const { return counts_ != nullptr; }

 private:
  std::shared_ptr<Counts> counts_;
  std::string key_;
};

// A new player counted against its address's hour from the moment its
// name is taken, so that callers of one address choosing passwords at
// once cannot pass the limit together; given back when destroyed or given
// back, unless kept (its record was made). Shares the counts, as a place.
class NewPlayerClaim {
 public:
  using Counts = std::map<std::string, std::deque<std::chrono::system_clock::time_point>>;
  NewPlayerClaim() = default;
  NewPlayerClaim(std::weak_ptr<Counts> counts, std::string key,
                 std::chrono::system_clock::time_point at);
  NewPlayerClaim(NewPlayerClaim&& other) noexcept;
  NewPlayerClaim& operator=(NewPlayerClaim&& other) noexcept;
  NewPlayerClaim(const NewPlayerClaim&) = delete;
  NewPlayerClaim& operator=(const NewPlayerClaim&) = delete;
  ~NewPlayerClaim() { giveBack(); }
  // Whether it counts a new player not yet made (none without a limit).
  bool held() const { return !counts_.expired(); }
  // The record was made: the claim counts for its hour.
  void keep();
  void giveBack();

 private:
  std::weak_ptr<Counts> counts_;
  std::string key_;
  std::chrono::system_clock::time_point at_{};
};

enum class Refusal { None, Banned, OverLimit };

struct Screening {
  Refusal refusal = Refusal::None;
  std::string why;     // for the log: "banned until ...: reason", "5 connections at once"
  std::string tell;    // what the caller is told before the close ("" for a ban: nothing)
  AddressPlace place;  // held when admitted and counted
};

// What a caller over the per-address limit is told (code page 437).
std::string perAddressLimitText(int perAddress);

class Defence {
 public:
  Defence(const std::filesystem::path& directory, DefenceSettings settings, BanList::Hooks hooks);

  // At accept time: banned, or over the per-address limit? `counted`
  // false leaves the address out of the count (a front BBS, a trusted
  // proxy: their callers are counted by their own addresses).
  Screening screen(std::string_view address, bool counted = true);
  bool banned(std::string_view address);
  // A wrong password from the address. After banAfter of them within
  // banWindow the address's group is banned for banFor, unless ALLOWED.TXT
  // holds it; true when this one banned it.
  bool wrongPassword(std::string_view address);
  // Whether the address may make another new player this hour; counted by
  // newPlayerMade.
  bool mayMakeNewPlayer(std::string_view address);
  // How long until the address may make another new player: until enough of
  // the new players counted in its hour have left the hour; 0 when it may
  // now.
  std::chrono::seconds newPlayerWait(std::string_view address);
  void newPlayerMade(std::string_view address);
  // Counts a new player for the address now, when it may make one this
  // hour; nullopt when it may not. With no limit, a claim that counts
  // nothing.
  std::optional<NewPlayerClaim> claimNewPlayer(std::string_view address);

  // Whether ALLOWED.TXT holds the address: no limit of counts holds it.
  bool exempt(std::string_view address);

  BanList& bans() { return bans_; }
  const DefenceSettings& settings() const { return settings_; }

 private:
  using Times = std::deque<std::chrono::system_clock::time_point>;
  // The times within `window` of now, for the key; old ones dropped.
  Times& recent(std::map<std::string, Times>& all, const std::string& key,
                std::chrono::seconds window);

  DefenceSettings settings_;
  BanList bans_;
  BanList::Clock now_;
  std::shared_ptr<AddressPlace::Counts> connections_ = std::make_shared<AddressPlace::Counts>();
  std::map<std::string, Times> wrongPasswords_;
  std::shared_ptr<NewPlayerClaim::Counts> newPlayers_ = std::make_shared<NewPlayerClaim::Counts>();
};
