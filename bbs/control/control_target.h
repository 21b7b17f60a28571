// What the sysop's control commands act on: the running server. The control
// socket (bbs/control/control_server.h) turns each request into one of
// these calls, on the event loop, between two callers' keys.
//
// Ownership: the server implements it and owns the control server that
// calls it; nothing here outlives the server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/server/connection.h"
#include "bbs/screen/call_screens.h"

struct CallerSummary {
  int channel = -1;
  std::string kind;  // the way in's name: "telnet", "web", ...
  std::string address;                      // "" when unknown (the local console)
  std::optional<std::string> name;          // code page 437; nullopt while logging in
  std::string where;                        // "login", "game" or "shop"
  std::chrono::system_clock::time_point since;  // when the call came in
  std::chrono::seconds idle{0};             // since the caller's last key
};

// The outcome of a ban or an unban.
struct BanOutcome {
  bool done = false;
  std::string error;      // why not, when not done
  int callsEnded = 0;     // a ban: the calls from the address that it ended
  int lifted = 0;         // an unban: the bans it lifted
};

// A ban in force, as the sysop's tools show it.
struct BanSummary {
  std::string network;                                          // "192.0.2.7/32"
  std::optional<std::chrono::system_clock::time_point> until;   // none: until unbanned
  std::string reason;                                           // escaped for the log already
};

class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  // Every channel in use, by channel number.
  virtual std::vector<CallerSummary> callers() = 0;
  // How many channels the BBS has (serve --channels): they are 0 to this - 1.
  virtual int channelCount() = 0;
  // Tells the caller on the channel that the sysop ended the call (with the
  // reason, code page 437, when there is one) and ends it as a hang-up
  // would: a visit in progress writes nothing back. Returns the caller's
  // name as the summary has it, or nullopt after writing nothing when no
  // caller is on the channel.
  virtual std::optional<CallerSummary> kick(int channel, std::string_view whyCp437,
                                            std::string_view whyForLog) = 0;
  // A line (code page 437) to every caller, between their prompts: the
  // line they are typing is shown again after it. How many it reached.
  virtual int announce(std::string_view textCp437) = 0;
  // The same line to the caller on one channel only. Returns the caller as
  // the summary has it, or nullopt after writing nothing when no caller is
  // on the channel.
  virtual std::optional<CallerSummary> tell(int channel, std::string_view textCp437) = 0;
  // Warns the callers and stops as on SIGTERM once `delay` has passed
  // (at once for 0). A later stop replaces an earlier one.
  virtual void stopIn(std::chrono::seconds delay) = 0;
  // Bans the address (or network, ADDRESS/BITS) at once, in BANNED.TXT too,
  // for `duration` (nullopt: until unbanned), and ends the calls from it
  // as a hang-up would. `whyForLog` is escaped for the log already.
  virtual BanOutcome ban(std::string_view address, std::optional<std::chrono::seconds> duration,
                         std::string_view whyForLog) = 0;
  // Lifts the bans on the address (or network) at once.
  virtual BanOutcome unban(std::string_view address) = 0;
  // The bans in force now.
  virtual std::vector<BanSummary> bans() = 0;
  // A new sign-in link for the console ("http://127.0.0.1:8099/#code=..."),
  // or nullopt, with the reason, when the console is off.
  virtual std::optional<std::string> consoleLink(std::string& error) = 0;
  // Ends every console session and forgets every sign-in code; how many
  // sessions ended.
  virtual int signOutConsole() = 0;
  // A line for the log: what a sysop did, and who.
  virtual void log(std::string_view line) = 0;
  // A live view of the caller on the channel (bbs/screen/call_screens.h):
  // the view's id, or 0 with `error` when there is none to watch.
  virtual uint64_t watch(int channel, CallScreens::Send send, CallScreens::Ended ended,
                         std::string& error) {
    (void)send;
    (void)ended;
    error = "no caller on channel " + std::to_string(channel);
    return 0;
  }
  virtual void unwatch(uint64_t view) { (void)view; }
};
