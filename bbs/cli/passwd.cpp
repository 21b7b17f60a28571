// gunmo-bbs passwd: a caller's password, set by the sysop.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/tools/passwd.h"
#include "bbs/tools/sysop_name.h"

namespace {

// Sets a caller's password from the command line: parsing fills the directory and a PasswdRequest,
// and the returned lambda adds what it learns of the terminal before passwdCommand does the work.
struct PasswdArguments {
  std::string dir = "bbs-data";
  PasswdRequest request;
};

}  // namespace

Subcommand addPasswdCommand(CLI::App& app) {
  auto arguments = std::make_shared<PasswdArguments>();
  CLI::App* command = app.add_subcommand(
      "passwd", "Set a caller's password (asked twice, or one line of standard input)");
  command->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  command->add_option("name", arguments->request.typedName,
                      "the caller's name, in the terminal's character set")
      ->required();
  command->add_flag("--new", arguments->request.allowNew,
                    "a name that is neither a player nor in USERS.TXT yet");
  return {command, [arguments] {
            // A copy takes the terminal's two facts, so the request as parsed stays unchanged.
            PasswdRequest request = arguments->request;
            request.utf8Terminal = terminalSpeaksUtf8();
            // With a password piped in, isatty gives 0 and terminal is false; at a keyboard it
            // gives 1.
            request.terminal = isatty(STDIN_FILENO) == 1;
            return passwdCommand(arguments->dir, request, std::cin, interactivePasswordCost(),
                                 std::cout, std::cerr);
          }};
}
