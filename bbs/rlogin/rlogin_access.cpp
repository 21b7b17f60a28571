/*
 * Reads the networks that rlogin callers may come from, with their options, and finds the one a
 * caller's address falls in. loadRloginAccess reads the file and parseRloginAccess takes it line
 * by line: a good line becomes a front, a bad one a problem with its line number, and the other
 * lines still count. Addresses from the file and from callers both go through addressBytes, so
 * findFront compares them in the same form. The order of the file matters, because the first match
 * wins.
 */
#include "bbs/rlogin/rlogin_access.h"

#include <arpa/inet.h>

#include <cstring>

#include "common/byte_order_mark.h"
#include "common/directory_file.h"
#include "common/text_lines.h"

namespace {

// A carriage return is a blank here: a line written on DOS still parses.
constexpr std::string_view kBlanks = " \t\r";

// The address bytes of an IPv4 or IPv6 text; empty when it is neither.
std::vector<uint8_t> addressBytes(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string copy(text);
  in_addr v4{};
  if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&v4);
    return {raw, raw + 4};
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&v6);
    std::vector<uint8_t> bytes(raw, raw + 16);
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), kMapped, sizeof kMapped) == 0) {
      return {bytes.begin() + 12, bytes.end()};
    }
    return bytes;
  }
  return {};
}

std::optional<int> bitsNumber(std::string_view text, int most) {
  // Three digits hold every value up to 128 and keep the sum far from overflowing.
  if (text.empty() || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > most) return std::nullopt;
  return value;
}

// One line without its comment; the reason when it cannot be read.
std::optional<RloginFront> parseFront(const std::vector<std::string_view>& fields,
                                      std::string& why) {
  RloginFront front;
  std::string_view address = fields[0];
  std::string_view bits;
  if (size_t slash = address.find('/'); slash != std::string_view::npos) {
    bits = address.substr(slash + 1);
    address = address.substr(0, slash);
    if (bits.empty()) {
      why = "no bits after the slash";
      return std::nullopt;
    }
  }
  front.bytes = addressBytes(address);
  if (front.bytes.empty()) {
    why = "not an IPv4 or IPv6 address: " + std::string(address);
    return std::nullopt;
  }
  front.network = std::string(address);
  // 32 or 128, and also the default, so an address without a slash is one host. A mapped IPv6
  // address counts as IPv4 here, with at most 32 bits.
  int most = static_cast<int>(front.bytes.size()) * 8;
  front.bits = most;
  if (!bits.empty()) {
    std::optional<int> number = bitsNumber(bits, most);
    if (!number) {
      why = "the bits are 0 to " + std::to_string(most) + ", not " + std::string(bits);
      return std::nullopt;
    }
    front.bits = *number;
  }
  for (size_t i = 1; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    // A field without "=" is all key with an empty value, which matches neither word and is
    // refused below.
    size_t equals = field.find('=');
    std::string_view key = field.substr(0, equals);
    std::string_view value = equals == std::string_view::npos ? "" : field.substr(equals + 1);
    bool* flag = nullptr;
    const char* yes = "yes";
    const char* no = "no";
    if (key == "player") {
      flag = &front.playerIsClientUser;
      yes = "client";
      no = "server";
    } else if (key == "new-players") {
      flag = &front.newPlayers;
    } else if (key == "local-passwords") {
      flag = &front.localPasswords;
    }
    // One unknown key or value refuses the whole line, so a misspelt option is reported and not
    // silently left at its default. A key given twice keeps its last value.
    if (flag == nullptr || (value != yes && value != no)) {
      why = "not understood: " + std::string(field);
      return std::nullopt;
    }
    *flag = value == yes;
  }
  return front;
}

}  // namespace

RloginAccess parseRloginAccess(std::string_view text) {
  RloginAccess access;
  for (const TextLine& each : textLines(withoutByteOrderMark(text), LineEnds::AsWritten)) {
    std::string_view line = each.text;
    // A "#" starts a comment even in the middle of a word. A line with nothing before it is
    // skipped and is not a problem.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> fields = splitWords(line, kBlanks);
    if (fields.empty()) continue;
    std::string why;
    if (std::optional<RloginFront> front = parseFront(fields, why)) {
      access.fronts.push_back(std::move(*front));
    } else {
      access.problems.push_back({static_cast<int>(each.number), why});
    }
  }
  return access;
}

// The result points into access.fronts, so it is valid only while access lives unchanged. Null
// means that no front matches or that the address cannot be read.
const RloginFront* findFront(const RloginAccess& access, std::string_view address) {
  std::vector<uint8_t> caller = addressBytes(address);
  if (caller.empty()) return nullptr;
  for (const RloginFront& front : access.fronts) {
    if (front.bytes.size() != caller.size()) continue;
    int whole = front.bits / 8;
    int rest = front.bits % 8;
    if (std::memcmp(front.bytes.data(), caller.data(), static_cast<size_t>(whole)) != 0) continue;
    if (rest != 0) {
      auto mask = static_cast<uint8_t>(0xFF << (8 - rest));
      if ((front.bytes[static_cast<size_t>(whole)] & mask) !=
          (caller[static_cast<size_t>(whole)] & mask)) {
        continue;
      }
    }
    // The first match, not the narrowest: a single host with its own options must stand above the
    // network that contains it.
    return &front;
  }
  return nullptr;
}

// Only a file that cannot be read gives nullopt, with the reason in error; lines that cannot be
// understood are in the result's problems.
std::optional<RloginAccess> loadRloginAccess(const std::filesystem::path& directory,
                                             std::string& error) {
  std::optional<DirectoryFileRead> read =
      readDirectoryFile(directory, RLOGIN_ACCESS_FILE_NAME, RLOGIN_ACCESS_FILE_LIMIT, error);
  if (!read) return std::nullopt;
  return parseRloginAccess(read->bytes);
}
