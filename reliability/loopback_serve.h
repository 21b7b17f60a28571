// The server of a load or abuse run: the real gunmo-bbs through the test
// support's one way to start it (testsupport/serve_process.h), its log in
// the run's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/serve_process.h"

namespace loopback {

// Every caller of a run comes from one address, or a few: the defence's
// limits would refuse them.
inline const std::vector<std::string> DEFENCE_OFF = {"--per-address", "0",
                                                     "--new-players-per-hour", "0"};

inline ServeOptions serveOptions(const std::string& program, const std::filesystem::path& dir,
                                 int channels, int idleSeconds, const std::filesystem::path& log,
                                 const std::vector<std::string>& extra) {
  ServeOptions options;
  options.program = program;
  options.arguments = {"--dir", dir.string(), "--channels", std::to_string(channels),
                       "--idle-seconds", std::to_string(idleSeconds),
                       "--charset", "cp437"};  // its callers answer no probe
  options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
  options.logFile = log;
  return options;
}

}  // namespace loopback
