// gunmo-bbs: the stand-in BBS host with the game's stand-in and GUNMO.
// Subcommands: serve (the default), replay, init. Errors in the arguments
// are one line on standard error and exit status 2.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/game.h"
#include "bbs/init.h"
#include "bbs/replay.h"
#include "frame/startup.h"

namespace {

constexpr int EXIT_ARGUMENTS = 2;
constexpr const char* SHOP_KEY = "GUNMO";

bool isFolder(const std::string& dir) {
  std::error_code error;
  return std::filesystem::is_directory(dir, error);
}

// Collects the status reports of the start-ups.
class LoadObserver : public HostObserver {
 public:
  void status(std::string_view title, std::string_view detail) override {
    reports.push_back(std::string(title) + ": " + std::string(detail));
  }
  std::vector<std::string> reports;
};

// For now the host starts, loads the game and the shop, says what it
// loaded, and stops again.
int serveCommand(const std::string& dir) {
  if (!isFolder(dir)) {
    std::cerr << "gunmo-bbs serve: no BBS directory " << dir << " (make one with: gunmo-bbs init "
              << dir << ")\n";
    return EXIT_ARGUMENTS;
  }
  RealDisk disk(dir);
  LoadObserver observer;
  HostConfig config;
  config.disk = &disk;
  config.observer = &observer;
  config.logStream = &std::cerr;
  Host host(config);
  host.load(gameModule());
  host.load(HostModule{SHOP_KEY, _INIT__ARSNL});

  std::cout << "gunmo-bbs: stand-in host on " << dir << ", " << host.channels() << " channels\n";
  for (const char* key : {GAME_KEY, SHOP_KEY}) {
    uint16_t state = host.stateOf(key);
    std::cout << "module " << key << ": "
              << (state != 0 ? "state " + std::to_string(state) : std::string("not running"))
              << '\n';
  }
  for (const std::string& report : observer.reports) std::cout << "status: " << report << '\n';
  host.shutdown(SHOP_KEY);
  host.shutdown(GAME_KEY);
  return 0;
}

int replayCommand(const std::string& dir, const std::string& scriptPath) {
  std::ifstream file(scriptPath, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  if (!file) {
    std::cerr << "gunmo-bbs replay: cannot read " << scriptPath << '\n';
    return EXIT_ARGUMENTS;
  }
  ParsedScript parsed = parseScript(contents.str());
  if (const ScriptError* error = std::get_if<ScriptError>(&parsed)) {
    std::cerr << scriptPath << " line " << error->line << ": " << error->what << '\n';
    return EXIT_ARGUMENTS;
  }
  runReplay(dir, std::get<std::vector<ScriptCommand>>(parsed), std::cout, std::cerr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"gunmo-bbs: a stand-in BBS host running the Cuban Gunmonger (GUNMO)"};
  app.require_subcommand(0, 1);

  std::string serveDir = "bbs-data";
  CLI::App* serve = app.add_subcommand("serve", "Start the host on a BBS directory (the default)");
  serve->add_option("--dir", serveDir, "BBS directory")->capture_default_str();

  std::string replayDir;
  std::string replayScript;
  CLI::App* replay = app.add_subcommand(
      "replay", "Run a script of callers on a BBS directory, in place, and print JSON lines");
  replay->add_option("--dir", replayDir, "BBS directory (use a copy: it is changed)")
      ->required()
      ->check(CLI::ExistingDirectory);
  replay->add_option("script", replayScript, "the script")->required()->check(CLI::ExistingFile);

  std::string initDir;
  CLI::App* init = app.add_subcommand(
      "init", "Make a BBS directory with the shipped defaults and sample players");
  init->add_option("dir", initDir, "the BBS directory to make")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    std::string where = app.get_subcommands().empty()
                            ? std::string("gunmo-bbs")
                            : "gunmo-bbs " + app.get_subcommands().front()->get_name();
    std::cerr << where << ": " << error.what() << " (see --help)\n";
    return EXIT_ARGUMENTS;
  }

  try {
    if (replay->parsed()) return replayCommand(replayDir, replayScript);
    if (init->parsed()) return initBbsDirectory(initDir, std::cout, std::cerr);
    return serveCommand(serveDir);
  } catch (const std::exception& error) {
    std::cerr << "gunmo-bbs: " << error.what() << '\n';
    return 1;
  }
}
