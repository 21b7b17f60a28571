// gunmo-bbs: the stand-in BBS host with the game's stand-in and GUNMO.
// Subcommands: serve (the default), local, replay, init, passwd, players.
// Errors in the arguments are one line on standard error and exit status 2.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/game.h"
#include "bbs/charset.h"
#include "bbs/defence/duration.h"
#include "bbs/init.h"
#include "bbs/local.h"
#include "bbs/players.h"
#include "bbs/replay.h"
#include "bbs/server.h"
#include "bbs/users.h"
#include "frame/startup.h"

namespace {

// Also returned for a BBS directory that is not there and for a script that cannot be read or
// parsed. Status 1 is kept for exceptions caught at the end of main.
constexpr int EXIT_ARGUMENTS = 2;
constexpr const char* SHOP_KEY = "GUNMO";

bool isFolder(const std::string& dir) {
  // The overload with an error code returns false instead of throwing, so a path that cannot be
  // examined is reported as a missing directory.
  std::error_code error;
  return std::filesystem::is_directory(dir, error);
}

// One line for a BBS directory that is not there; false then.
bool haveBbsDirectory(const std::string& command, const std::string& dir) {
  if (isFolder(dir)) return true;
  std::cerr << "gunmo-bbs " << command << ": no BBS directory " << dir
            << " (make one with: gunmo-bbs init " << dir << ")\n";
  return false;
}

// The parser lets only these words through for serve and local, and charsetNamed then turns the
// word into a Charset. A new charset has to be known in both places.
const std::vector<std::string> kCharsetNames = {"cp437", "utf8"};
constexpr const char* kCharsetHelp =
    "what the callers' terminals speak: cp437 as it is, or utf8 (converted both ways)";

// The initial values are the defaults in two ways: --help prints them, and a run without a
// subcommand serves with them untouched. Durations stay text here, so that help shows "10m" and
// not a number of seconds; serveCommand converts them.
struct ServeArguments {
  std::string dir = "bbs-data";
  std::string listen = "127.0.0.1:2323";
  int channels = 16;
  int idleSeconds = 600;
  std::string charset = "cp437";
  int perAddress = 4;
  int banAfter = 10;
  std::string banWindow = "10m";
  std::string banFor = "1h";
  int newPlayersPerHour = 3;
  int nameSeconds = 60;
  int loginSeconds = 120;
};

// CLI11's check for a duration written 90s, 10m, 1h, 2d.
std::string durationError(const std::string& text) {
  std::optional<std::chrono::seconds> duration = parseDuration(text);
  // Zero is refused along with text that does not parse, so a ban and its window always have some
  // length.
  if (!duration || duration->count() == 0) {
    return "a duration is a whole number and s, m, h or d (90s, 10m, 1h, 2d), not " + text;
  }
  // For a CLI11 validator an empty string means the value is accepted; anything else is the error
  // text shown to the user.
  return "";
}

int serveCommand(const ServeArguments& arguments) {
  if (!haveBbsDirectory("serve", arguments.dir)) return EXIT_ARGUMENTS;
  auto address = parseListenAddress(arguments.listen);
  // The address is the one option checked here and not by the parser, so this branch writes its
  // own line in the same form and returns the same status.
  if (!address) {
    std::cerr << "gunmo-bbs serve: --listen takes HOST:PORT, not " << arguments.listen << '\n';
    return EXIT_ARGUMENTS;
  }
  ServerConfig config;
  config.directory = arguments.dir;
  config.listenHost = address->first;
  config.port = address->second;
  config.channels = arguments.channels;
  config.idleTime = std::chrono::seconds(arguments.idleSeconds);
  // The parser has already checked the word, so the fallback only serves to take the value out of
  // the optional without a throw.
  config.charset = charsetNamed(arguments.charset).value_or(Charset::Cp437);
  config.defence.perAddress = arguments.perAddress;
  config.defence.banAfter = arguments.banAfter;
  // value() throws on text that does not parse. It relies on durationError having run the same
  // parseDuration during parsing, and on the defaults, which no validator sees, being well formed:
  // "10m" becomes 600 seconds.
  config.defence.banWindow = parseDuration(arguments.banWindow).value();
  config.defence.banFor = parseDuration(arguments.banFor).value();
  config.defence.newPlayersPerHour = arguments.newPlayersPerHour;
  config.nameTime = std::chrono::seconds(arguments.nameSeconds);
  config.loginTime = std::chrono::seconds(arguments.loginSeconds);
  return serveBbs(config);
}

int localCommand(const std::string& dir, const std::string& charset) {
  if (!haveBbsDirectory("local", dir)) return EXIT_ARGUMENTS;
  LocalConfig config;
  config.directory = dir;
  config.charset = charsetNamed(charset).value_or(Charset::Cp437);
  return localBbs(config, std::cerr);
}

int playersCommand(const std::string& dir, bool json) {
  if (!haveBbsDirectory("players", dir)) return EXIT_ARGUMENTS;
  return listPlayers(dir, json, std::cout, std::cerr);
}

int replayCommand(const std::string& dir, const std::string& scriptPath) {
  std::ifstream file(scriptPath, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  // The test is on the file and not on the text stream. Copying an empty file sets the failure bit
  // of contents, not of file, so an empty script goes on to the parser while a file that did not
  // open is refused here.
  if (!file) {
    std::cerr << "gunmo-bbs replay: cannot read " << scriptPath << '\n';
    return EXIT_ARGUMENTS;
  }
  ParsedScript parsed = parseScript(contents.str());
  // The whole script is parsed before the directory is handed to runReplay, so a mistake on its
  // last line is reported before any command has changed the players' data.
  if (const ScriptError* error = std::get_if<ScriptError>(&parsed)) {
    std::cerr << scriptPath << " line " << error->line << ": " << error->what << '\n';
    return EXIT_ARGUMENTS;
  }
  runReplay(dir, std::get<std::vector<ScriptCommand>>(parsed), std::cout, std::cerr);
  return 0;
}

}  // namespace

// Works in three steps: the subcommands bind their options to local variables, parse fills those,
// and the first subcommand found parsed is run. The variables are bound by reference and so have
// to live until parsing is over.
int main(int argc, char** argv) {
  CLI::App app{"gunmo-bbs: a stand-in BBS host running the Cuban Gunmonger (GUNMO)"};
  // None or one subcommand. Without one, the last return of main serves with the defaults. Options
  // belong to their subcommand, so --listen is accepted only after the word serve.
  app.require_subcommand(0, 1);

  ServeArguments served;
  CLI::App* serve = app.add_subcommand("serve", "Serve callers over telnet (the default)");
  // capture_default_str copies the variable's present value into the help text, so the defaults
  // have to be in place before this call.
  serve->add_option("--dir", served.dir, "BBS directory")->capture_default_str();
  serve->add_option("--listen", served.listen, "HOST:PORT to listen on (port 0: a free one)")
      ->capture_default_str();
  // At least one channel is needed. The limits further down start at 0 instead, because there 0
  // switches the limit off.
  serve->add_option("--channels", served.channels, "callers at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  serve->add_option("--idle-seconds", served.idleSeconds, "idle time before a caller is sent away")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  serve->add_option("--charset", served.charset, kCharsetHelp)
      ->capture_default_str()
      ->check(CLI::IsMember(kCharsetNames));
  serve->add_option("--per-address", served.perAddress,
                    "connections at once from one address (IPv6: one /64); 0: no limit")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  serve->add_option("--ban-after", served.banAfter,
                    "wrong passwords from one address within --ban-window that ban it; 0: never")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  // The validator runs while the arguments are parsed, so "10x" ends with status 2 and never
  // reaches the conversion in serveCommand.
  serve->add_option("--ban-window", served.banWindow, "see --ban-after (90s, 10m, 1h, 2d)")
      ->capture_default_str()
      ->check(CLI::Validator(durationError, "DURATION"));
  serve->add_option("--ban-for", served.banFor, "how long an automatic ban lasts")
      ->capture_default_str()
      ->check(CLI::Validator(durationError, "DURATION"));
  serve->add_option("--new-players-per-hour", served.newPlayersPerHour,
                    "new players one address may make in an hour; 0: no limit")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  serve->add_option("--name-seconds", served.nameSeconds,
                    "time to give a name before the caller is disconnected")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  serve->add_option("--login-seconds", served.loginSeconds,
                    "time to finish the login before the caller is disconnected")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));

