/*
 * Reduces a name to the form it is compared in and judges which names a new player may take.
 * Colour codes go first, then blanks are tidied, then ASCII letters are lowered, each step built
 * on the one before.
 */
#include "bbs/auth/names.h"

namespace {

constexpr char kColourAccent = '`';
constexpr char kNoBreakSpace = '\xFF';

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isControl(char c) {
  // Where char is signed, letters above 127 are negative and would pass for controls without the
  // cast.
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

}  // namespace

bool isNameBlank(char c) { return c == ' ' || c == '\t' || c == kNoBreakSpace; }

std::string tidyBlanks(std::string_view text) {
  std::string tidied;
  tidied.reserve(text.size());
  bool blankPending = false;
  for (char c : text) {
    if (isNameBlank(c)) {
      // A blank is only noted here and written before the next character, so leading and trailing
      // ones never come out.
      blankPending = !tidied.empty();
      continue;
    }
    if (blankPending) tidied += ' ';
    blankPending = false;
    tidied += c;
  }
  return tidied;
}

std::string withoutColourCodes(std::string_view name) {
  std::string plain;
  plain.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != kColourAccent) {
      plain += name[i];
      continue;
    }
    // "`r1Blue" skips three characters. A code cut short at the end moves i past the size, which
    // just ends the loop.
    if (i + 1 < name.size() && name[i + 1] == 'r') ++i;
    ++i;
  }
  return plain;
}

// Codes must go first, as taking one out can bring two blanks together: "Luz `$ Dorada".
std::string plainName(std::string_view name) { return tidyBlanks(withoutColourCodes(name)); }

std::string nameKey(std::string_view name) {
  std::string key = plainName(name);
  for (char& c : key) c = asciiLower(c);
  return key;
}

bool namesMatch(std::string_view first, std::string_view second) {
  return nameKey(first) == nameKey(second);
}

bool isPrintableName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (isControl(c)) return false;
  }
  return true;
}

std::optional<std::string> newNameRefusal(std::string_view tidiedName) {
  if (plainName(tidiedName).empty()) return "A name needs a letter, a digit or a sign.";
  for (char c : tidiedName) {
    if (isControl(c)) return "A name cannot hold control characters.";
  }
  if (tidiedName.size() > NEW_NAME_LIMIT) {
    return "A new player's name has at most " + std::to_string(NEW_NAME_LIMIT) + " characters.";
  }
  // New callers over SSH log in as "new": a player of that name would take
  // every one of them.
  if (nameKey(tidiedName) == "new") {
    return "The name \"new\" is kept for new callers. Please choose another.";
  }
  return std::nullopt;
}
