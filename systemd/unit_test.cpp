// The shipped systemd unit: systemd-analyze accepts it (with ExecStart
// naming the built program), it asks for what a public service needs, and
// `cmake --install` puts the program and the unit naming it in place.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The unit's ExecStart must begin with this path: the first test swaps it for the built program,
// and the install test requires it to be gone.
constexpr const char* kShippedProgram = "/usr/local/bin/gunmo-bbs";

// A file that cannot be opened reads as empty text, so the caller's searches fail rather than this
// function.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ShellRun {
  int status = -1;     // exit status; -1 when it did not exit
  std::string output;  // standard output and error together
};

// Runs the command through the shell and waits for it. The redirection goes on the end, so in a
// list or pipeline it covers just the last command. When no pipe can be opened, the status stays
// -1 with no output.
ShellRun runShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  // Reading to the end comes first: closing early could cut the command off while it still writes.
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string quoted(const fs::path& path) { return '\'' + path.string() + '\''; }

bool haveSystemdAnalyze() { return runShell("command -v systemd-analyze").status == 0; }

// systemd-analyze's verdict on the unit: it must say nothing at all, since
// an unknown or misspelt setting is only a warning.
void expectVerified(const fs::path& unit) {
  ShellRun verify = runShell("systemd-analyze verify " + quoted(unit));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_EQ(verify.output, "") << verify.output;
}

TEST(SystemdUnit, SystemdAnalyzeAcceptsItWithTheBuiltProgram) {
  if (!haveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed: unit not checked";
  std::string unit = readText(GUNMO_UNIT_FILE);
  const std::string shipped = std::string("ExecStart=") + kShippedProgram + " ";
  size_t at = unit.find(shipped);
  ASSERT_NE(at, std::string::npos);
  unit.replace(at, shipped.size(), std::string("ExecStart=") + GUNMO_BBS_PROGRAM + " ");
  TempDir folder{"gunmo-unit"};
  ASSERT_FALSE(folder.path().empty());
  const fs::path copy = folder.path() / "gunmo-bbs.service";
  std::ofstream(copy, std::ios::binary) << unit;
  expectVerified(copy);

  // And a fault is seen: a program that is not there.
  unit.replace(unit.find(GUNMO_BBS_PROGRAM), std::strlen(GUNMO_BBS_PROGRAM),
               (folder.path() / "missing").string());
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << unit;
  EXPECT_NE(runShell("systemd-analyze verify " + quoted(copy)).status, 0);
}

// The newlines around a setting demand a whole line: a commented-out setting or a longer value
// does not match, and CapabilityBoundingSet must be empty.
TEST(SystemdUnit, RunsAsItsOwnUserOnAReadOnlySystem) {
  const std::string unit = readText(GUNMO_UNIT_FILE);
  for (const char* setting :
       {"\nUser=gunmo\n", "\nStateDirectory=gunmo\n", "\nReadWritePaths=/var/lib/gunmo\n",
        "\nProtectSystem=strict\n", "\nNoNewPrivileges=yes\n", "\nRestart=on-failure\n",
        "\nCapabilityBoundingSet=\n", "\nRestartPreventExitStatus=2\n",
        " --dir /var/lib/gunmo/bbs "}) {
    EXPECT_NE(unit.find(setting), std::string::npos) << setting;
  }
}

TEST(SystemdUnit, CmakeInstallPutsTheProgramAndAUnitThatNamesIt) {
  TempDir prefix{"gunmo-unit"};
  ASSERT_FALSE(prefix.path().empty());
  ShellRun install = runShell(std::string(quoted(GUNMO_CMAKE)) + " --install " +
                         quoted(GUNMO_BUILD_DIR) + " --prefix " + quoted(prefix.path()));
  ASSERT_EQ(install.status, 0) << install.output;

  const fs::path program = prefix.path() / "bin" / "gunmo-bbs";
  ShellRun installed = runShell(quoted(program) + " --version");
  ShellRun built = runShell(quoted(GUNMO_BBS_PROGRAM) + " --version");
  EXPECT_EQ(installed.status, 0) << installed.output;
  EXPECT_EQ(installed.output, built.output);

  const fs::path unit = prefix.path() / "lib" / "systemd" / "system" / "gunmo-bbs.service";
  const std::string text = readText(unit);
  EXPECT_NE(text.find("\nExecStart=" + program.string() + " serve "), std::string::npos) << text;
  EXPECT_EQ(text.find(kShippedProgram), std::string::npos) << text;
  if (!haveSystemdAnalyze()) GTEST_SKIP() << "systemd-analyze is not installed: unit not checked";
  expectVerified(unit);
}

}  // namespace
