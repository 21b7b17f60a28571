// gunmo-bbs users list|lock|unlock: who may log in.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/tools/sysop_name.h"
#include "bbs/tools/users_command.h"

namespace {

struct UsersArguments {
  std::string dir = "bbs-data";
  bool json = false;
  std::string name;
};

}  // namespace

Subcommand addUsersCommand(CLI::App& app) {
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
  return {command, [arguments, list, lock] {
            if (!haveBbsDirectory("users", arguments->dir)) return EXIT_ARGUMENTS;
            if (list->parsed()) return listUsers(arguments->dir, arguments->json, std::cout, std::cerr);
            return lockUser(arguments->dir, arguments->name, terminalSpeaksUtf8(), lock->parsed(),
                            std::cout, std::cerr);
          }};
}
