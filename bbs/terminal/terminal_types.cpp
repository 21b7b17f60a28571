/*
 * Classifies terminal type names by fixed tables, after lowering their ASCII letters once. The
 * charset lookup goes from the loosest match to the strictest and the first hit wins; the MUD
 * client lookup takes whole names only. Table entries must be in lower case, or they would never
 * match.
 */
#include "bbs/terminal/terminal_types.h"

#include <string>

namespace {

constexpr std::string_view kCp437Types[] = {"ansi",     "ansi-bbs", "pcansi",   "ibmpc",
                                            "syncterm", "cterm",    "netrunner"};
constexpr std::string_view kUtf8Marks[] = {"utf8", "utf-8"};
constexpr std::string_view kUtf8Families[] = {"xterm", "rxvt", "screen", "tmux", "kitty", "foot"};
constexpr std::string_view kUtf8Types[] = {"alacritty"};
constexpr std::string_view kMudClients[] = {"tintin++", "mudlet", "mushclient", "zmud", "cmud"};

std::string lowerCase(std::string_view type) {
  std::string lower(type);
  // Works on ASCII alone, so the result does not depend on the locale and bytes above 127 stay as
  // they are.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string termName(std::string_view type) { return lowerCase(type); }

std::optional<Charset> charsetOfTerminalType(std::string_view type) {
  std::string lower = lowerCase(type);
  std::string_view name = lower;
  // Marks come before the exact names, so "ansi-utf8" is UTF-8 even though it starts like a code
  // page 437 type.
  for (std::string_view mark : kUtf8Marks) {
    if (name.find(mark) != std::string_view::npos) return Charset::Utf8;
  }
  for (std::string_view family : kUtf8Families) {
    // substr stops at the end of a shorter name, so "xt" simply fails to match; "my-xterm" fails
    // too, since only the start counts.
    if (name.substr(0, family.size()) == family) return Charset::Utf8;
  }
  for (std::string_view exact : kUtf8Types) {
    if (name == exact) return Charset::Utf8;
  }
  for (std::string_view exact : kCp437Types) {
    if (name == exact) return Charset::Cp437;
  }
  return std::nullopt;
}

bool sendsWholeLines(std::string_view type) {
  std::string lower = lowerCase(type);
  for (std::string_view exact : kMudClients) {
    if (lower == exact) return true;
  }
  return false;
}
