// What the subcommands share: the BBS directory check and --charset.
#include <filesystem>
#include <iostream>

#include "bbs/cli/command.h"

// These helpers give the subcommands one wording for a missing directory and one definition each
// of the charset and log options. The directory check runs in a subcommand's action, after
// parsing. The option helpers run earlier, while the command line is being built, and CLI11 writes
// into the strings they were given, so those strings must outlive parsing.
bool haveBbsDirectory(const std::string& command, const std::string& dir) {
  std::error_code error;
  // The error_code overload does not throw, so a path that cannot be examined counts as no
  // directory, as does a plain file.
  if (std::filesystem::is_directory(dir, error)) return true;
  std::cerr << "gunmo-bbs " << command << ": no BBS directory " << dir
            << " (make one with: gunmo-bbs init " << dir << ")\n";
  return false;
}

// Set charset to its default before the call, because capture_default_str reads it here for the
// help text.
void addCharsetOption(CLI::App& command, std::string& charset, bool withAuto) {
  static const std::vector<std::string> names = {"cp437", "utf8"};
  static const std::vector<std::string> namesWithAuto = {"auto", "cp437", "utf8"};
  command
      .add_option("--charset", charset,
                  withAuto ? "what the callers' terminals speak: auto (found for each caller), "
                             "cp437 as it is, or utf8 (converted both ways)"
                           : "what the terminal speaks: cp437 as it is, or utf8 (converted both "
                             "ways)")
      ->capture_default_str()
      ->check(CLI::IsMember(withAuto ? namesWithAuto : names));
}

void addLogOption(CLI::App& command, std::string& logFile) {
  command.add_option("--log", logFile,
                     "write the log to this file (appended to) instead of standard error");
}
