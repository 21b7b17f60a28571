// gunmo-bbs replay: a script of callers on a BBS directory, as JSON lines.
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "bbs/cli/command.h"
#include "bbs/tools/replay.h"

namespace {

// Runs a script of callers against a BBS directory. The script is read whole and parsed whole
// before runReplay touches the directory, so a mistake on its last line stops the run before
// anything is changed. A bad script counts as a mistaken argument, and a failure during the run
// gives status 1.
struct ReplayArguments {
  std::string dir;
  std::string script;
};

int replay(const ReplayArguments& arguments) {
  std::ifstream file(arguments.script, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  // This catches a file that did not open. An empty file sets the fail bit on contents, not on
  // file, so it goes on to parseScript as empty text.
  if (!file) {
    std::cerr << "gunmo-bbs replay: cannot read " << arguments.script << '\n';
    return EXIT_ARGUMENTS;
  }
  ParsedScript parsed = parseScript(contents.str());
  if (const ScriptError* error = std::get_if<ScriptError>(&parsed)) {
    std::cerr << arguments.script << " line " << error->line << ": " << error->what << '\n';
    return EXIT_ARGUMENTS;
  }
  try {
    runReplay(arguments.dir, std::get<std::vector<ScriptCommand>>(parsed), std::cout, std::cerr);
  } catch (const std::runtime_error& error) {
    std::cerr << "gunmo-bbs replay: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

Subcommand addReplayCommand(CLI::App& app) {
  auto arguments = std::make_shared<ReplayArguments>();
  CLI::App* command = app.add_subcommand(
      "replay", "Run a script of callers on a BBS directory, in place, and print JSON lines");
  command->add_option("--dir", arguments->dir, "BBS directory (use a copy: it is changed)")
      ->required()
      ->check(CLI::ExistingDirectory);
  command->add_option("script", arguments->script, "the script")
      ->required()
      ->check(CLI::ExistingFile);
  return {command, [arguments] { return replay(*arguments); }};
}
