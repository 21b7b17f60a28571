/*
 * Adds, lists and removes the SSH keys of KEYS.TXT for one name at a time. Each command first has
 * keyName turn the typed name into the spelling the file uses, and stops with 1 if that fails.
 * Adding then reads its whole input through keysToAdd before it touches the file. Adding and
 * removing edit the file's lines in a lambda given to changeKeys, which returns whether there is
 * something to change; what it found is left in captured locals, and the messages are printed from
 * those afterwards.
 */
#include "bbs/tools/key_commands.h"

#include <iterator>
#include <optional>
#include <vector>

#include "common/directory_file.h"
#include "bbs/login/keys_file.h"
#include "bbs/auth/names.h"
#include "bbs/tools/sysop_name.h"
#include "bbs/login/users.h"
#include "gamelink/player.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t KEY_SOURCE_LIMIT = 1024 * 1024;

// The name as KEYS.TXT is to store it, or nullopt with one line to err.
std::optional<std::string> keyName(const fs::path& dir, const KeyCommandName& given,
                                   const std::string& command, std::ostream& err) {
  std::string why;
  std::optional<std::string> name = nameFromTerminal(given.typed, given.utf8Terminal, why);
  if (!name) {
    err << command << why << '\n';
    return std::nullopt;
  }
  std::optional<UsersFile> users = UsersFile::load(dir / USERS_FILE_NAME, why);
  if (!users) {
    err << command << why << '\n';
    return std::nullopt;
  }
  // From here an empty why means the name was not found and a filled one that the lookup failed,
  // so text left from the calls above must go.
  why.clear();
  if (std::optional<KnownName> known = lookUpName(dir, *users, *name, why)) {
    return known->spelling;
  }
  if (!why.empty()) {
    err << command << why << '\n';
    return std::nullopt;
  }
  // The checks and the stored name below use the tidied form: "Nueva  Persona" with two blanks is
  // 14 characters as typed, 13 once tidied.
  std::string tidied = tidyBlanks(*name);
  // A name given a key with --new before: its own spelling there.
  if (std::optional<KeysFile> keys = readKeysFile(dir, why)) {
    std::vector<const KeyEntry*> had = keys->keysOf(tidied);
    if (!had.empty()) return had.front()->name;
  }
  // Reached when neither the BBS records nor KEYS.TXT know the name. Without newName a mistyped
  // name ends here; with it the name must still pass the length and newNameRefusal checks.
  if (!given.newName) {
    err << command << "no player or caller is named " << nameForTerminal(*name, given.utf8Terminal)
        << " (--new gives a key to a new player's name)\n";
    return std::nullopt;
  }
  if (tidied.size() > static_cast<size_t>(PLAYER_NAME_ROOM)) {
    err << command << "a name is at most " << PLAYER_NAME_ROOM << " characters\n";
    return std::nullopt;
  }
  if (std::optional<std::string> refusal = newNameRefusal(tidied)) {
    err << command << *refusal << '\n';
    return std::nullopt;
  }
  return tidied;
}

// The keys of the source's lines, or nullopt with one line to err.
std::optional<std::vector<PublicKey>> keysToAdd(const std::string& source, std::istream& in,
                                                const std::string& command, std::ostream& err) {
  std::string bytes;
  std::string shown = source.empty() || source == "-" ? "standard input" : source;
  if (source.empty() || source == "-") {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    // readDirectoryFile takes a directory and a name apart, and a bare "id.pub" has an empty
    // parent_path. Joined to the current directory, say /home/ana, it splits into "/home/ana" and
    // "id.pub".
    fs::path path = fs::path(source).is_absolute() ? fs::path(source) : fs::current_path() / source;
    std::string error;
    std::optional<DirectoryFileRead> read = readDirectoryFile(
        path.parent_path(), path.filename().string(), KEY_SOURCE_LIMIT, error);
    // Two failures meet here: no result at all, with the reason in error, and a result marked
    // missing, which gets its own wording.
    if (!read || read->missing) {
      err << command << (read ? "there is no " + source : error) << '\n';
      return std::nullopt;
    }
    bytes = read->bytes;
  }
  std::vector<PublicKey> keys;
  size_t number = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    // A last line without a line feed still counts. For "a\nb" the second line runs from 2 to 3,
    // then start becomes 4, past the size of 3, and the loop ends.
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = std::string_view(bytes).substr(start, end - start);
    start = end + 1;
    // Counted before blank and "#" lines are skipped, so the number in an error is the line's
    // place in the source.
    ++number;
    // The blank test comes first, so line[0] is never read from an empty line. Only a "#" in the
    // first column marks a comment; after a blank the line goes to parsePublicKey.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos || line[0] == '#') continue;
    std::string why;
    std::optional<PublicKey> key = parsePublicKey(line, why);
    if (!key) {
      err << command << shown << " line " << number << ": " << why << "; nothing added\n";
      return std::nullopt;
    }
    keys.push_back(std::move(*key));
  }
  if (keys.empty()) {
    err << command << shown << " holds no key; nothing added\n";
    return std::nullopt;
  }
  return keys;
}

}  // namespace

