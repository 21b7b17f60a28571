// The sysop's side of the control socket: one request to the BBS that runs
// in a directory, and its reply. Used by the subcommands who, kick, say,
// stop, ban and unban. Every wait is bounded.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>

constexpr std::chrono::seconds CONTROL_REPLY_WAIT{10};
// Bytes of a reply, at most (a who of 256 channels fits many times).
constexpr size_t CONTROL_REPLY_LIMIT = 4 * 1024 * 1024;

// The reply, or nullopt with `error` in words for the sysop: no BBS runs
// there, it did not answer in time, or its answer was not a reply.
std::optional<nlohmann::json> askBbs(const std::filesystem::path& directory,
                                     const nlohmann::json& request, std::string& error);

// The channel as a request carries it: a number when the sysop typed one,
// else the text as typed, which the BBS (it alone knows its channels)
// answers with the range of its channels.
nlohmann::json channelField(const std::string& typed);

// Runs a control subcommand: asks, prints the error ("gunmo-bbs COMMAND:
// ...") and returns 1 when there is no reply or it is not ok; otherwise
// hands the reply to `show` and returns 0.
int runControlCommand(const std::string& command, const std::filesystem::path& directory,
                      const nlohmann::json& request,
                      const std::function<void(const nlohmann::json&)>& show);
