// Callers' addresses as the defence counts them. An IPv4-mapped IPv6
// address (::ffff:a.b.c.d) is the IPv4 address; IPv4 callers are counted
// one address each, IPv6 callers one /64 each (a single host is commonly
// given a whole /64, so counting /128s would let one host count as
// billions of callers).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct IpAddress {
  std::array<uint8_t, 16> bytes{};  // network order; an IPv4 address in the first 4
  bool v4 = false;
  bool operator==(const IpAddress&) const = default;
};

// A numeric address (IPv4 dotted, IPv6 with or without a zone-free
// "::ffff:" prefix); nullopt for anything else, names included.
std::optional<IpAddress> parseIpAddress(std::string_view text);
std::string ipAddressText(const IpAddress& address);

// An address and the count of its leading bits that matter.
struct Network {
  IpAddress base;  // the bits past `bits` are zero
  int bits = 32;   // 0-32 for IPv4, 0-128 for IPv6
  bool contains(const IpAddress& address) const;
  bool operator==(const Network&) const = default;
};

// "ADDRESS" or "ADDRESS/BITS"; the bits past the prefix are cleared.
// nullopt when malformed or BITS is out of range.
std::optional<Network> parseNetwork(std::string_view text);
// "10.0.0.1", "10.0.0.0/8", "2001:db8::/64": the address alone for a whole
// address (/32, /128).
std::string networkText(const Network& network);

// Wider than a sysop bans without saying so: shorter than /16 for IPv4,
// /32 for IPv6 (a provider's whole allocation).
bool isWideNetwork(const Network& network);
constexpr int WIDEST_PLAIN_V4_BITS = 16;
constexpr int WIDEST_PLAIN_V6_BITS = 32;

// The group the address is counted in: itself for IPv4, its /64 for IPv6.
Network addressGroup(const IpAddress& address);
// The group's text, the key of every per-address count; the text itself
// when it is no address (a caller without one shares the one key).
std::string groupKey(std::string_view addressText);
