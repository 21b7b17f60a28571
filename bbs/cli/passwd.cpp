// gunmo-bbs passwd: a caller's password, set by the sysop.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/users.h"

namespace {

struct PasswdArguments {
  std::string dir = "bbs-data";
  std::string name;
};

}  // namespace

Subcommand addPasswdCommand(CLI::App& app) {
  auto arguments = std::make_shared<PasswdArguments>();
  CLI::App* command = app.add_subcommand(
      "passwd", "Set a caller's password (asked twice, or one line of standard input)");
  command->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  command->add_option("name", arguments->name, "the caller's name")->required();
  return {command, [arguments] {
            return passwdCommand(arguments->dir, arguments->name, std::cin,
                                 isatty(STDIN_FILENO) == 1, interactivePasswordCost(), std::cout,
                                 std::cerr);
          }};
}
