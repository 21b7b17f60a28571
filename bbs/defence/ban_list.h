// The bans (BANNED.TXT) and the addresses never banned automatically
// (ALLOWED.TXT) as the server holds them, in the BBS directory.
//
// Lives on the event loop: every call is the loop's. The files are read on
// the loop (small regular files, opened without blocking) whenever they
// have changed, looked at no more than once a second; they are written
// off the loop, through the writer given, in the order of the changes, so
// a ban holds at once and reaches the file a moment later. A sysop's edit
// and the server's changes meet under BANNED.TXT.lock: the writer re-reads
// the file there and changes only the lines concerned.
//
// Ownership: the server owns it; the writer's jobs hold no reference to
// it (they post their outcome through `toLoop`, which must drop it once
// the list is gone, as posting to a stopped event loop does).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/defence/address_list.h"
#include "bbs/defence/list_file.h"

constexpr const char* BANNED_FILE_NAME = "BANNED.TXT";
constexpr const char* ALLOWED_FILE_NAME = "ALLOWED.TXT";

class BanList {
 public:
  using Job = std::function<void()>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  struct Hooks {
    std::function<void(Job)> writeOffLoop;  // runs jobs in order, off the loop
    std::function<void(Job)> toLoop;        // back onto the loop
    std::function<void(std::string_view)> log;
    Clock now = [] { return std::chrono::system_clock::now(); };
  };

  BanList(std::filesystem::path directory, Hooks hooks);

  // Reads the files again when they changed; `force` looks at once.
  void refresh(bool force = false);

  // The ban in force on the address, if any.
  std::optional<ListEntry> banOf(const IpAddress& address);
  // Whether ALLOWED.TXT holds the address.
  bool allowed(const IpAddress& address);

  // Bans the network until `until` (nullopt: for good), from now on and in
  // BANNED.TXT, and logs "banned ADDRESS until TIME: REASON".
  void ban(const Network& network, std::optional<std::chrono::system_clock::time_point> until,
           const std::string& reason);
  // Lifts the bans on `text`: with /BITS, the entries of exactly that
  // network; an address alone, every entry holding it. The number of
  // entries lifted (0: nothing was banned there), or nullopt when the text
  // is no address.
  std::optional<int> unban(std::string_view text);

  // The entries in force now, for the sysop's tools.
  std::vector<ListEntry> bans();

 private:
  struct Change {
    uint64_t number;
    bool isBan;
    ListEntry entry;      // for a ban
    Network lifted;       // for an unban
    bool exactly = false; // the unban named /BITS
  };
  // A ban read from the file is in force however wide; one wider than
  // isWideNetwork allows is logged with its line.
  void load(const std::string& name, bool withExpiry, std::vector<ListEntry>& into);
  void tellIfWide(size_t line, const Network& network);
  void apply(const Change& change, std::vector<ListEntry>& entries) const;
  void write(const Change& change);

  // Shared with the writer's jobs, which may end after the list has gone.
  std::shared_ptr<HeldDirectory> directory_;
  Hooks hooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // seen by jobs coming back
  std::vector<ListEntry> banned_;   // as the file said, with the changes not yet written
  std::vector<ListEntry> allowed_;
  std::vector<Change> unwritten_;   // made on the loop, not yet in the file
  uint64_t nextChange_ = 1;
  FileStamp bannedStamp_, allowedStamp_;
  std::chrono::steady_clock::time_point lookedAt_{};
  bool loaded_ = false;
  std::set<std::string> toldWide_;  // the wide networks logged already
};

// Whether the unban of `lifted` takes the entry away.
bool unbanTakes(const Network& lifted, bool exactly, const ListEntry& entry);
