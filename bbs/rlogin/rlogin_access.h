// RLOGIN.TXT in the BBS directory: the front BBSes that may bring callers
// in over rlogin without a password, one a line:
//   ADDRESS[/BITS] [player=server|client] [new-players=yes|no]
//   [local-passwords=no|yes] [# comment]
// An address with no line is refused. A line that cannot be read grants
// nothing: it is skipped and reported, so a typo never opens the door
// wider than the sysop meant. The first line that matches an address is
// the one that holds for it. A UTF-8 byte-order mark at the start of the
// file is skipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr const char* RLOGIN_ACCESS_FILE_NAME = "RLOGIN.TXT";
// Larger is no list a sysop writes by hand; it is not read.
constexpr size_t RLOGIN_ACCESS_FILE_LIMIT = 256 * 1024;

struct RloginFront {
  std::string network;        // the address as written, without the bits
  std::vector<uint8_t> bytes; // the address: 4 bytes (IPv4) or 16 (IPv6)
  int bits = 0;               // how many leading bits must match
  bool playerIsClientUser = false;  // player=client: the client user names the player
  bool newPlayers = false;          // new-players=yes
  bool localPasswords = false;      // local-passwords=yes
};

// A line that lets no front in.
struct RloginProblem {
  int line = 0;     // from 1
  std::string why;
};

struct RloginAccess {
  std::vector<RloginFront> fronts;
  std::vector<RloginProblem> problems;  // one per line skipped
};

RloginAccess parseRloginAccess(std::string_view text);
// The first front whose network holds the address ("127.0.0.1", "::1";
// an IPv4-mapped IPv6 address matches its IPv4 form); null when none.
const RloginFront* findFront(const RloginAccess& access, std::string_view address);

// Reads the file without following a symbolic link or waiting on a FIFO;
// a missing file is an empty list. nullopt, with the reason, when the file
// is there but is not a readable regular file of at most the limit.
std::optional<RloginAccess> loadRloginAccess(const std::filesystem::path& directory,
                                             std::string& error);
