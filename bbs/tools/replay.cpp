/*
 * Plays a script of caller actions against a host with the game and a shop module loaded, and
 * writes what happens as JSON lines. parseScript turns the whole text into commands, or into the
 * first error, and runReplay takes a parsed list in order. While the host runs it reports to
 * JsonLinesObserver, which builds its lines with sendRecord, callRecord and statusRecord. Bytes
 * travel through the JSON as the characters U+0000 to U+00FF, and recordBytes turns such text back
 * into bytes.
 */
#include "bbs/tools/replay.h"

#include "common/directory_lock.h"
#include "common/text_lines.h"

#include <nlohmann/json.hpp>

#include "bbs/game/game.h"
#include "frame/startup.h"

namespace {

constexpr const char* SHOP_KEY = "GUNMO";
constexpr const char* BLANKS = " \t";

// A plain decimal number from low to high; nullopt for anything else.
std::optional<int> parseNumber(std::string_view word, int low, int high) {
  // Six digits at most keep value at 999999 or less, so the int cannot overflow. Leading zeros
  // count as digits: 000007 is 7, and 0000007 is refused.
  if (word.empty() || word.size() > 6) return std::nullopt;
  int value = 0;
  for (char digit : word) {
    if (digit < '0' || digit > '9') return std::nullopt;
    value = value * 10 + (digit - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// -1 marks a character that is no hexadecimal digit; decodeEscapes also uses it for a digit beyond
// the end of the text.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks one line that holds a command; returns the error text, or "".
std::string parseCommand(std::string_view text, ScriptCommand& command) {
  std::vector<std::string_view> words = splitWords(text);
  // parseScript passes only text that starts with a character other than a blank, so there is a
  // first word.
  std::string_view verb = words[0];
  size_t arguments = words.size() - 1;

  if (verb == "type") {
    // Cut from the raw text and not from words, so blanks in what is typed survive. One blank ends
    // the verb and the rest is kept: with two blanks after type, the second one is typed.
    std::string_view rest = text.substr(text.find("type") + 4);
    if (rest.empty() || rest[0] != ' ' || rest.size() == 1)
      return "type needs one blank and then the text to type";
    std::string why;
    std::optional<std::string> bytes = decodeEscapes(rest.substr(1), why);
    if (!bytes) return why;
    command.verb = ScriptVerb::Type;
    command.bytes = *bytes;
    return "";
  }
  if (verb == "channel") {
    std::optional<int> number;
    // number stays empty for a wrong count of words as well as for a bad number, so both give the
    // one message.
    if (arguments == 1) number = parseNumber(words[1], 0, REPLAY_CHANNELS - 1);
    if (!number)
      return "channel takes one channel number from 0 to " + std::to_string(REPLAY_CHANNELS - 1);
    command.verb = ScriptVerb::Channel;
    command.number = *number;
    return "";
  }
  if (verb == "option") {
    if (arguments != 2 || words[1] != "1" || (words[2] != "yes" && words[2] != "no"))
      return "option takes 1 and then yes or no";
    command.verb = ScriptVerb::Option;
    command.number = 1;
    command.answer = words[2] == "yes";
    return "";
  }
  if (verb == "handoff") {
    std::optional<int> number;
    // 32767 is the largest int16_t, the type runReplay casts the number to.
    if (arguments == 1) number = parseNumber(words[1], 0, 32767);
    if (!number) return "handoff takes one record number from 0 to 32767";
    command.verb = ScriptVerb::Handoff;
    command.number = *number;
    return "";
  }
  struct Bare {
    const char* name;
    ScriptVerb verb;
  };
  for (Bare bare : {Bare{"pass", ScriptVerb::Pass}, Bare{"hangup", ScriptVerb::Hangup},
                    Bare{"reboot", ScriptVerb::Reboot}}) {
    if (verb != bare.name) continue;
    if (arguments != 0) return std::string(bare.name) + " takes nothing after it";
    command.verb = bare.verb;
    return "";
  }
  return "unknown command \"" + std::string(verb) + "\"";
}

// Bytes as the characters U+0000 to U+00FF, in UTF-8 for the JSON library.
std::string bytesAsText(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    // Below hex 80 a byte stands for itself; from there on it is split in two: 82 gives C2 82, and
    // E9 gives C3 A9.
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

using Record = nlohmann::ordered_json;

// One object on one line, spaced as people read it, ASCII only.
std::string recordLine(const Record& record) {
  std::string line = "{";
  bool first = true;
  for (const auto& [key, value] : record.items()) {
    if (!first) line += ", ";
    first = false;
    line += Record(key).dump(-1, ' ', true) + ": " + value.dump(-1, ' ', true);
  }
  return line + "}";
}

}  // namespace

// On failure why holds the reason; on success it is left alone. \x takes exactly two digits, so
// \x41B is the byte 41 and then the letter B.
std::optional<std::string> decodeEscapes(std::string_view text, std::string& why) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) {
      why = "a backslash at the end of the text (write \\\\ for a backslash)";
      return std::nullopt;
    }
    char escape = text[++i];
    switch (escape) {
      case 'r': bytes.push_back('\r'); break;
      case 'n': bytes.push_back('\n'); break;
      case 'e': bytes.push_back('\x1b'); break;
      case '\\': bytes.push_back('\\'); break;
      case 'x': {
        int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
          why = "\\x needs two hexadecimal digits";
          return std::nullopt;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
        // Moves to the second digit; the loop's own ++i steps past it.
        i += 2;
        break;
      }
      default:
        why = std::string("bad escape \\") + escape + " (known: \\r \\n \\e \\\\ \\xHH)";
        return std::nullopt;
    }
  }
  return bytes;
}

ParsedScript parseScript(std::string_view text) {
  std::vector<ScriptCommand> commands;
  for (const TextLine& each : textLines(text, LineEnds::CarriageReturnAtEnd)) {
    std::string_view line = each.text;
    int lineNumber = each.number;
    size_t first = line.find_first_not_of(BLANKS);
    // A # opens a comment only as the first character after the blanks, so "type #1" still types
    // it.
    if (first == std::string_view::npos || line[first] == '#') continue;

    ScriptCommand command{};
    command.line = lineNumber;
    std::string error = parseCommand(line.substr(first), command);
    // The first bad line ends the parse, and the commands before it are dropped.
    if (!error.empty()) return ScriptError{lineNumber, error};
    commands.push_back(command);
  }
  return commands;
}

std::string sendRecord(int channel, std::string_view bytes) {
  return recordLine(Record{{"channel", channel}, {"sent", bytesAsText(bytes)}});
}

std::string callRecord(int channel, std::string_view moduleKey, int returned,
                       uint16_t moduleState, uint16_t subState) {
  return recordLine(Record{{"channel", channel},
                           {"module", bytesAsText(moduleKey)},
                           {"returned", returned},
                           {"moduleState", moduleState},
                           {"subState", subState}});
}

std::string statusRecord(std::string_view title, std::string_view detail) {
  return recordLine(Record{{"status", bytesAsText(title)}, {"detail", bytesAsText(detail)}});
}

// Undoes bytesAsText, on text whose JSON escapes are already decoded: C3 A9 gives (3 << 6) | 0x29
// = E9. A character above U+00FF, or a sequence cut short, gives nullopt.
std::optional<std::string> recordBytes(std::string_view utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes.push_back(static_cast<char>(lead));
      continue;
    }
    // Only U+0080 to U+00FF can stand in a record: lead bytes C2 and C3.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= utf8.size()) return std::nullopt;
    unsigned char next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (next & 0x3F)));
  }
  return bytes;
}

