// gunmo-bbs init: a new BBS directory.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/init.h"

Subcommand addInitCommand(CLI::App& app) {
  auto dir = std::make_shared<std::string>();
  CLI::App* command = app.add_subcommand(
      "init", "Make a BBS directory with the shipped defaults and sample players");
  command->add_option("dir", *dir, "the BBS directory to make")->required();
  return {command, [dir] { return initBbsDirectory(*dir, std::cout, std::cerr); }};
}
