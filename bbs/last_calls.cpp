/*
 * Reads and writes the tab-separated file of last calls through a map keyed by nameKey. Loading
 * takes the file whole or not at all, then drops lines that do not parse; saving writes a
 * temporary file and renames it over the real one. The map holds the name as last noted beside its
 * time, since the key serves only for comparison.
 */
#include "bbs/last_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bbs/defence/time_text.h"
#include "bbs/descriptor_bytes.h"
#include "bbs/names.h"
#include "bbs/users.h"
#include "host/beneath.h"

namespace {

constexpr const char* kTemporaryName = "LASTCALL.TXT.new";

}  // namespace

std::string lastCallText(std::time_t when) {
  return utcTimeText(std::chrono::system_clock::from_time_t(when));
}

std::optional<std::time_t> parseLastCallText(std::string_view text) {
  std::optional<std::chrono::system_clock::time_point> when = parseUtcTime(text);
  if (!when) return std::nullopt;
  return std::chrono::system_clock::to_time_t(*when);
}

std::optional<LastCalls> LastCalls::load(const HeldDirectory& dir, std::string& error) {
  LastCalls calls;
  int fd = dir.openFile(LAST_CALL_FILE_NAME, O_RDONLY);
  if (fd < 0) {
    // No file yet is a normal start: the result is an empty set, not an error.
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
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    // Steps over the newline; after a last line without one, start passes the size and the loop
    // ends.
    start = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0) continue;
    std::optional<std::time_t> when = parseLastCallText(line.substr(tab + 1));
    std::string name = plainName(line.substr(0, tab));
    // Lines for the same name go through note in file order, so the last one wins, even with an
    // earlier time.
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
  auto& entry = byKey_[nameKey(name)];
  // The spelling is replaced along with the time, so the file shows the name as most recently
  // given.
  entry.first = std::string(name);
  entry.second = when;
}

bool LastCalls::save(const HeldDirectory& dir, std::string& error) const {
  std::string bytes;
  for (const auto& [key, entry] : byKey_) {
    bytes += entry.first + '\t' + lastCallText(entry.second) + '\n';
  }
  int fd = dir.openFile(kTemporaryName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    error = std::string("cannot write ") + kTemporaryName + ": " + std::strerror(errno);
    return false;
  }
  bool written = writeAllBytes(fd, bytes);
  // close stands first so that it runs even after a failed write.
  written = ::close(fd) == 0 && written;
  // The rename happens only after a complete write; until then the old file is untouched.
  if (!written || !dir.rename(kTemporaryName, LAST_CALL_FILE_NAME)) {
    error = std::string("cannot write ") + LAST_CALL_FILE_NAME + ": " + std::strerror(errno);
    dir.remove(kTemporaryName);
    return false;
  }
  return true;
}
