// The subcommands of gunmo-bbs, one file each under bbs/cli/. Each add*
// function registers its subcommand and options on the program's CLI11 app
// and returns what to run when the command line chose it; main.cpp only
// wires them together. The arguments live in the returned closure, so they
// are the closure's alone and outlive the parse.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "bbs/tools/check.h"

// A mistake in the arguments: one line on standard error and this status.
constexpr int EXIT_ARGUMENTS = 2;

struct Subcommand {
  CLI::App* app = nullptr;   // the subcommand, owned by the program's app
  std::function<int()> run;  // the command with the parsed arguments; its exit status
};

// serve's options, which the program's app also takes alone
// (`gunmo-bbs --dir X` serves): registered on `on`, run without a subcommand.
Subcommand addServeOptions(CLI::App& on);
Subcommand addServeCommand(CLI::App& app);
Subcommand addLocalCommand(CLI::App& app);
Subcommand addReplayCommand(CLI::App& app);
Subcommand addInitCommand(CLI::App& app);
Subcommand addPasswdCommand(CLI::App& app);
Subcommand addPlayersCommand(CLI::App& app);
Subcommand addUsersCommand(CLI::App& app);
Subcommand addCheckCommand(CLI::App& app);
Subcommand addRecordingsCommand(CLI::App& app);
Subcommand addPlayCommand(CLI::App& app);
Subcommand addWatchCommand(CLI::App& app);
// The commands for a running BBS, through its control socket (cli/control.cpp).
Subcommand addWhoCommand(CLI::App& app);
Subcommand addKickCommand(CLI::App& app);
Subcommand addSayCommand(CLI::App& app);
Subcommand addStopCommand(CLI::App& app);
Subcommand addBanCommand(CLI::App& app);
Subcommand addUnbanCommand(CLI::App& app);
Subcommand addConsoleLinkCommand(CLI::App& app);

// Shared by the subcommands.

// One line for a BBS directory that is not there; false then.
bool haveBbsDirectory(const std::string& command, const std::string& dir);
// The --charset option of the commands that talk to a terminal; withAuto
// also takes "auto", a set found for each caller.
void addCharsetOption(CLI::App& command, std::string& charset, bool withAuto);
// The check's lines and its summary (cli/check.cpp); 1 on a fault, else 0.
int printCheck(const std::filesystem::path& dir, const std::vector<Finding>& findings,
               std::ostream& out);
// The --log option of the commands that run a BBS.
void addLogOption(CLI::App& command, std::string& logFile);
