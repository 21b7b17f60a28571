// gunmo-bbs players: the game's player file for the sysop.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/tools/players.h"

namespace {

// Lists the game's players on standard output, as columns or as JSON. CLI11 fills the shared
// arguments, and the returned lambda checks the directory before listPlayers reads from it.
struct PlayersArguments {
  std::string dir = "bbs-data";
  bool json = false;
};

}  // namespace

Subcommand addPlayersCommand(CLI::App& app) {
  auto arguments = std::make_shared<PlayersArguments>();
  CLI::App* command = app.add_subcommand(
      "players", "List the game's players: number, name, weapon, gold, strength");
  command->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  command->add_flag("--json", arguments->json, "a JSON array of objects instead of columns");
  return {command, [arguments] {
            // Without a usable directory nothing is listed, and the exit status is that of a
            // mistaken argument.
            if (!haveBbsDirectory("players", arguments->dir)) return EXIT_ARGUMENTS;
            return listPlayers(arguments->dir, arguments->json, std::cout, std::cerr);
          }};
}
