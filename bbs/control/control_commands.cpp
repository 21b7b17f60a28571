/*
 * Answers the control protocol: a request line is parsed, its keys are checked against those its
 * command takes, and one function per command reads the fields, acts on the ControlTarget and
 * builds the reply. Faults come back as error replies made by controlError. A watch is recognised
 * by watchRequestOf, which has to be asked before controlReply, because controlReply does not know
 * that command. Text from the sysop takes two forms: code page 437 for callers and outsideLogText
 * for the log.
 */
#include "bbs/control/control_commands.h"

#include <algorithm>
#include <optional>

#include "bbs/control/control_request.h"
#include "bbs/defence/address.h"
#include "common/duration.h"
#include "common/time_text.h"
#include "common/log_text.h"
#include "common/utf8.h"
#include "common/cp437.h"
#include "bbs/terminal/text_wrap.h"

using nlohmann::json;

namespace {

// The code page 437 byte of a code point, or '?' when it has none or is a
// control, which callers' terminals would obey.
char cp437Of(char32_t point) {
  if (point < 0x20 || point == 0x7F) return '?';
  std::optional<unsigned char> byte = cp437ByteOf(point);
  return byte ? static_cast<char>(*byte) : '?';
}

// The text field of a request: a string of at most CONTROL_TEXT_LIMIT bytes.
bool takeText(const json& request, const char* field, bool required, std::string& text,
              std::string& error) {
  auto found = request.find(field);
  // A missing optional field succeeds and leaves text as it was, so callers pass in an empty
  // string.
  if (found == request.end()) {
    if (required) error = std::string("\"") + field + "\" is missing";
    return !required;
  }
  if (!found->is_string()) {
    error = std::string("\"") + field + "\" must be a string";
    return false;
  }
  text = found->get<std::string>();
  // The limit counts bytes of UTF-8, so a text with accents may hold fewer characters than the
  // limit.
  if (text.size() > CONTROL_TEXT_LIMIT) {
    error = std::string("\"") + field + "\" is longer than " +
            std::to_string(CONTROL_TEXT_LIMIT) + " bytes";
    return false;
  }
  return true;
}

// A whole number field within [0, most].
bool takeCount(const json& request, const char* field, int64_t most, int64_t& value,
               std::string& error) {
  // at throws when the field is missing, so callers test contains first.
  const json& found = request.at(field);
  // A number above the 64-bit signed range turns negative when converted and is refused by the
  // test against 0: 18446744073709551615 becomes -1.
  if (!found.is_number_integer() || found.get<int64_t>() < 0 || found.get<int64_t>() > most) {
    error = std::string("\"") + field + "\" must be a whole number from 0 to " +
            std::to_string(most);
    return false;
  }
  value = found.get<int64_t>();
  return true;
}

// The channel field: a number naming one of the BBS's channels. Text is
// what the sysop typed where a number was wanted (the command line sends a
// number whenever it is one), answered with the channels there are; text
// of digits is a number sent as the wrong type, refused as such.
bool takeChannel(const json& request, ControlTarget& target, int& channel, std::string& error) {
  auto found = request.find("channel");
  // null counts as missing, not as a wrong channel.
  if (found == request.end() || found->is_null()) {
    error = "\"channel\" is missing";
    return false;
  }
  const int count = target.channelCount();
  std::string typed;
  if (found->is_string()) {
    typed = found->get<std::string>();
    // "3" is refused here as the wrong type, while "abc" and an empty string go on to the message
    // that lists the channels.
    if (!typed.empty() &&
        std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      error = "\"channel\" must be a whole number";
      return false;
    }
    // Shown to the sysop as typed, but never long and never a control.
    if (typed.size() > 24) typed = typed.substr(0, 24) + "...";
    typed = outsideLogText(typed);
  } else {
    // The range is tested on 64 bits before the cast to int, so a huge number cannot wrap round to
    // a channel that exists.
    if (found->is_number_integer() && found->get<int64_t>() >= 0 &&
        found->get<int64_t>() < count) {
      channel = static_cast<int>(found->get<int64_t>());
      return true;
    }
    // A number out of range, or a value of another type, is quoted as its JSON text, such as -1 or
    // 1.5.
    typed = found->dump();
  }
  // With 16 channels this reads "channels are 0 to 15".
  error = "no channel " + typed + ": channels are 0 to " + std::to_string(count - 1);
  return false;
}

// "sysop (socket): kick channel 3: flooding": what a sysop did, by whom.
void logSysop(ControlTarget& target, std::string_view actor, const std::string& action,
              const std::string& reasonForLog = "") {
  target.log("sysop (" + std::string(actor) + "): " + action +
             (reasonForLog.empty() ? std::string() : ": " + reasonForLog));
}

// Names are converted from code page 437, because JSON text has to be UTF-8; a caller without a
// name gets null.
json nameJson(const std::optional<std::string>& name) {
  return name ? json(cp437LogText(*name)) : json(nullptr);
}

// Changes nothing and so writes no log line, which is why it takes no actor.
json who(ControlTarget& target) {
  json callers = json::array();
  for (const CallerSummary& caller : target.callers()) {
    callers.push_back({{"channel", caller.channel},
                       {"kind", caller.kind},
                       {"address", caller.address},
                       {"name", nameJson(caller.name)},
                       {"where", caller.where},
                       {"since", utcTimeText(caller.since)},
                       {"idle_seconds", caller.idle.count()}});
  }
  return {{"ok", true}, {"callers", callers}};
}

// Both fields are read before anything is logged or done, so a faulty "why" ends no call. The log
// line comes before the kick, so a try at an empty channel is logged too.
json kick(const json& request, ControlTarget& target, std::string_view actor) {
  std::string error, why;
  int channel = 0;
  if (!takeChannel(request, target, channel, error)) return controlError(error);
  if (!takeText(request, "why", false, why, error)) return controlError(error);
  logSysop(target, actor, "kick channel " + std::to_string(channel), outsideLogText(why));
  // The reason goes along twice: first in the form callers can be shown, then in the form for the
  // log.
  std::optional<CallerSummary> kicked =
      target.kick(channel, sysopTextForCallers(why), outsideLogText(why));
  if (!kicked) return controlError("no caller on channel " + std::to_string(channel));
  return {{"ok", true}, {"channel", channel}, {"name", nameJson(kicked->name)}};
}

json say(const json& request, ControlTarget& target, std::string_view actor) {
  std::string error, text;
  if (!takeText(request, "text", true, text, error)) return controlError(error);
  if (text.empty()) return controlError("\"text\" is empty");
  const std::string line = sysopSaysText(text);
  // The test is for the key, not its value: a "channel" of null counts as given and is refused
  // below, so it does not turn into a message to everyone.
  if (!request.contains("channel")) {
    logSysop(target, actor, "say to everyone", outsideLogText(text));
    return {{"ok", true}, {"callers", target.announce(line)}};
  }
  int channel = 0;
  if (!takeChannel(request, target, channel, error)) return controlError(error);
  logSysop(target, actor, "say to channel " + std::to_string(channel), outsideLogText(text));
  // tell gives nothing when the channel has no caller, and that becomes an error; announce instead
  // gives a count, which may be 0.
  std::optional<CallerSummary> told = target.tell(channel, line);
  if (!told) return controlError("no caller on channel " + std::to_string(channel));
  return {{"ok", true}, {"callers", 1}, {"channel", channel}, {"name", nameJson(told->name)}};
}

json stop(const json& request, ControlTarget& target, std::string_view actor) {
  std::string error;
  int64_t delay = 0;
  // Without "in_seconds" the delay stays 0, which means now. The most allowed is 3650 days, or
  // 315360000 seconds.
  if (request.contains("in_seconds") &&
      !takeCount(request, "in_seconds", 3650LL * 86400, delay, error)) {
    return controlError(error);
  }
  // Logged before stopIn, so the line is written before the stop begins.
  logSysop(target, actor, delay == 0 ? std::string("stop now") : "stop in " + durationWords(std::chrono::seconds(delay)));
  target.stopIn(std::chrono::seconds(delay));
  return {{"ok", true}, {"in_seconds", delay}};
}

// An address field: a string of at most the length of an IPv6 network.
bool takeAddress(const json& request, std::string& address, std::string& error) {
  if (!takeText(request, "address", true, address, error)) return false;
  // Only the length is judged here; whether the text is an address is left to the commands and the
  // target.
  if (address.empty() || address.size() > 64) {
    error = "\"address\" must be an address such as 192.0.2.7 or 2001:db8::/64";
    return false;
  }
  return true;
}

json ban(const json& request, ControlTarget& target, std::string_view actor) {
  std::string error, address, why;
  if (!takeAddress(request, address, error)) return controlError(error);
  if (!takeText(request, "why", false, why, error)) return controlError(error);
  // Text that does not parse gives no network and skips the width test; target.ban then gets it
  // and its error is what the sysop sees.
  std::optional<Network> network = parseNetwork(address);
  // value would throw if "wide" were not a boolean; controlReply has already checked its type as a
  // flag.
  if (network && isWideNetwork(*network) && !request.value("wide", false)) {
    return controlError(networkText(*network) + " is wider than /" +
                        std::to_string(network->base.v4 ? WIDEST_PLAIN_V4_BITS : WIDEST_PLAIN_V6_BITS) +
                        ": say \"wide\" (ban --wide) to ban so many addresses");
  }
  // Left empty without "for_seconds", which makes the ban last until it is lifted.
  std::optional<std::chrono::seconds> duration;
  if (request.contains("for_seconds")) {
    int64_t seconds = 0;
    if (!takeCount(request, "for_seconds", 3650LL * 86400, seconds, error)) {
      return controlError(error);
    }
    // takeCount lets 0 through, since stop uses it for now, so a ban of no length has to be
    // refused here.
    if (seconds == 0) return controlError("\"for_seconds\" must be more than 0");
    duration = std::chrono::seconds(seconds);
  }
  logSysop(target, actor,
           "ban " + outsideLogText(address) +
               (duration ? " for " + durationWords(*duration) : std::string(" until unbanned")),
           outsideLogText(why));
  // The target gets the address as sent; the cleaned form is for the log alone.
  BanOutcome outcome = target.ban(address, duration, outsideLogText(why));
  if (!outcome.done) return controlError(outcome.error);
  return {{"ok", true}, {"calls_ended", outcome.callsEnded}};
}

// Has no test for width, unlike ban: a wide network can be lifted without saying "wide".
json unban(const json& request, ControlTarget& target, std::string_view actor) {
  std::string error, address;
  if (!takeAddress(request, address, error)) return controlError(error);
  logSysop(target, actor, "unban " + outsideLogText(address));
  BanOutcome outcome = target.unban(address);
  if (!outcome.done) return controlError(outcome.error);
  return {{"ok", true}, {"lifted", outcome.lifted}};
}

json bans(ControlTarget& target) {
  json all = json::array();
  for (const BanSummary& ban : target.bans()) {
    all.push_back({{"network", ban.network},
                   {"until", ban.until ? json(utcTimeText(*ban.until)) : json(nullptr)},
                   {"reason", ban.reason}});
  }
  return {{"ok", true}, {"bans", all}};
}

json consoleLink(ControlTarget& target, std::string_view actor) {
  std::string error;
  std::optional<std::string> url = target.consoleLink(error);
  if (!url) return controlError(error);
  // Logged only once there is a link, so a failed try leaves no line here.
  logSysop(target, actor, "console-link");  // never the code
  return {{"ok", true}, {"url", *url}};
}

json consoleSignOut(ControlTarget& target, std::string_view actor) {
  logSysop(target, actor, "console-link --sign-out-all");
  return {{"ok", true}, {"sessions", target.signOutConsole()}};
}

}  // namespace

