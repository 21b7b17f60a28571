// Keys for the tests, made by OpenSSH's own ssh-keygen in a folder of the
// test's: a private key file and its public line, with the fingerprint as
// ssh-keygen -l prints it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"

struct TestKey {
  std::filesystem::path file;  // the private key; its public line is file + ".pub"
  std::string line;            // the public line, without its line end
  std::string fingerprint;     // "SHA256:..."
};

// nullopt when ssh-keygen is missing or fails.
inline std::optional<TestKey> makeTestKey(const std::filesystem::path& folder,
                                          const std::string& name, const std::string& type,
                                          int bits = 0) {
  std::optional<std::filesystem::path> keygen = findOnPath("ssh-keygen");
  if (!keygen) return std::nullopt;
  TestKey key{folder / name, "", ""};
  std::vector<std::string> arguments = {keygen->string(), "-q", "-t", type, "-N", "", "-C",
                                        name + "@test", "-f", key.file.string()};
  if (bits > 0) arguments.insert(arguments.end(), {"-b", std::to_string(bits)});
  ChildProcess made(spawnProgram(arguments, -1, -1));
  if (!exitedWith(made.wait(), 0)) return std::nullopt;
  key.line = readFile(key.file.string() + ".pub");
  while (!key.line.empty() && key.line.back() == '\n') key.line.pop_back();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  ChildProcess listed(spawnProgram({keygen->string(), "-l", "-f", key.file.string() + ".pub"},
                                   out[1], -1));
  ::close(out[1]);
  std::string printed;
  readDescriptorUntil(out[0], "\n", printed, CHILD_WAIT);
  ::close(out[0]);
  if (!exitedWith(listed.wait(), 0)) return std::nullopt;
  size_t start = printed.find("SHA256:");
  if (start == std::string::npos) return std::nullopt;
  key.fingerprint = printed.substr(start, printed.find(' ', start) - start);
  return key;
}
