// gunmo-bbs local: a sysop's login on this terminal.
#include <iostream>
#include <memory>

#include "bbs/terminal/charset.h"
#include "bbs/cli/command.h"
#include "bbs/tools/local.h"

namespace {

// Logs the sysop in at this terminal: the parsed strings become a LocalConfig, and localBbs runs
// the session on it. The arguments live in a shared struct that CLI11 fills while parsing and the
// returned lambda reads afterwards.
struct LocalArguments {
  std::string dir = "bbs-data";
  std::string charset = "cp437";
  std::string logFile;  // "" for standard error
};

int local(const LocalArguments& arguments) {
  if (!haveBbsDirectory("local", arguments.dir)) return EXIT_ARGUMENTS;
  LocalConfig config;
  config.directory = arguments.dir;
  // A name that charsetNamed does not know falls back to CP437.
  config.charset = charsetNamed(arguments.charset).value_or(Charset::Cp437);
  config.logFile = arguments.logFile;
  return localBbs(config, std::cerr);
}

}  // namespace

Subcommand addLocalCommand(CLI::App& app) {
  auto arguments = std::make_shared<LocalArguments>();
  CLI::App* command = app.add_subcommand(
      "local", "Log in on this terminal, as a caller would (a sysop's local login)");
  command->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  addCharsetOption(*command, arguments->charset, false);
  addLogOption(*command, arguments->logFile);
  // The struct is read when the lambda runs; copying it here would catch only the defaults.
  return {command, [arguments] { return local(*arguments); }};
}
