// gunmo-bbs init: a new BBS directory, named as `init DIR` or `init --dir DIR`.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/tools/init.h"

namespace {

// Puts `init` on the command line and turns its arguments into a call of initBbsDirectory. CLI11
// writes the parsed values straight into an InitArguments, which the returned lambda shares; main
// runs that lambda once parsing is over, and its result is the exit status.
struct InitArguments {
  std::string dir;        // the positional DIR
  std::string dirOption;  // or --dir DIR
  InitOptions options;
};

}  // namespace

Subcommand addInitCommand(CLI::App& app) {
  auto arguments = std::make_shared<InitArguments>();
  CLI::App* command = app.add_subcommand(
      "init", "Make a BBS directory with the shipped defaults (and, on request, sample players)");
  CLI::Option* positional = command->add_option("dir", arguments->dir, "the BBS directory to make");
  command->add_option("--dir", arguments->dirOption, "the BBS directory to make (as DIR)")
      ->excludes(positional);
  command->add_flag("--samples", arguments->options.samples,
                    "add six sample players, each awaiting a password from passwd");
  command->add_flag("--parents", arguments->options.parents,
                    "make the directory's missing parent folders too");
  return {command, [arguments] {
            // The two spellings exclude each other: `init X` fills dir, while `init --dir X`
            // leaves dir empty and falls to dirOption.
            const std::string& dir =
                arguments->dir.empty() ? arguments->dirOption : arguments->dir;
            // CLI11 requires neither spelling, since either will do, so giving none is caught
            // here.
            if (dir.empty()) {
              std::cerr << "gunmo-bbs init: dir is required (init DIR, or init --dir DIR)\n";
              return EXIT_ARGUMENTS;
            }
            return initBbsDirectory(dir, arguments->options, std::cout, std::cerr);
          }};
}
