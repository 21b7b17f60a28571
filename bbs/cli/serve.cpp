// gunmo-bbs serve: callers over telnet. Its options also work with no
// subcommand at all, so `gunmo-bbs --dir X` is `gunmo-bbs serve --dir X`.
#include <iostream>
#include <memory>

#include "bbs/charset.h"
#include "bbs/cli/command.h"
#include "bbs/server.h"

namespace {

struct ServeArguments {
  std::string dir = "bbs-data";
  std::string listen = "127.0.0.1:2323";
  int channels = 16;
  int idleSeconds = 600;
  std::string charset = "cp437";
  std::string rlogin;  // "" when off
  std::string ssh;     // "" when off
};

int serve(const ServeArguments& arguments) {
  if (!haveBbsDirectory("serve", arguments.dir)) return EXIT_ARGUMENTS;
  auto address = parseListenAddress(arguments.listen);
  if (!address) {
    std::cerr << "gunmo-bbs serve: --listen takes HOST:PORT, not " << arguments.listen << '\n';
    return EXIT_ARGUMENTS;
  }
  ServerConfig config;
  if (!arguments.rlogin.empty()) {
    config.rloginListen = parseListenAddress(arguments.rlogin);
    if (!config.rloginListen) {
      std::cerr << "gunmo-bbs serve: --rlogin takes HOST:PORT, not " << arguments.rlogin << '\n';
      return EXIT_ARGUMENTS;
    }
  }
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
  config.charset = charsetNamed(arguments.charset).value_or(Charset::Cp437);
  return serveBbs(config);
}

}  // namespace

Subcommand addServeOptions(CLI::App& on) {
  auto arguments = std::make_shared<ServeArguments>();
  on.add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  on.add_option("--listen", arguments->listen, "HOST:PORT to listen on (port 0: a free one)")
      ->capture_default_str();
  on.add_option("--ssh", arguments->ssh,
                "HOST:PORT for SSH callers, with the host key SSH_HOST_KEY (off unless given)");
  on.add_option("--rlogin", arguments->rlogin,
                "HOST:PORT for rlogin from the front BBSes listed in RLOGIN.TXT (off unless given)");
  on.add_option("--channels", arguments->channels, "callers at once")
      ->capture_default_str()
      ->check(CLI::Range(1, 256));
  on.add_option("--idle-seconds", arguments->idleSeconds, "idle time before a caller is sent away")
      ->capture_default_str()
      ->check(CLI::Range(1, 86400));
  addCharsetOption(on, arguments->charset);
  return {&on, [arguments] { return serve(*arguments); }};
}

Subcommand addServeCommand(CLI::App& app) {
  return addServeOptions(*app.add_subcommand("serve", "Serve callers over telnet (the default)"));
}
