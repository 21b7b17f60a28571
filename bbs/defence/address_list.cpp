/*
 * Turns the text of a list into entries and an entry back into a line. parseList hands each line
 * to parseListLine, which cuts it at the first "#" into fields and reason and then checks the
 * fields from left to right. listLineText writes what parseListLine reads, and both pass the
 * reason through oneLine.
 */
#include "bbs/defence/address_list.h"

#include "common/time_text.h"
#include "common/text_lines.h"
#include "common/byte_order_mark.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The carriage return counts as a blank, so a file with CR LF line ends reads the same as one with
// LF.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (isBlank(text.front()) || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string oneLine(std::string_view text) {
  std::string line(trimmed(text));
  for (char& c : line) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes from 128 up are left alone, so UTF-8 text in a reason survives.
    if (byte < 32 || byte == 127) c = ' ';
  }
  return line;
}

}  // namespace

ListLine parseListLine(std::string_view line, bool withExpiry) {
  ListLine parsed;
  std::string_view text = trimmed(line);
  if (text.empty() || text.front() == '#') return parsed;
  // Malformed until proven otherwise: each early return below leaves this kind standing, even when
  // part of the entry is already filled in.
  parsed.kind = ListLineKind::Malformed;
  size_t hash = text.find('#');
  std::string_view fields = trimmed(text.substr(0, hash));
  if (hash != std::string_view::npos) parsed.entry.reason = oneLine(text.substr(hash + 1));

  size_t blank = 0;
  while (blank < fields.size() && !isBlank(fields[blank])) ++blank;
  std::optional<Network> network = parseNetwork(fields.substr(0, blank));
  if (!network) return parsed;
  parsed.entry.network = *network;
  std::string_view rest = trimmed(fields.substr(blank));
  if (!rest.empty()) {
    constexpr std::string_view kUntil = "until=";
    // All that follows the address must be the one until= field; a second word makes the line
    // malformed.
    if (!withExpiry || rest.substr(0, kUntil.size()) != kUntil) return parsed;
    parsed.entry.until = parseUtcTime(rest.substr(kUntil.size()));
    if (!parsed.entry.until) return parsed;
  }
  parsed.kind = ListLineKind::Entry;
  return parsed;
}

std::vector<ListLine> parseList(std::string_view text, bool withExpiry) {
  std::vector<ListLine> lines;
  for (const TextLine& line : textLines(withoutByteOrderMark(text), LineEnds::AsWritten)) {
    // Comments and malformed lines are kept in the result as well, so an index plus one is the
    // line's number in the file.
    lines.push_back(parseListLine(line.text, withExpiry));
  }
  return lines;
}

std::string listLineText(const ListEntry& entry) {
  std::string line = networkText(entry.network);
  if (entry.until) line += " until=" + utcTimeText(*entry.until);
  std::string reason = oneLine(entry.reason);
  if (!reason.empty()) line += " # " + reason;
  return line;
}

bool entryInForce(const ListEntry& entry, std::chrono::system_clock::time_point now) {
  // The end itself is outside the ban: one until 09:00:00 is over at 09:00:00.
  return !entry.until || now < *entry.until;
}
