// gunmo-bbs serve: callers over telnet. Its options also work with no
// subcommand at all, so `gunmo-bbs --dir X` is `gunmo-bbs serve --dir X`.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bbs/terminal/charset.h"
#include "bbs/cli/command.h"
#include "common/duration.h"
#include "bbs/server/server.h"
#include "bbs/tools/check.h"
#include "bbs/web/request_checks.h"
#include "bbs/web/origin_check.h"
#include "bbs/web/web_assets.h"

namespace {

// Turns serve's command line into a ServerConfig and starts the server with it. CLI11 fills a
// ServeArguments, checking ranges, files and durations as it parses; serve then checks what needs
// more than one option or a parsed address, fills the config and calls serveBbs. The web and
// console helpers follow one pattern: each returns false after printing its message, and serve
// turns that into an exit status. Several later steps rely on the validators having run, so an
// option and its use in serve must change together.
struct ServeArguments {
  std::string dir = "bbs-data";
  // Loopback, so by default only callers on this same machine can connect.
  std::string listen = "127.0.0.1:2323";
  int channels = 16;
  int idleSeconds = 600;
  std::string charset = "auto";
  std::string charsetFallback = "cp437";
  std::string rlogin;  // "" when off
  std::string ssh;     // "" when off
  std::string bbsName = "GUNMO BBS";
  std::string web;     // HOST:PORT of the web terminal; "" when off
  std::string webCert;
  std::string webKey;
  std::vector<std::string> webOrigins;
  std::string webTrustProxy;
  std::string console;  // HOST:PORT of the sysop's console; "" when off
  std::string consoleCert;
  std::string consoleKey;
  std::string metrics;  // HOST:PORT of /metrics alone; "" when off
  int consoleCodeSeconds = 300;
  // Durations stay text here and are parsed a second time when the config is filled, so these
  // defaults must themselves be good durations.
  std::string webResume = "60s";
  int perAddress = 4;
  int banAfter = 10;
  std::string banWindow = "10m";
  std::string banFor = "1h";
  int newPlayersPerHour = 3;
  int nameSeconds = 60;
  int loginSeconds = 120;
  int sshAuthSeconds = 30;
  int preLogin = 256;
  int preLoginShare = 64;
  std::string logFile;  // "" for standard error
  bool noSync = false;
  bool serveAnyway = false;
  bool record = false;
  int recordDays = 14;
  int recordMaxMib = 1024;
};

// CLI11's check of a duration written 90s, 10m, 1h, 2d.
std::string durationError(const std::string& text) {
  std::optional<std::chrono::seconds> duration = parseDuration(text);
  // Zero is refused along with text that does not parse, so a ban window or a ban has some length.
  if (!duration || duration->count() == 0) {
    return "a duration is a whole number and s, m, h or d (90s, 10m, 1h, 2d), not " + text;
  }
  // To CLI11 an empty string means the value is accepted; other text is the error shown.
  return "";
}

// --web-resume: a duration, or 0 for never.
std::optional<std::chrono::seconds> resumeTime(const std::string& text) {
  // A bare 0 has no unit letter, so it is answered before parseDuration sees it. Unlike
  // durationError, this lets zero through.
  if (text == "0") return std::chrono::seconds(0);
  return parseDuration(text);
}

// A build without Node.js holds no browser side to serve: true when this one
// does, else false and one line that says why FLAG cannot be served.
bool servesBrowsers(const char* flag) {
  if (webTerminalBuiltIn()) return true;
  std::cerr << "gunmo-bbs serve: " << flag
            << ": this gunmo-bbs was built without the web terminal and the console's pages "
               "(-DGUNMO_WEB=OFF, as ./run.sh builds where there is no npm); build it again with "
               "Node.js and npm installed to serve browsers\n";
  return false;
}

// The web terminal's settings into config; false (and one line said) on a
// mistake.
bool takeWebArguments(const ServeArguments& arguments, ServerConfig& config) {
  // With no --web there is nothing to set up, but a certificate, key, origin or proxy given
  // without it is refused rather than quietly ignored.
  if (arguments.web.empty()) {
    if (!arguments.webCert.empty() || !arguments.webKey.empty() || !arguments.webOrigins.empty() ||
        !arguments.webTrustProxy.empty()) {
      std::cerr << "gunmo-bbs serve: the --web-* options need --web HOST:PORT\n";
      return false;
    }
    return true;
  }
  auto web = parseListenAddress(arguments.web);
  if (!web) {
    std::cerr << "gunmo-bbs serve: --web takes HOST:PORT, not " << arguments.web << '\n';
    return false;
  }
  // The first bad origin ends the start, so one message is printed even when several are wrong.
  for (const std::string& origin : arguments.webOrigins) {
    std::string problem = originArgumentProblem(origin);
    if (!problem.empty()) {
      std::cerr << "gunmo-bbs serve: " << problem << '\n';
      return false;
    }
  }
  // Asked only once the address and the origins have passed, so a typing mistake is named before
  // the lack of web pages.
  if (!servesBrowsers("--web")) return false;
  WebSettings settings;
  settings.host = web->first;
  settings.port = web->second;
  settings.certFile = arguments.webCert;
  settings.keyFile = arguments.webKey;
  settings.origins = arguments.webOrigins;
  settings.trustedProxy = arguments.webTrustProxy;
  // value() throws on an empty optional. The --web-resume validator calls this same resumeTime, so
  // a typed value that reaches here parses.
  settings.resumeTime = resumeTime(arguments.webResume).value();
  // A warning does not stop the start: it joins the startup notes.
  if (std::optional<std::string> warning = webOriginWarning(settings.host, settings.origins)) {
    config.startupNotes.push_back(*warning);
  }
  // Set only after every check has passed; until then config.web keeps the state it came in with.
  config.web = settings;
  return true;
}

// The check of the directory before anything is served: its faults on
// standard error and false, unless the sysop serves anyway; what it found
// goes to the log too.
bool passesCheck(const ServeArguments& arguments, ServerConfig& config) {
  // The scope asks for the SSH part of the check only when --ssh was given.
  std::vector<Finding> findings =
      checkBbsDirectory(arguments.dir, CheckScope{.ssh = !arguments.ssh.empty()});
  // Noted before the decision below, so that with --serve-anyway the faults are still on record in
  // startupNotes.
  for (const Finding& finding : findings) {
    config.startupNotes.push_back("check: " + findingText(arguments.dir, finding));
  }
  // Findings that are no fault never hold up the start; they are only noted.
  if (!hasFault(findings) || arguments.serveAnyway) return true;
  printCheck(arguments.dir, findings, std::cerr);
  std::cerr << "gunmo-bbs serve: not serving with these faults; mend them (gunmo-bbs check "
               "--dir "
            << arguments.dir << " checks again), or serve anyway with --serve-anyway\n";
  return false;
}

// The console's and the metrics' addresses into config; false (and one
// line said) on a mistake.
bool takeConsoleArguments(const ServeArguments& arguments, ServerConfig& config) {
  // A certificate or key with no console to use it is refused, as with --web.
  if (arguments.console.empty() && (!arguments.consoleCert.empty() || !arguments.consoleKey.empty())) {
    std::cerr << "gunmo-bbs serve: --console-cert and --console-key need --console HOST:PORT\n";
    return false;
  }
  // The console and the metrics take the same kind of address, so one loop parses both. The pairs
  // hold pointers to the strings in arguments, which outlive the loop.
  for (const auto& [flag, text] : {std::pair{"--console", &arguments.console},
                                   std::pair{"--metrics", &arguments.metrics}}) {
    // An empty address means off, and its config field stays unset.
    if (text->empty()) continue;
    auto address = parseListenAddress(*text);
    if (!address) {
      std::cerr << "gunmo-bbs serve: " << flag << " takes HOST:PORT, not " << *text << '\n';
      return false;
    }
    // Made afresh on each turn, so the console's certificate and code time cannot carry over to
    // the metrics.
    ConsoleSettings settings;
    settings.host = address->first;
    settings.port = address->second;
    // The string_view compares the text; comparing the bare pointers would compare addresses.
    if (std::string_view(flag) == "--console") {
      if (!servesBrowsers(flag)) return false;
      settings.certFile = arguments.consoleCert;
      settings.keyFile = arguments.consoleKey;
      settings.codeSeconds = arguments.consoleCodeSeconds;
      config.console = settings;
    } else {
      // The metrics get only a host and a port, and need no browser pages in the build.
      config.metrics = settings;
    }
  }
  return true;
}

// Goes from the cheapest check to the dearest: addresses, web and console options, the directory's
// presence, its contents, and only then the server. Arguments and a missing directory give
// EXIT_ARGUMENTS, and faults found inside the directory give 1.
int serve(const ServeArguments& arguments) {
  auto address = parseListenAddress(arguments.listen);
  if (!address) {
    std::cerr << "gunmo-bbs serve: --listen takes HOST:PORT, not " << arguments.listen << '\n';
    return EXIT_ARGUMENTS;
  }
  ServerConfig config;
  // An option left out skips the parsing, so rloginListen stays empty. Without this test the empty
  // default would be refused as a bad address.
  if (!arguments.rlogin.empty()) {
    config.rloginListen = parseListenAddress(arguments.rlogin);
    if (!config.rloginListen) {
      std::cerr << "gunmo-bbs serve: --rlogin takes HOST:PORT, not " << arguments.rlogin << '\n';
      return EXIT_ARGUMENTS;
    }
  }
  // As for rlogin: left out means no SSH listener, while text that does not parse ends the start.
  if (!arguments.ssh.empty()) {
    config.sshListen = parseListenAddress(arguments.ssh);
    if (!config.sshListen) {
      std::cerr << "gunmo-bbs serve: --ssh takes HOST:PORT, not " << arguments.ssh << '\n';
      return EXIT_ARGUMENTS;
    }
  }
  config.directory = arguments.dir;
  config.listenHost = address->first;
  config.port = address->second;
  config.channels = arguments.channels;
  config.idleTime = std::chrono::seconds(arguments.idleSeconds);
  config.charset = charsetNamed(arguments.charset);  // "auto" names none
  config.charsetFallback = charsetNamed(arguments.charsetFallback).value_or(Charset::Cp437);
  config.bbsName = arguments.bbsName;
  config.defence.perAddress = arguments.perAddress;
  config.defence.banAfter = arguments.banAfter;
  // value() would throw on bad text, but durationError has already refused that during parsing,
  // for this option and for --ban-for.
  config.defence.banWindow = parseDuration(arguments.banWindow).value();
  config.defence.banFor = parseDuration(arguments.banFor).value();
  config.defence.newPlayersPerHour = arguments.newPlayersPerHour;
  config.nameTime = std::chrono::seconds(arguments.nameSeconds);
  config.loginTime = std::chrono::seconds(arguments.loginSeconds);
  config.sshAuthTime = std::chrono::seconds(arguments.sshAuthSeconds);
  config.preLogin.places = arguments.preLogin;
  config.preLogin.share = arguments.preLoginShare;
  config.logFile = arguments.logFile;
  // The flag is a negative and the field a positive: with no flag, writes are synced.
  config.syncWrites = !arguments.noSync;
  config.serveAnyway = arguments.serveAnyway;
  // The limits on days and size count only with --record; given alone they change nothing.
  if (arguments.record) {
    RecordingSettings record;
    record.keepDays = arguments.recordDays;
    // The cast comes first so that the product is worked out in 64 bits. The default 1024 MiB
    // gives 1,073,741,824 bytes, but 2048 MiB would already overflow a 32-bit int, and the option
    // allows up to 1,048,576.
    record.keepBytes = static_cast<uint64_t>(arguments.recordMaxMib) * 1024 * 1024;
    config.record = record;
  }
  if (!takeWebArguments(arguments, config)) return EXIT_ARGUMENTS;
  if (!takeConsoleArguments(arguments, config)) return EXIT_ARGUMENTS;
  // The arguments first: a mistake in them is named even without a directory.
  if (!haveBbsDirectory("serve", arguments.dir)) return EXIT_ARGUMENTS;
  // Runs once the directory is known to be there, and after the helpers above, so its findings
  // follow any web warning in the notes.
  if (!passesCheck(arguments, config)) return 1;
  return serveBbs(config);
}

}  // namespace

