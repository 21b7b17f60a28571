// gunmo-bbs replay: scripted callers drive the stand-in host with the game
// and GUNMO loaded, and everything that happens comes out as JSON lines.
//
// Ownership: runReplay owns the host for the whole run; the host works in
// the BBS directory in place (a sysop previews on a copy). The modules are
// shut down before it returns, whatever the script did.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/standin.h"

constexpr int REPLAY_CHANNELS = 16;

enum class ScriptVerb { Channel, Pass, Type, Option, Hangup, Reboot, Handoff };

// One checked line of a script.
struct ScriptCommand {
  ScriptVerb verb;
  int line = 0;        // line number in the script, from 1
  int number = 0;      // channel, option or record number
  bool answer = false; // option: yes
  std::string bytes;   // type: the characters, escapes resolved
};

struct ScriptError {
  int line = 0;      // line number in the script, from 1
  std::string what;  // what is wrong with it
};

using ParsedScript = std::variant<std::vector<ScriptCommand>, ScriptError>;

// Checks the whole script; the first bad line is the error.
ParsedScript parseScript(std::string_view text);

// Resolves \r \n \e \\ and \xHH; nullopt, with the reason in why, for any
// other backslash sequence.
std::optional<std::string> decodeEscapes(std::string_view text, std::string& why);

// The records, one JSON object each without a line end. Bytes become the
// characters U+0000 to U+00FF, written in ASCII with \u escapes.
std::string sendRecord(int channel, std::string_view bytes);
std::string callRecord(int channel, std::string_view moduleKey, int returned,
                       uint16_t moduleState, uint16_t subState);
std::string statusRecord(std::string_view title, std::string_view detail);

// The bytes of a text field of a record, as parsed from JSON (UTF-8);
// nullopt when it holds a character above U+00FF or is not UTF-8.
std::optional<std::string> recordBytes(std::string_view utf8);

// Writes every send, call and status report to out as a JSON line. Echo
// and the host's log are not recorded.
class JsonLinesObserver : public HostObserver {
 public:
  explicit JsonLinesObserver(std::ostream& out) : out_(out) {}
  void sent(int channel, std::string_view bytes) override;
  void called(int channel, std::string_view moduleKey, int returned, uint16_t moduleState,
              uint16_t subState) override;
  void status(std::string_view title, std::string_view detail) override;

 private:
  void line(const std::string& record);
  std::ostream& out_;
};

// Runs a checked script on a host in dir: takes the directory's BBS.LCK,
// loads the game, then GUNMO, runs the commands, shuts both down. JSON
// lines go to out, the log to log. Throws std::runtime_error, with nothing
// run, when another host (a serve or a local) holds the directory.
void runReplay(const std::filesystem::path& dir, const std::vector<ScriptCommand>& script,
               std::ostream& out, std::ostream& log);
