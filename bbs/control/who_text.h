// What `gunmo-bbs who` prints from the BBS's reply: columns for people, or
// with --json one JSON object a line, as the BBS sent each caller.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The reply's callers as text; "No callers.\n" for none. Fields of a type
// other than the protocol's are shown as "?".
std::string whoText(const nlohmann::json& reply, bool asJson);
