/*
 * Reads a request line into a JSON object, then holds the object's keys and value types against a
 * list supplied by the caller. The two steps go in that order: the second walks an object and
 * reads "command" as a string for its error text, so that must be settled before it is called. A
 * fault comes back as words for the reply, and key text of unknown content passes through
 * outsideLogText on its way there.
 */
#include "bbs/control/control_request.h"

#include <set>
#include <vector>

#include "common/log_text.h"

using nlohmann::json;

namespace {

const char* typeWords(ControlField type) {
  switch (type) {
    case ControlField::Text: return "a string";
    case ControlField::Count: return "a whole number";
    case ControlField::Flag: return "true or false";
  }
  return "";
}

bool hasType(const json& value, ControlField type) {
  switch (type) {
    case ControlField::Text: return value.is_string();
    case ControlField::Count: return true;  // its command says its range with the type
    case ControlField::Flag: return value.is_boolean();
  }
  return false;
}

}  // namespace

std::variant<json, std::string> parseControlRequest(std::string_view line) {
  // nlohmann keeps the last of two equal keys without a word; the parser's
  // callback sees each key as it comes, so a repeat is caught there.
  std::vector<std::set<std::string>> keysOfOpenObjects;
  std::string repeated;
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    // One set for each open object, so {"a":{"b":1},"b":2} repeats nothing: the inner "b" sits in
    // a set that is dropped at its closing brace.
    if (event == json::parse_event_t::object_start) keysOfOpenObjects.emplace_back();
    if (event == json::parse_event_t::object_end && !keysOfOpenObjects.empty()) {
      keysOfOpenObjects.pop_back();
    }
    if (event == json::parse_event_t::key && !keysOfOpenObjects.empty() && repeated.empty() &&
        !keysOfOpenObjects.back().insert(parsed.get<std::string>()).second) {
      repeated = parsed.get<std::string>();
    }
    return true;
  };
  // With false the parser throws nothing: bad input gives a discarded value, tested first because
  // a broken line may hold a repeat too.
  json request = json::parse(line, watch, false);
  if (request.is_discarded()) return std::string("the request is not JSON");
  if (!request.is_object()) return std::string("the request is not a JSON object");
  if (!repeated.empty()) return "the key \"" + outsideLogText(repeated) + "\" is given twice";
  return request;
}

std::string unknownOrMistypedKey(const json& request, std::initializer_list<ControlKey> known) {
  for (const auto& [key, value] : request.items()) {
    if (key == "command") continue;
    const ControlKey* rule = nullptr;
    for (const ControlKey& candidate : known) {
      if (key == candidate.name) rule = &candidate;
    }
    if (rule == nullptr) {
      return "no such key for \"" + outsideLogText(request["command"].get<std::string>()) +
             "\": \"" + outsideLogText(key) + "\"";
    }
    if (!hasType(value, rule->type)) {
      return "\"" + key + "\" must be " + typeWords(rule->type);
    }
  }
  return "";
}
