// gunmo-bbs: the stand-in BBS host with the game's stand-in and GUNMO.
// Each subcommand is a file of bbs/cli/; this only wires them together.
// Errors in the arguments are one line on standard error and exit status 2.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

#include "bbs/cli/command.h"

int main(int argc, char** argv) {
  CLI::App app{"gunmo-bbs: a stand-in BBS host running the Cuban Gunmonger (GUNMO)"};
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("gunmo-bbs ") + GUNMO_VERSION);

  // With no subcommand the program serves, with serve's options given alone.
  Subcommand served = addServeOptions(app);
  const std::vector<Subcommand> subcommands = {
      addServeCommand(app),  addLocalCommand(app),  addReplayCommand(app),
      addInitCommand(app),   addPasswdCommand(app), addPlayersCommand(app),
      addUsersCommand(app),  addCheckCommand(app),  addRecordingsCommand(app),
      addPlayCommand(app),   addWatchCommand(app),
      addWhoCommand(app),    addKickCommand(app),   addSayCommand(app),
      addStopCommand(app),   addBanCommand(app),    addUnbanCommand(app),
      addConsoleLinkCommand(app),
  };

  try {
    app.parse(argc, argv);
    if (!app.get_subcommands().empty()) {
      // `gunmo-bbs --dir X local` would quietly drop --dir: refuse it.
      for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0) {
          throw CLI::ParseError(option->get_name() + " goes after the subcommand (" +
                                    app.get_subcommands().front()->get_name() + " " +
                                    option->get_name() + " ...)",
                                EXIT_ARGUMENTS);
        }
      }
    }
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::string where = app.get_subcommands().empty()
                            ? std::string("gunmo-bbs")
                            : "gunmo-bbs " + app.get_subcommands().front()->get_name();
    std::cerr << where << ": " << error.what() << " (see --help)\n";
    return EXIT_ARGUMENTS;
  }

  try {
    for (const Subcommand& subcommand : subcommands) {
      if (subcommand.app->parsed()) return subcommand.run();
    }
    return served.run();
  } catch (const std::exception& error) {
    std::cerr << "gunmo-bbs: " << error.what() << '\n';
    return 1;
  }
}