// The name is settled before the source is read, so a refused name consumes no input, and the keys
// are parsed before changeKeys, so that step never waits for standard input.
int addKeys(const fs::path& dir, const KeyCommandName& given, const std::string& source,
            std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string command = "gunmo-bbs users key add: ";
  std::optional<std::string> name = keyName(dir, given, command, err);
  if (!name) return 1;
  std::optional<std::vector<PublicKey>> keys = keysToAdd(source, in, command, err);
  if (!keys) return 1;
  std::string refusal;
  std::vector<std::string> said;
  // New lines are gathered aside and inserted only after every key has passed. If the second of
  // two keys belongs to another name, the first has not reached file.lines either. said and
  // refusal outlive the call and are not cleared here, so a second run of the lambda would repeat
  // the messages.
  auto add = [&](KeysFile& file) {
    std::vector<std::string> lines;
    for (const PublicKey& key : *keys) {
      bool had = false;
      for (const KeyEntry& entry : file.keys) {
        // Keys are compared by blob, so a key listed under another comment is still the same key.
        if (entry.key.blob != key.blob) continue;
        if (!namesMatch(entry.name, *name)) {
          refusal = key.fingerprint() + " is a key of " +
                    nameForTerminal(entry.name, given.utf8Terminal) + " already";
          return false;
        }
        had = true;
      }
      std::string line = keyFileLine(*name, key);
      // file.keys does not grow as lines are gathered, so a repeat within the input is found here:
      // the same line given twice reports "Added:" and then "Had already:".
      for (const std::string& added : lines) had = had || added == line;
      said.push_back((had ? "Had already: " : "Added: ") + key.fingerprint() + " " + key.type);
      if (!had) lines.push_back(line);
    }
    file.lines.insert(file.lines.end(), lines.begin(), lines.end());
    return !lines.empty();
  };
  std::string error;
  // A refusal makes the lambda return false, which is not an error of changeKeys; the refusal
  // string tells it apart below.
  if (changeKeys(dir, add, LockWait::Wait, error) != UsersChange::Done) {
    err << command << error << '\n';
    return 1;
  }
  if (!refusal.empty()) {
    err << command << refusal << "; nothing added\n";
    return 1;
  }
  for (const std::string& line : said) out << line << '\n';
  out << "The keys of " << nameForTerminal(*name, given.utf8Terminal)
      << " count from the next login.\n";
  return 0;
}

int listKeys(const fs::path& dir, const KeyCommandName& given, std::ostream& out,
             std::ostream& err) {
  const std::string command = "gunmo-bbs users key list: ";
  KeyCommandName any = given;
  // An unknown but acceptable name therefore gets an empty list and 0, not the "no player" error.
  any.newName = true;  // a name of KEYS.TXT alone is still listed
  std::optional<std::string> name = keyName(dir, any, command, err);
  if (!name) return 1;
  std::string error;
  std::optional<KeysFile> file = readKeysFile(dir, error);
  if (!file) {
    err << command << error << '\n';
    return 1;
  }
  for (const KeyEntry* entry : file->keysOf(*name)) {
    out << entry->key.fingerprint() << "  " << entry->key.type
        << (entry->key.comment.empty() ? "" : "  " + entry->key.comment) << '\n';
  }
  // Damaged lines are reported for the whole file, whatever name was asked for, and leave the
  // result at 0.
  for (const KeyDamage& damage : file->damaged) {
    err << command << KEYS_FILE_NAME << " line " << damage.line << " is damaged: " << damage.why
        << '\n';
  }
  return 0;
}

int removeKey(const fs::path& dir, const KeyCommandName& given, std::string_view fingerprint,
              std::ostream& out, std::ostream& err) {
  const std::string command = "gunmo-bbs users key remove: ";
  KeyCommandName any = given;
  any.newName = true;
  std::optional<std::string> name = keyName(dir, any, command, err);
  if (!name) return 1;
  size_t removed = 0;
  auto remove = [&](KeysFile& file) {
    std::vector<bool> drop(file.lines.size() + 1, false);
    for (const KeyEntry& entry : file.keys) {
      if (namesMatch(entry.name, *name) && entry.key.fingerprint() == fingerprint) {
        drop[entry.line] = true;
        ++removed;
      }
    }
    // Lines are copied as they stand, so those that are not the named key's entries keep their
    // text and order.
    std::vector<std::string> kept;
    for (size_t i = 0; i < file.lines.size(); ++i) {
      if (!drop[i + 1]) kept.push_back(file.lines[i]);
    }
    file.lines = std::move(kept);
    return removed > 0;
  };
  std::string error;
  if (changeKeys(dir, remove, LockWait::Wait, error) != UsersChange::Done) {
    err << command << error << '\n';
    return 1;
  }
  const std::string shown = nameForTerminal(*name, given.utf8Terminal);
  // Nothing matched, so the lambda returned false; an unknown name let through by newName ends
  // here too.
  if (removed == 0) {
    err << command << shown << " has no key " << fingerprint << '\n';
    return 1;
  }
  out << "Removed " << fingerprint << " from " << shown << ".\n";
  return 0;
}
