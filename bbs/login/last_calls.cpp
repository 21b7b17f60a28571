/*
 * Turns the record of last calls into text and back. Loading passes each line through the strict
 * time parser and the name check before note() puts it in the map; saving writes the map out under
 * a temporary name and renames that over the real file. Lookups and notes both go through nameKey,
 * so spellings with one key share one entry.
 */
#include "bbs/login/last_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/descriptor_bytes.h"
#include "common/text_lines.h"
#include "bbs/auth/names.h"
#include "bbs/login/users.h"
#include "common/beneath.h"

namespace {

constexpr const char* kTemporaryName = "LASTCALL.TXT.new";

// Does no bounds check, so the caller must have checked the text's length. Only digits pass, so a
// sign or a blank is refused; "07" gives 0, then 0 * 10 + 7 = 7.
bool digitsAt(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string lastCallText(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<std::time_t> parseLastCallText(std::string_view text) {
  // 2026-12-24T07:30:00Z
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second;
  if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) ||
      !digitsAt(text, 8, 2, day) || !digitsAt(text, 11, 2, hour) ||
      !digitsAt(text, 14, 2, minute) || !digitsAt(text, 17, 2, second)) {
    return std::nullopt;
  }
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm carries fields that are out of range: 2026-02-31 becomes the 3rd of March, and its text
  // no longer matches what was read.
  std::time_t when = timegm(&utc);
  // A date that timegm had to move (the 31st of February) is no date.
  if (when == static_cast<std::time_t>(-1) || lastCallText(when) != text) return std::nullopt;
  return when;
}

std::optional<LastCalls> LastCalls::load(const HeldDirectory& dir, std::string& error) {
  LastCalls calls;
  int fd = dir.openFile(LAST_CALL_FILE_NAME, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return calls;
    error = std::string("cannot read ") + LAST_CALL_FILE_NAME + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  ReadAll read = readAllBytes(fd, LAST_CALL_FILE_LIMIT, bytes);
  if (read == ReadAll::Failed) {
    error = std::string("cannot read ") + LAST_CALL_FILE_NAME + ": " + std::strerror(errno);
  } else if (read == ReadAll::TooLong) {
    error = std::string(LAST_CALL_FILE_NAME) + " is larger than " +
            std::to_string(LAST_CALL_FILE_LIMIT) + " bytes; not read";
  }
  ::close(fd);
  if (read != ReadAll::Whole) return std::nullopt;
  for (const TextLine& each : textLines(bytes, LineEnds::AsWritten)) {
    std::string_view line = each.text;
    // The first tab splits the line; a second one lands in the time, which then fails to parse.
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    std::optional<std::time_t> when = parseLastCallText(line.substr(tab + 1));
    std::string name = plainName(line.substr(0, tab));
    if (when && isPrintableName(name)) calls.note(name, *when);
  }
  return calls;
}

std::optional<std::time_t> LastCalls::of(std::string_view name) const {
  auto found = byKey_.find(nameKey(name));
  if (found == byKey_.end()) return std::nullopt;
  return found->second.second;
}

void LastCalls::note(std::string_view name, std::time_t when) {
  // A later note replaces both spelling and time, even with an earlier time, so of two lines for
  // one name in the file the last one counts.
  auto& entry = byKey_[nameKey(name)];
  entry.first = std::string(name);
  entry.second = when;
}

bool LastCalls::save(const HeldDirectory& dir, std::string& error) const {
  std::string bytes;
  for (const auto& [key, entry] : byKey_) {
    bytes += entry.first + '\t' + lastCallText(entry.second) + '\n';
  }
  // O_TRUNC empties a temporary file left by a save that was cut short.
  int fd = dir.openFile(kTemporaryName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    error = std::string("cannot write ") + kTemporaryName + ": " + std::strerror(errno);
    return false;
  }
  bool written = writeAllBytes(fd, bytes);
  // close() stands first so that the descriptor is closed even after a failed write; its own
  // failure counts as a failed write.
  written = ::close(fd) == 0 && written;
  // The rename comes only after a complete write, so a short file never takes the old one's place.
  if (!written || !dir.rename(kTemporaryName, LAST_CALL_FILE_NAME)) {
    error = std::string("cannot write ") + LAST_CALL_FILE_NAME + ": " + std::strerror(errno);
    dir.remove(kTemporaryName);
    return false;
  }
  return true;
}
