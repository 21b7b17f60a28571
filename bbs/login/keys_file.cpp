/*
 * Turns KEYS.TXT into raw lines, usable keys and damaged lines in one pass, and answers the
 * login's questions from that result. Only the raw lines are written back, so a change has to edit
 * lines: an edit to keys or damaged alone is lost. changeKeys holds the lock from before its read
 * until after the replacement, so no other holder of the lock can write in between.
 */
#include "bbs/login/keys_file.h"

#include <unistd.h>

#include "common/directory_file.h"
#include "bbs/auth/names.h"

namespace fs = std::filesystem;

// The pointers lead into keys, so they last only while this KeysFile lives and its keys are not
// added to or removed.
std::vector<const KeyEntry*> KeysFile::keysOf(std::string_view name) const {
  std::vector<const KeyEntry*> found;
  for (const KeyEntry& entry : keys) {
    if (namesMatch(entry.name, name)) found.push_back(&entry);
  }
  return found;
}

std::string KeysFile::bytes() const {
  std::string all;
  // Each line ends in a bare "\n", so a rewrite turns CRLF into LF and ends a last line that had
  // no line end.
  for (const std::string& line : lines) all += line + '\n';
  return all;
}

std::string keyFileLine(std::string_view name, const PublicKey& key) {
  return std::string(name) + '\t' + key.line();
}

KeysFile parseKeysFile(std::string_view bytes) {
  KeysFile file;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(start, end - start));
    // Without a final "\n" this goes one past the size and ends the loop: "a\nb" starts lines at 0
    // and 2, then stops at 4.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Kept before any check, so skipped and damaged lines survive a rewrite and the count is the
    // line's number from 1.
    file.lines.push_back(line);
    size_t number = file.lines.size();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) {
      file.damaged.push_back({number, "no name and tab before the key"});
      continue;
    }
    std::string why;
    // The first tab ends the name, so a name may hold spaces but no tab.
    std::optional<PublicKey> key = parsePublicKey(std::string_view(line).substr(tab + 1), why);
    if (!key) {
      file.damaged.push_back({number, why});
      continue;
    }
    file.keys.push_back({line.substr(0, tab), std::move(*key), number});
  }
  return file;
}

std::optional<KeysFile> readKeysFile(const fs::path& directory, std::string& error) {
  std::optional<DirectoryFileRead> read =
      readDirectoryFile(directory, KEYS_FILE_NAME, KEYS_FILE_LIMIT, error);
  if (!read) return std::nullopt;
  if (read->missing) return KeysFile{};
  return parseKeysFile(read->bytes);
}

UsersChange changeKeys(const fs::path& directory, const std::function<bool(KeysFile&)>& change,
                       LockWait wait, std::string& error) {
  const fs::path path = directory / KEYS_FILE_NAME;
  UsersChange result;
  int lock = takeFileLock(path, wait, result, error);
  if (lock < 0) return result;
  // Stands if the read fails; nothing is written then.
  result = UsersChange::Failed;
  if (std::optional<KeysFile> keys = readKeysFile(directory, error)) {
    // A change that returns false skips the write and still counts as Done.
    result = !change(*keys) || replaceWholeFile(path, keys->bytes(), error) ? UsersChange::Done
                                                                             : UsersChange::Failed;
  }
  ::close(lock);  // releases the lock
  return result;
}

KeyStanding keyStandingOf(const fs::path& directory, std::string_view name, std::string& problem) {
  std::optional<KeysFile> file = readKeysFile(directory, problem);
  if (!file) return KeyStanding::Unknown;
  // One damaged line makes the answer Unknown for every name, even one with a readable key, since
  // the damaged line's owner can't be told.
  if (!file->damaged.empty()) {
    problem = std::string(KEYS_FILE_NAME) + " line " + std::to_string(file->damaged.front().line) +
              " is damaged: " + file->damaged.front().why;
    return KeyStanding::Unknown;
  }
  return file->keysOf(name).empty() ? KeyStanding::None : KeyStanding::HasKey;
}

bool keyLetsIn(const KeysFile& file, std::string_view name, std::string_view blob) {
  for (const KeyEntry* entry : file.keysOf(name)) {
    if (entry->key.blob == blob) return true;
  }
  return false;
}
