// Test support for the program: temporary BBS directories (a player's
// password and records in them), replay runs in this process and through
// the real gunmo-bbs, and their JSON lines.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bbs/tools/init.h"
#include "bbs/tools/replay.h"
#include "bbs/login/users.h"
#include "gamelink/player.h"
#include "testsupport/module_test_support.h"
#include "testsupport/temp_dir.h"

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

inline std::vector<nlohmann::json> parseJsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) records.push_back(nlohmann::json::parse(line));
  return records;
}

// The bytes of a record's "sent" field.
inline std::string sentBytes(const nlohmann::json& record) {
  return recordBytes(record.at("sent").get<std::string>()).value();
}

// Every byte that the script's run sent to the channel, in order.
inline std::string allSentTo(const std::vector<nlohmann::json>& records, int channel) {
  std::string bytes;
  for (const nlohmann::json& record : records) {
    if (record.contains("sent") && record.at("channel") == channel) bytes += sentBytes(record);
  }
  return bytes;
}

// The call records of one module.
inline std::vector<nlohmann::json> callsOf(const std::vector<nlohmann::json>& records,
                                           const std::string& module) {
  std::vector<nlohmann::json> calls;
  for (const nlohmann::json& record : records) {
    if (record.contains("module") && record.at("module") == module) calls.push_back(record);
  }
  return calls;
}

// A BBS directory made by init, in a temporary folder.
class InitDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ostringstream out, err;
    ASSERT_EQ(initBbsDirectory(dir(), InitOptions{.samples = true}, out, err), 0) << err.str();
    // The tests' sample players are as players the game itself made: in its
    // file, with no line of the users file yet.
    std::filesystem::remove(dir() / "USERS.TXT");
    // The module's globals outlive each host of this process.
    resetModuleGlobals();
  }

  std::filesystem::path dir() const { return temp_.path() / "bbs"; }

  // Gives the player the password in the users file, cheaply hashed.
  void givePassword(const std::string& name, const std::string& password) {
    std::string error;
    ASSERT_TRUE(storePassword(dir() / USERS_FILE_NAME, name,
                              hashPassword(password, minimumPasswordCost()).value(), error))
        << error;
  }

  std::string playerFile() const { return readFile(dir() / "QVURN" / "PLAYER.DAT"); }

  // Record `number` of the game's player file; a failure when it has none.
  PlayerRecord record(int number) const {
    std::string file = playerFile();
    PlayerRecord result{};
    if (file.size() >= static_cast<size_t>((number + 1) * PLAYER_RECORD_SIZE)) {
      std::memcpy(result.bytes, file.data() + number * PLAYER_RECORD_SIZE, PLAYER_RECORD_SIZE);
    } else {
      ADD_FAILURE() << "no record " << number;
    }
    return result;
  }

  // Runs a script in this process; the records it printed.
  std::vector<nlohmann::json> replay(const std::string& script) {
    ParsedScript parsed = parseScript(script);
    const auto* commands = std::get_if<std::vector<ScriptCommand>>(&parsed);
    if (commands == nullptr) {
      ADD_FAILURE() << "bad script: " << std::get<ScriptError>(parsed).what;
      return {};
    }
    std::ostringstream out, log;
    runReplay(dir(), *commands, out, log);
    lastLog = log.str();
    return parseJsonLines(out.str());
  }

  std::string lastLog;

 private:
  TempDir temp_{"gunmo-bbs"};
};

struct ProgramRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Runs the real gunmo-bbs with the arguments (each quoted for the shell).
inline ProgramRun runProgram(const std::vector<std::string>& arguments) {
  TempDir capture{"gunmo-bbs"};
  std::string command = std::string("'") + GUNMO_BBS_PROGRAM + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " >'" + (capture.path() / "out").string() + "' 2>'" +
             (capture.path() / "err").string() + "' </dev/null";
  int status = std::system(command.c_str());
  ProgramRun run;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = readFile(capture.path() / "out");
  run.err = readFile(capture.path() / "err");
  return run;
}