// main calls this for the program itself and, through addServeCommand, for `serve`. Each call
// makes its own ServeArguments, so the two sets of values never mix, and an option added here
// works in both places.
Subcommand addServeOptions(CLI::App& on) {
  auto arguments = std::make_shared<ServeArguments>();
  on.add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  on.add_option("--listen", arguments->listen, "HOST:PORT to listen on (port 0: a free one)")
      ->capture_default_str();
  on.add_option("--ssh", arguments->ssh,
                "HOST:PORT for SSH callers, with the host key SSH_HOST_KEY (off unless given)");
  on.add_option("--rlogin", arguments->rlogin,
                "HOST:PORT for rlogin from the front BBSes listed in RLOGIN.TXT (off unless given)");
  // The validators run while parsing, so a number out of range is refused before serve is called.
  on.add_option("--channels", arguments->channels, "callers at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  on.add_option("--idle-seconds", arguments->idleSeconds, "idle time before a caller is sent away")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  addCharsetOption(on, arguments->charset, true);
  on.add_option("--charset-fallback", arguments->charsetFallback,
                "what auto takes for a caller whose terminal tells nothing: cp437 or utf8")
      ->capture_default_str()
      ->check(CLI::IsMember(std::vector<std::string>{"cp437", "utf8"}));
  addLogOption(on, arguments->logFile);
  on.add_flag("--serve-anyway", arguments->serveAnyway,
              "serve even when gunmo-bbs check finds a fault (the shop may be closed)");
  on.add_flag("--no-sync", arguments->noSync,
              "do not wait for each written file to reach the disk (faster; a power cut may "
              "lose the last visits)");
  // The name is checked byte by byte. A letter outside ASCII, such as an accented one in UTF-8,
  // has bytes beyond '~' (or negative ones where char is signed), and the whole name is refused.
  // Sixty characters pass and 61 do not.
  on.add_option("--bbs-name", arguments->bbsName,
                "the BBS's name, in the greeting and on the web page (printable ASCII)")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](const std::string& name) {
            bool printable = !name.empty() && name.size() <= 60;
            for (char c : name) printable = printable && c >= ' ' && c <= '~';
            return printable ? std::string() : std::string("1 to 60 printable ASCII characters");
          },
          "TEXT"));
  on.add_option("--web", arguments->web,
                "HOST:PORT to serve the web terminal on (off unless given; port 0: a free one)");
  // ExistingFile shows only that the file is there; it does not look at what is in it.
  on.add_option("--web-cert", arguments->webCert, "certificate chain (PEM): serve HTTPS and WSS")
      ->check(CLI::ExistingFile);
  on.add_option("--web-key", arguments->webKey, "the certificate's private key (PEM)")
      ->check(CLI::ExistingFile);
  // A vector option would otherwise take all the values that follow it. With extra arguments off,
  // each --web-origin takes one, and the option is repeated for more.
  on.add_option("--web-origin", arguments->webOrigins,
                "a host name the web terminal may be called by, or an origin (https://NAME[:PORT]) "
                "its pages may call in from (repeatable)")
      ->allow_extra_args(false);
  on.add_option("--web-trust-proxy", arguments->webTrustProxy,
                "the reverse proxy's address: its X-Forwarded-For names the caller");
  on.add_option("--console", arguments->console,
                "HOST:PORT for the sysop's console in a browser, with /metrics (off unless given; "
                "loopback unless --console-cert; sign in with console-link)");
  on.add_option("--console-cert", arguments->consoleCert, "certificate chain (PEM): the console over HTTPS")
      ->check(CLI::ExistingFile);
  on.add_option("--console-key", arguments->consoleKey, "the console certificate's private key (PEM)")
      ->check(CLI::ExistingFile);
  // For the browser test, which sees a code expire; not for sysops.
  on.add_option("--console-code-seconds", arguments->consoleCodeSeconds,
                "how long a console-link code is good for")
      ->check(CLI::Range(1, 300))
      ->group("");
  on.add_option("--metrics", arguments->metrics,
                "HOST:PORT for /metrics alone, for a scraper (Authorization: Bearer and the token "
                "in METRICS.TOKEN; off unless given)");
  on.add_option("--web-resume", arguments->webResume,
                "how long a browser caller's call is held after its connection drops, for the "
                "page to take up again (90s, 10m; 0: never)")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](const std::string& text) {
            // Uses the very function that fills the config later, so the two cannot disagree on
            // what is a good value.
            return resumeTime(text) ? std::string()
                                    : "a duration (90s, 10m) or 0, not " + text;
          },
          "DURATION"));
  // The range starts at 0 because 0 has a meaning here; the time limits in seconds start at 1, so
  // they cannot be switched off that way.
  on.add_option("--per-address", arguments->perAddress,
                "connections at once from one address (IPv6: one /64); 0: no limit")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  on.add_option("--ban-after", arguments->banAfter,
                "wrong passwords from one address within --ban-window that ban it; 0: never")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  on.add_option("--ban-window", arguments->banWindow, "see --ban-after (90s, 10m, 1h, 2d)")
      ->capture_default_str()
      ->check(CLI::Validator(durationError, "DURATION"));
  on.add_option("--ban-for", arguments->banFor, "how long an automatic ban lasts")
      ->capture_default_str()
      ->check(CLI::Validator(durationError, "DURATION"));
  on.add_option("--new-players-per-hour", arguments->newPlayersPerHour,
                "new players one address may make in an hour; 0: no limit")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  on.add_option("--name-seconds", arguments->nameSeconds,
                "time to give a name before the caller is disconnected")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  on.add_option("--login-seconds", arguments->loginSeconds,
                "time to finish the login before the caller is disconnected")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  on.add_option("--ssh-auth-seconds", arguments->sshAuthSeconds,
                "time after SSH's key exchange to authenticate before the caller is dropped")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  on.add_option("--pre-login", arguments->preLogin,
                "connections not yet logged in at once, every way in together; 0: no limit")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
  on.add_option("--pre-login-share", arguments->preLoginShare,
                "of those, for each rlogin front's handshakes and for the trusted web "
                "proxy's connections")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000000));
  on.add_flag("--record", arguments->record,
              "record every call from its login in RECORDS/ (asciicast v2; callers are told)");
  on.add_option("--record-days", arguments->recordDays, "days a recording is kept")
      ->capture_default_str()
      ->check(CLI::Range(1, 36500));
  on.add_option("--record-max-mib", arguments->recordMaxMib,
                "MiB the recordings may take together; the oldest go first")
      ->capture_default_str()
      ->check(CLI::Range(1, 1024 * 1024));
  // Only the address of `on` is kept, so it must outlive the returned Subcommand. The lambda holds
  // the arguments alive after this function returns.
  return {&on, [arguments] { return serve(*arguments); }};
}

// The new command belongs to app, so the pointer kept by addServeOptions stays good for as long as
// app does.
Subcommand addServeCommand(CLI::App& app) {
  return addServeOptions(*app.add_subcommand("serve", "Serve callers over telnet, and browsers with --web (the default)"));
}