  std::string localDir = "bbs-data";
  std::string localCharset = "cp437";
  CLI::App* local = app.add_subcommand(
      "local", "Log in on this terminal, as a caller would (a sysop's local login)");
  local->add_option("--dir", localDir, "BBS directory")->capture_default_str();
  local->add_option("--charset", localCharset, kCharsetHelp)
      ->capture_default_str()
      ->check(CLI::IsMember(kCharsetNames));

  std::string playersDir = "bbs-data";
  bool playersJson = false;
  CLI::App* players = app.add_subcommand(
      "players", "List the game's players: number, name, weapon, gold, strength");
  players->add_option("--dir", playersDir, "BBS directory")->capture_default_str();
  players->add_flag("--json", playersJson, "a JSON array of objects instead of columns");

  std::string passwdDir = "bbs-data";
  std::string passwdName;
  CLI::App* passwd = app.add_subcommand(
      "passwd", "Set a caller's password (asked twice, or one line of standard input)");
  passwd->add_option("--dir", passwdDir, "BBS directory")->capture_default_str();
  // Takes a single argument, so a name with a blank has to be quoted: passwd "Rico Suave". A
  // second bare word is an error and not part of the name.
  passwd->add_option("name", passwdName, "the caller's name")->required();

  std::string replayDir;
  std::string replayScript;
  CLI::App* replay = app.add_subcommand(
      "replay", "Run a script of callers on a BBS directory, in place, and print JSON lines");
  // Unlike the other commands this one has no default directory: it changes the data in place, so
  // the target has to be named. The parser checks that it exists, which is why replayCommand does
  // not.
  replay->add_option("--dir", replayDir, "BBS directory (use a copy: it is changed)")
      ->required()
      ->check(CLI::ExistingDirectory);
  replay->add_option("script", replayScript, "the script")->required()->check(CLI::ExistingFile);

