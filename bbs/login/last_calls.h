// LASTCALL.TXT: when each caller last called, kept apart from USERS.TXT so
// that a login never rewrites the users file.
//
// One caller a line, NAME<TAB>TIME, the name as the users file knows it
// (code page 437, plainName's form) and the time in UTC as
// 2026-12-24T07:30:00Z. Lines that are not of that form are skipped when
// read and gone when the file is next written. The file is read and
// written beneath the BBS directory (common/beneath.h): never through a
// symlink, never a FIFO, and replaced whole (LASTCALL.TXT.new renamed
// over it), readable by its owner only.
//
// Ownership: the server's LastCallLog (bbs/login/last_call_log.h) is its one
// writer, at most once a minute while callers log in, and once more when
// the server stops; the sysop's `users list` only reads it.
#pragma once

#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

class HeldDirectory;

constexpr const char* LAST_CALL_FILE_NAME = "LASTCALL.TXT";
// More than a file of every player the game's file can hold: a bigger one
// is refused, not read.
constexpr size_t LAST_CALL_FILE_LIMIT = 4 * 1024 * 1024;

// The time as LASTCALL.TXT writes it: 2026-12-24T07:30:00Z.
std::string lastCallText(std::time_t when);
// The time of such a text; nullopt for any other text.
std::optional<std::time_t> parseLastCallText(std::string_view text);

class LastCalls {
 public:
  // The file beneath dir; a missing file is an empty one. nullopt, with
  // the reason in error, when it is there but cannot be read (not a
  // regular file, past LAST_CALL_FILE_LIMIT).
  static std::optional<LastCalls> load(const HeldDirectory& dir, std::string& error);

  // The time of the name's last call (names compared as the login does).
  std::optional<std::time_t> of(std::string_view name) const;
  // The name called at `when`.
  void note(std::string_view name, std::time_t when);
  // Writes the whole file anew; false, with the reason in error, when it
  // could not (the old file then stays as it was).
  bool save(const HeldDirectory& dir, std::string& error) const;

  size_t size() const { return byKey_.size(); }

 private:
  std::map<std::string, std::pair<std::string, std::time_t>> byKey_;  // nameKey -> name, time
};
