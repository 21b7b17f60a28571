// gunmo-bbs check: the BBS directory's files read as serve reads them, each
// mistake one line on standard output, then a summary line. Exit status 1
// when there is a fault (serve would refuse to start), 0 otherwise.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/tools/check.h"

namespace {

struct CheckArguments {
  std::string dir = "bbs-data";
};

}  // namespace

int printCheck(const std::filesystem::path& dir, const std::vector<Finding>& findings,
               std::ostream& out) {
  for (const Finding& finding : findings) out << findingText(dir, finding) << '\n';
  out << checkSummary(dir, findings) << '\n' << std::flush;
  return hasFault(findings) ? 1 : 0;
}

Subcommand addCheckCommand(CLI::App& app) {
  auto arguments = std::make_shared<CheckArguments>();
  CLI::App* command = app.add_subcommand(
      "check", "Check the BBS directory's files: faults stop serve, warnings do not");
  command->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  return {command, [arguments] {
            if (!haveBbsDirectory("check", arguments->dir)) return EXIT_ARGUMENTS;
            return printCheck(arguments->dir, checkBbsDirectory(arguments->dir), std::cout);
          }};
}
