// The control protocol's requests and replies: one JSON object a line each
// way. Every request has "command"; every reply has "ok" (true, or false
// with "error"). Requests:
//   {"command":"who"}
//     -> {"ok":true,"callers":[{"channel":0,"kind":"telnet","address":"127.0.0.1",
//        "name":"Ana" or null,"where":"shop","since":"2026-01-02T03:04:05Z",
//        "idle_seconds":12}, ...]}
//   {"command":"kick","channel":N,"why":TEXT?}   -> {"ok":true,"channel":N,"name":...}
//   {"command":"say","text":TEXT}                -> {"ok":true,"callers":N}
//   {"command":"say","channel":N,"text":TEXT}    -> {"ok":true,"callers":1,"channel":N,"name":...}
//   {"command":"stop","in_seconds":N?}           -> {"ok":true,"in_seconds":N}
//   {"command":"ban","address":A,"for_seconds":N?,"why":TEXT?,"wide":BOOL?}
//                                                -> {"ok":true,"calls_ended":N}
//     (a network wider than /16, or /32 for IPv6, only with "wide":true)
//   {"command":"unban","address":A}              -> {"ok":true,"lifted":N}
//   {"command":"bans"}  -> {"ok":true,"bans":[{"network":N,"until":TIME or null,"reason":R}]}
//   {"command":"console_link"}                   -> {"ok":true,"url":URL}
//   {"command":"console_sign_out"}               -> {"ok":true,"sessions":N}
//   {"command":"watch","channel":N}              -> {"ok":true,"channel":N}, then
//        {"screen":TEXT} lines (the caller's screen at once, then what the
//        caller is sent, UTF-8) and at the end {"ended":WHY}; the
//        connection then closes (bbs/control/control_server.h).
// A channel is a number, or the text the sysop typed for one ("3"); one
// that is no channel of the BBS gets "no channel abc: channels are 0 to 15".
// Each command that changes something is logged as
// "sysop (ACTOR): ACTION ARGUMENTS: REASON", ACTOR being "socket" or the
// console's "console SESSION".
// A request that is not JSON, not an object, or lacks what its command needs,
// and one with a key its command does not know, a key given twice or a
// value of the wrong type, gets {"ok":false,"error":...} naming the fault,
// and nothing is done; nothing in it can crash the server.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "bbs/control/control_target.h"

// Bytes of one request line, at most; a longer one is refused.
constexpr size_t CONTROL_REQUEST_LIMIT = 64 * 1024;
// Bytes of a say or --why text, at most.
constexpr size_t CONTROL_TEXT_LIMIT = 1000;

// The reply to one request line (without its line end), asked by `actor`.
nlohmann::json controlReply(std::string_view requestLine, ControlTarget& target,
                            std::string_view actor = "socket");
// The same for a request parsed already.
nlohmann::json controlReply(const nlohmann::json& request, ControlTarget& target, std::string_view actor);

// A sysop's text (UTF-8 from the command line) as callers get it: code page
// 437, with "?" for what it lacks, for controls and for bytes that are not
// UTF-8.
std::string sysopTextForCallers(std::string_view utf8);
// What `say` shows a caller: "From the sysop: ..." in lines of 80 columns.
std::string sysopSaysText(std::string_view utf8);

// The error reply.
nlohmann::json controlError(const std::string& error);

// A watch request: its channel, or the error reply to it (a channel that
// is none of the target's answered as every command answers it). nullopt
// for any other request line (controlReply answers those).
struct WatchRequest {
  int channel = -1;
  std::optional<nlohmann::json> error;
};
std::optional<WatchRequest> watchRequestOf(std::string_view requestLine, ControlTarget& target);