// Flushed record by record, so what happened before a crash or a long wait is already written.
void JsonLinesObserver::line(const std::string& record) {
  out_ << record << '\n';
  out_.flush();
}

void JsonLinesObserver::sent(int channel, std::string_view bytes) { line(sendRecord(channel, bytes)); }

void JsonLinesObserver::called(int channel, std::string_view moduleKey, int returned,
                               uint16_t moduleState, uint16_t subState) {
  line(callRecord(channel, moduleKey, returned, moduleState, subState));
}

void JsonLinesObserver::status(std::string_view title, std::string_view detail) {
  line(statusRecord(title, detail));
}


void runReplay(const std::filesystem::path& dir, const std::vector<ScriptCommand>& script,
               std::ostream& out, std::ostream& log) {
  // A preview on a live directory would sell a caller's weapon under them,
  // and their own write-back would undo it.
  DirectoryLock lock;
  lock.take(dir);
  RealDisk disk(dir);
  JsonLinesObserver observer(out);
  HostConfig config;
  config.logStream = &log;
  config.channels = REPLAY_CHANNELS;
  config.disk = &disk;
  config.observer = &observer;
  // config holds the addresses of disk and observer; both are declared before the host and so are
  // destroyed after it.
  Host host(config);

  host.load(gameModule());
  host.load(HostModule{SHOP_KEY, _INIT__ARSNL});
  // A shop whose start-up failed is still passed its number from before,
  // so a script shows that nothing of it runs.
  uint16_t shopState = host.stateOf(SHOP_KEY);

  // The commands other than channel and reboot act on this channel, which stays chosen until the
  // next channel command.
  int channel = 0;
  for (const ScriptCommand& command : script) {
    switch (command.verb) {
      case ScriptVerb::Channel:
        channel = command.number;
        break;
      case ScriptVerb::Pass: {
        HostUserRecord& user = host.user(channel);
        user.moduleState = shopState;
        user.subState = 0;
        host.inject(channel);
        break;
      }
      case ScriptVerb::Type:
        for (char character : command.bytes) host.receive(channel, static_cast<uint8_t>(character));
        break;
      case ScriptVerb::Option:
        host.setOption(channel, command.number, command.answer);
        break;
      case ScriptVerb::Hangup:
        gameCallEnded(channel, CallEnd::HungUp);
        host.hangup(channel);
        break;
      case ScriptVerb::Reboot:
        host.reboot(SHOP_KEY);
        // When the host gives 0 after the reboot, the earlier number stays, so a later pass still
        // has one to use.
        if (host.stateOf(SHOP_KEY) != 0) shopState = host.stateOf(SHOP_KEY);
        break;
      case ScriptVerb::Handoff:
        gameHandOff(host, channel, static_cast<int16_t>(command.number));
        break;
    }
  }
  // In the reverse of the loading order: the shop first, then the game.
  host.shutdown(SHOP_KEY);
  host.shutdown(GAME_KEY);
}