json controlError(const std::string& error) { return {{"ok", false}, {"error", error}}; }

std::string sysopTextForCallers(std::string_view utf8) {
  // Works through the bytes from the front. A byte that starts no valid sequence gives one '?' and
  // is skipped alone, so the next byte gets its own chance. A valid character gives one byte
  // whatever its length: the three bytes of a euro sign become a single '?'.
  std::string text;
  while (!utf8.empty()) {
    char32_t point = 0;
    size_t length = utf8SequenceAt(utf8, point);
    text += length == 0 ? '?' : cp437Of(point);
    utf8.remove_prefix(length == 0 ? 1 : length);
  }
  return text;
}

std::string sysopSaysText(std::string_view utf8) {
  // Converted before wrapping, so wrapText gets one byte for each character and line ends in the
  // text have already become '?'.
  return wrapText("From the sysop: " + sysopTextForCallers(utf8));
}

std::optional<WatchRequest> watchRequestOf(std::string_view requestLine, ControlTarget& target) {
  // Too long a line is no watch; controlReply answers it with the error.
  if (requestLine.size() > CONTROL_REQUEST_LIMIT) return std::nullopt;
  // Read as strictly as every request: a repeated key is controlReply's error.
  std::variant<json, std::string> parsed = parseControlRequest(requestLine);
  const json* read = std::get_if<json>(&parsed);
  // Reading "command" as json with a null default means that a missing command or one of another
  // type compares unequal instead of throwing.
  if (read == nullptr || read->value("command", json()) != "watch") return std::nullopt;
  const json& request = *read;
  WatchRequest watch;
  std::string error = unknownOrMistypedKey(request, {{"channel", ControlField::Count}});
  int channel = 0;
  // The channel is read only when the keys are right, so the first fault found is the one
  // reported. On an error the channel stays 0, a real channel number, so callers must look at
  // error first.
  if (!error.empty() || !takeChannel(request, target, channel, error)) {
    watch.error = controlError(error);
  }
  watch.channel = channel;
  return watch;
}