  std::string initDir;
  CLI::App* init = app.add_subcommand(
      "init", "Make a BBS directory with the shipped defaults and sample players");
  // No check for existence here, since this directory is the one to be made.
  init->add_option("dir", initDir, "the BBS directory to make")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports a request for help as an exception too, with exit code 0. app.exit prints the
    // help text and returns that code.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help
    // Names the subcommand reached before the error, so "serve --channels 0" is reported as
    // "gunmo-bbs serve: ...", in the form the commands use for their own errors.
    std::string where = app.get_subcommands().empty()
                            ? std::string("gunmo-bbs")
                            : "gunmo-bbs " + app.get_subcommands().front()->get_name();
    std::cerr << where << ": " << error.what() << " (see --help)\n";
    // CLI11 has a different code for each kind of error; all of them become the one status for bad
    // arguments.
    return EXIT_ARGUMENTS;
  }

  try {
    if (local->parsed()) return localCommand(localDir, localCharset);
    if (players->parsed()) return playersCommand(playersDir, playersJson);
    if (replay->parsed()) return replayCommand(replayDir, replayScript);
    if (init->parsed()) return initBbsDirectory(initDir, std::cout, std::cerr);
    if (passwd->parsed()) {
      // Whether standard input is a terminal decides how the password is got: asked for twice on a
      // terminal, read as one line from a pipe or file.
      return passwdCommand(passwdDir, passwdName, std::cin, isatty(STDIN_FILENO) == 1,
                           interactivePasswordCost(), std::cout, std::cerr);
    }
    return serveCommand(served);
  } catch (const std::exception& error) {
    // Last stop for exceptions from any of the commands, such as a filesystem error: one line and
    // status 1, where an uncaught exception would abort the process.
    std::cerr << "gunmo-bbs: " << error.what() << '\n';
    return 1;
  }
}
