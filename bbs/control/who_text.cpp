/*
 * Turns the reply's callers into text, as JSON lines or as an aligned table. For the table, field
 * and idleText make a text of each cell, with a mark in place of a value that is absent or of
 * another type, so a row has the same seven cells as the heading. The rows are all built before
 * the first is laid out, since a column's width is known only from its widest cell.
 */
#include "bbs/control/who_text.h"

#include <vector>

namespace {

std::string field(const nlohmann::json& caller, const char* name) {
  auto found = caller.find(name);
  if (found == caller.end()) return "?";
  if (found->is_null()) return "-";
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_integer()) return std::to_string(found->get<int64_t>());
  return "?";
}

// The divisions round down and hours are the largest unit: 59 gives "59s", 3599 gives "59m", 90000
// gives "25h".
std::string idleText(const nlohmann::json& caller) {
  auto found = caller.find("idle_seconds");
  if (found == caller.end() || !found->is_number_integer()) return "?";
  int64_t seconds = found->get<int64_t>();
  if (seconds < 60) return std::to_string(seconds) + "s";
  if (seconds < 3600) return std::to_string(seconds / 60) + "m";
  return std::to_string(seconds / 3600) + "h";
}

// Columns on the sysop's screen: the reply is UTF-8, and every character a
// name can hold (code page 437's) takes one column.
size_t columnsOf(const std::string& text) {
  size_t columns = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and add no column: of é (C3 A9) only C3
  // counts.
  for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return columns;
}

std::string padded(std::string text, size_t width) {
  const size_t columns = columnsOf(text);
  // The test also keeps the unsigned subtraction from wrapping round when the text is wider than
  // the width.
  if (columns < width) text.append(width - columns, ' ');
  return text;
}

}  // namespace

std::string whoText(const nlohmann::json& reply, bool asJson) {
  auto callers = reply.find("callers");
  if (callers == reply.end() || !callers->is_array() || callers->empty()) {
    return asJson ? "" : "No callers.\n";
  }
  std::string text;
  if (asJson) {
    for (const nlohmann::json& caller : *callers) {
      // With the replace handler a name that is not valid UTF-8 is still printed, where dump's
      // default would throw. Line breaks inside strings are escaped, so one caller stays on one
      // line.
      text += caller.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    }
    return text;
  }
  std::vector<std::vector<std::string>> rows = {
      {"CHANNEL", "KIND", "ADDRESS", "NAME", "WHERE", "SINCE", "IDLE"}};
  for (const nlohmann::json& caller : *callers) {
    if (!caller.is_object()) continue;
    rows.push_back({field(caller, "channel"), field(caller, "kind"), field(caller, "address"),
                    field(caller, "name"), field(caller, "where"), field(caller, "since"),
                    idleText(caller)});
  }
  std::vector<size_t> widths(rows.front().size(), 0);
  for (const auto& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], columnsOf(row[column]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t column = 0; column < row.size(); ++column) {
      // The last column is left unpadded so that no line ends in blanks. The others get two more
      // than their widest cell, which keeps a gap after it.
      bool last = column + 1 == row.size();
      line += last ? row[column] : padded(row[column], widths[column] + 2);
    }
    text += line + '\n';
  }
  return text;
}
