// A control request read strictly: one JSON object whose every key its
// command knows, each once, each of its type. A sysop's typo ("for" for
// "for_seconds") or a forged second "command" must be an error, never a
// request that does something else.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <variant>

// What a key of a request holds.
// A Count's type is checked where its command takes it, with its range.
enum class ControlField { Text, Count, Flag };

struct ControlKey {
  const char* name;
  ControlField type;
};

// The request line as a JSON object; a string (the error) when it is not
// JSON, not an object, or names a key twice at any depth.
std::variant<nlohmann::json, std::string> parseControlRequest(std::string_view line);

// "" when every key of the request is "command" or one of `known`, with a
// value of its type; otherwise the error, naming the key.
std::string unknownOrMistypedKey(const nlohmann::json& request,
                                 std::initializer_list<ControlKey> known);
