/*
 * Reads and writes addresses and networks in one normal form, on which comparing and counting
 * rest. parseIpAddress turns an IPv4-mapped IPv6 address into plain IPv4, and clearPast zeroes the
 * bits beyond a prefix, so two spellings of one network come out equal. parseNetwork and
 * addressGroup both clear the base this way, and contains relies on it.
 */
#include "bbs/defence/address.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

// 0-BITS as the digits alone, no sign, no leading zero but "0".
std::optional<int> parseBits(std::string_view digits) {
  // Three digits are enough for 128, and the bound keeps the sum below far from overflowing an
  // int.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  int bits = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    bits = bits * 10 + (digit - '0');
  }
  return bits;
}

// Works byte by byte: for 12 bits of an IPv4 address, byte 0 is kept whole, byte 1 keeps 4 bits
// (mask 0xF0), and bytes 2 and 3 become 0.
void clearPast(IpAddress& address, int bits) {
  int total = address.v4 ? 4 : 16;
  for (int byte = 0; byte < total; ++byte) {
    int kept = bits - byte * 8;
    if (kept >= 8) continue;
    address.bytes[static_cast<size_t>(byte)] &=
        kept <= 0 ? 0 : static_cast<uint8_t>(0xFF << (8 - kept));
  }
}

}  // namespace

std::optional<IpAddress> parseIpAddress(std::string_view text) {
  // inet_pton wants a terminated string; an address is short.
  if (text.empty() || text.size() > 45) return std::nullopt;
  char terminated[46] = {};
  std::memcpy(terminated, text.data(), text.size());
  IpAddress address;
  if (::inet_pton(AF_INET, terminated, address.bytes.data()) == 1) {
    address.v4 = true;
    return address;
  }
  if (::inet_pton(AF_INET6, terminated, address.bytes.data()) != 1) return std::nullopt;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(address.bytes.data(), kMapped, sizeof kMapped) == 0) {
    // Starting from a fresh address leaves the 12 unused bytes zero. Equality compares all 16, so
    // leftovers there would make this differ from the same address written in dotted form.
    IpAddress v4;
    v4.v4 = true;
    std::memcpy(v4.bytes.data(), address.bytes.data() + 12, 4);
    return v4;
  }
  return address;
}

std::string ipAddressText(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(address.v4 ? AF_INET : AF_INET6, address.bytes.data(), text, sizeof text);
  return text;
}

bool Network::contains(const IpAddress& address) const {
  if (address.v4 != base.v4) return false;
  IpAddress masked = address;
  clearPast(masked, bits);
  return masked == base;
}

std::optional<Network> parseNetwork(std::string_view text) {
  size_t slash = text.find('/');
  std::optional<IpAddress> address = parseIpAddress(text.substr(0, slash));
  if (!address) return std::nullopt;
  int limit = address->v4 ? 32 : 128;
  Network network;
  network.bits = limit;
  if (slash != std::string_view::npos) {
    std::optional<int> bits = parseBits(text.substr(slash + 1));
    if (!bits || *bits > limit) return std::nullopt;
    network.bits = *bits;
  }
  clearPast(*address, network.bits);
  network.base = *address;
  return network;
}

bool isWideNetwork(const Network& network) {
  return network.bits < (network.base.v4 ? WIDEST_PLAIN_V4_BITS : WIDEST_PLAIN_V6_BITS);
}

std::string networkText(const Network& network) {
  std::string text = ipAddressText(network.base);
  if (network.bits != (network.base.v4 ? 32 : 128)) text += '/' + std::to_string(network.bits);
  return text;
}

Network addressGroup(const IpAddress& address) {
  Network group;
  group.base = address;
  group.bits = address.v4 ? 32 : 64;
  clearPast(group.base, group.bits);
  return group;
}

std::string groupKey(std::string_view addressText) {
  std::optional<IpAddress> address = parseIpAddress(addressText);
  return address ? networkText(addressGroup(*address)) : std::string(addressText);
}
