// What the subcommands share: the BBS directory check and --charset.
#include <filesystem>
#include <iostream>

#include "bbs/cli/command.h"

bool haveBbsDirectory(const std::string& command, const std::string& dir) {
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return true;
  std::cerr << "gunmo-bbs " << command << ": no BBS directory " << dir
            << " (make one with: gunmo-bbs init " << dir << ")\n";
  return false;
}

void addCharsetOption(CLI::App& command, std::string& charset) {
  static const std::vector<std::string> names = {"cp437", "utf8"};
  command
      .add_option("--charset", charset,
                  "what the callers' terminals speak: cp437 as it is, or utf8 (converted both ways)")
      ->capture_default_str()
      ->check(CLI::IsMember(names));
}
