// gunmo-bbs users list|lock|unlock|key: who may log in, and with which SSH keys.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/tools/key_commands.h"
#include "bbs/tools/sysop_name.h"
#include "bbs/tools/users_command.h"

namespace {

// One set of values serves the whole command tree. A command line runs just one leaf, so the
// subcommands can share fields such as dir and name without clashing.
struct UsersArguments {
  std::string dir = "bbs-data";
  bool json = false;
  std::string name;
  std::string source;       // key add: the file of key lines, "-" for standard input
  std::string fingerprint;  // key remove
  bool newName = false;     // key add --new
};

}  // namespace

// Builds the command tree on app and returns it with the closure that runs it. Nothing runs here:
// CLI11 fills the values when the command line is parsed, and the closure then asks which
// subcommand was given.
Subcommand addUsersCommand(CLI::App& app) {
  // Shared with the closure, because the options keep references to these fields and write them
  // after this function has returned.
  auto arguments = std::make_shared<UsersArguments>();
  CLI::App* command = app.add_subcommand(
      "users", "Who may log in: list them, lock or unlock a name");
  command->require_subcommand(1);
  CLI::App* list = command->add_subcommand(
      "list", "Every name: has a password, awaits one, locked, last call");
  list->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  list->add_flag("--json", arguments->json, "a JSON array of objects instead of columns");
  CLI::App* lock = command->add_subcommand("lock", "Refuse the name's logins until unlocked");
  CLI::App* unlock = command->add_subcommand("unlock", "Let the name log in again");
  for (CLI::App* change : {lock, unlock}) {
    change->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
    change->add_option("name", arguments->name, "the name, in the terminal's character set")
        ->required();
  }
  CLI::App* key = command->add_subcommand(
      "key", "The SSH keys a player logs in with: add, list, remove");
  key->require_subcommand(1);
  CLI::App* keyAdd = key->add_subcommand(
      "add", "Add the keys of an authorized_keys file (or standard input) to the name");
  CLI::App* keyList = key->add_subcommand("list", "The name's keys, by fingerprint");
  CLI::App* keyRemove = key->add_subcommand("remove", "Take one key of the name away");
  for (CLI::App* change : {keyAdd, keyList, keyRemove}) {
    change->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
    change->add_option("name", arguments->name, "the name, in the terminal's character set")
        ->required();
  }
  keyRemove->add_option("fingerprint", arguments->fingerprint,
                        "the key's fingerprint as ssh-keygen -l prints it (SHA256:...)")
      ->required();
  // Not required, unlike the name: when it is left out, addKeys gets an empty source.
  keyAdd->add_option("source", arguments->source, "the file of key lines; - for standard input");
  keyAdd->add_flag("--new", arguments->newName,
                   "the name is for a new player, whom the first key login makes");
  // The closure keeps plain pointers to subcommands that app owns, so app must outlive it.
  return {command, [arguments, list, lock, key, keyAdd, keyList] {
            // Checked before the dispatch, so no subcommand runs on a directory that was refused.
            if (!haveBbsDirectory("users", arguments->dir)) return EXIT_ARGUMENTS;
            if (list->parsed()) return listUsers(arguments->dir, arguments->json, std::cout, std::cerr);
            if (key->parsed()) {
              KeyCommandName name{arguments->name, terminalSpeaksUtf8(), arguments->newName};
              if (keyAdd->parsed()) {
                return addKeys(arguments->dir, name, arguments->source, std::cin, std::cout,
                               std::cerr);
              }
              if (keyList->parsed()) return listKeys(arguments->dir, name, std::cout, std::cerr);
              // What is left is remove: key demands exactly one subcommand, and add and list have
              // returned above.
              return removeKey(arguments->dir, name, arguments->fingerprint, std::cout, std::cerr);
            }
            // Only lock and unlock get this far, so lock->parsed() alone tells them apart: true
            // locks the name, false unlocks it.
            return lockUser(arguments->dir, arguments->name, terminalSpeaksUtf8(), lock->parsed(),
                            std::cout, std::cerr);
          }};
}