json controlReply(std::string_view requestLine, ControlTarget& target, std::string_view actor) {
  // Tested before parsing, so an oversized line costs no parse.
  if (requestLine.size() > CONTROL_REQUEST_LIMIT) return controlError("the request is too long");
  std::variant<json, std::string> parsed = parseControlRequest(requestLine);
  if (const std::string* error = std::get_if<std::string>(&parsed)) return controlError(*error);
  return controlReply(std::get<json>(parsed), target, actor);
}

json controlReply(const json& request, ControlTarget& target, std::string_view actor) {
  if (!request.is_object()) return controlError("the request is not a JSON object");
  auto command = request.find("command");
  if (command == request.end() || !command->is_string()) {
    return controlError("the request has no \"command\"");
  }
  using F = ControlField;
  // A reference into request, which outlives this call's use of it.
  const std::string& name = command->get_ref<const std::string&>();
  std::string mistake;
  // Keys are checked before any command function runs, so a misspelt key cannot be ignored while
  // the rest takes effect. "command" itself is accepted without being listed. A new command needs
  // an entry here and another in the dispatch below.
  if (name == "who" || name == "bans" || name == "console_link" || name == "console_sign_out") {
    mistake = unknownOrMistypedKey(request, {});
  } else if (name == "kick") {
    mistake = unknownOrMistypedKey(request, {{"channel", F::Count}, {"why", F::Text}});
  } else if (name == "say") {
    mistake = unknownOrMistypedKey(request, {{"text", F::Text}, {"channel", F::Count}});
  } else if (name == "stop") {
    mistake = unknownOrMistypedKey(request, {{"in_seconds", F::Count}});
  } else if (name == "ban") {
    mistake = unknownOrMistypedKey(
        request, {{"address", F::Text}, {"for_seconds", F::Count}, {"why", F::Text}, {"wide", F::Flag}});
  } else if (name == "unban") {
    mistake = unknownOrMistypedKey(request, {{"address", F::Text}});
  } else {
    return controlError("no such command: " + outsideLogText(name));
  }
  if (!mistake.empty()) return controlError(mistake);
  if (name == "who") return who(target);
  if (name == "kick") return kick(request, target, actor);
  if (name == "say") return say(request, target, actor);
  if (name == "stop") return stop(request, target, actor);
  if (name == "ban") return ban(request, target, actor);
  if (name == "unban") return unban(request, target, actor);
  if (name == "bans") return bans(target);
  if (name == "console_link") return consoleLink(target, actor);
  // Unknown names have returned above, so the one name left is console_sign_out; a command added
  // without its own line above would end up here and sign everyone out.
  return consoleSignOut(target, actor);
}
