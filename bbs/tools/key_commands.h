// gunmo-bbs users key add|list|remove: the SSH keys of KEYS.TXT
// (bbs/login/keys_file.h) that let a player log in without a password. The name
// is taken as passwd takes it (bbs/tools/sysop_name.h) and must be a player or a
// name of USERS.TXT, unless `--new` makes it a name for a new player, whom
// the first key login makes. A key is named by its fingerprint as
// `ssh-keygen -l` prints it. Changes reach a running BBS at the next login.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

struct KeyCommandName {
  std::string_view typed;
  bool utf8Terminal = false;
  bool newName = false;  // --new: a name that is neither a player nor listed yet
};

// `users key add NAME [FILE|-]`: every key line of the file (or of `in`
// for "-" or no file; blank and "#" lines skipped). A line that is no key
// taken here refuses the whole add, naming the line and why; a key the name
// has already is said so and not added twice; a key of another name is
// refused. 0, or 1 with one line to err.
int addKeys(const std::filesystem::path& dir, const KeyCommandName& name,
            const std::string& source, std::istream& in, std::ostream& out, std::ostream& err);
// `users key list NAME`: one line a key: fingerprint, type, comment.
int listKeys(const std::filesystem::path& dir, const KeyCommandName& name, std::ostream& out,
             std::ostream& err);
// `users key remove NAME FINGERPRINT`.
int removeKey(const std::filesystem::path& dir, const KeyCommandName& name,
              std::string_view fingerprint, std::ostream& out, std::ostream& err);
