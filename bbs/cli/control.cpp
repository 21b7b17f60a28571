// The sysop's commands for a running BBS, through its control socket
// GUNMO.SOCK (bbs/control/): who, kick, say, stop, ban, unban and
// console-link. Each asks the BBS in --dir and prints what it answered;
// "no BBS runs in DIR" when none does.
#include <iostream>
#include <memory>

#include "bbs/cli/command.h"
#include "bbs/control/control_client.h"
#include "bbs/control/who_text.h"
#include "common/duration.h"
#include "common/plural.h"

namespace {

// One struct serves all seven subcommands; each binds only the options it takes, and the rest keep
// their defaults. An empty why, channel, in or duration means that the option was not given.
struct ControlArguments {
  std::string dir = "bbs-data";
  bool json = false;
  std::string channel;  // as typed: the BBS knows its channels
  std::string why;
  std::string text;
  std::string in;  // "" for now
  std::string address;
  std::string duration;  // "" for until unbanned
  bool signOutAll = false;
  bool wide = false;     // a network wider than /16 (IPv6: /32) is meant
};

// Makes the subcommand with its --dir and puts a fresh struct into the caller's pointer. It has to
// run before further options are added, as CLI11 writes the parsed values through references to
// the struct's fields; the struct is on the heap, so it keeps its address when the pointer is
// copied into a closure.
CLI::App* controlCommand(CLI::App& app, const char* name, const char* help,
                         std::shared_ptr<ControlArguments>& arguments) {
  arguments = std::make_shared<ControlArguments>();
  CLI::App* command = app.add_subcommand(name, help);
  command->add_option("--dir", arguments->dir, "BBS directory")->capture_default_str();
  return command;
}

}  // namespace

Subcommand addWhoCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command = controlCommand(app, "who", "List the callers of the running BBS", arguments);
  command->add_flag("--json", arguments->json, "one JSON object a line instead of columns");
  // Runs after the parse, when the fields hold what was typed. The pointer is captured by value
  // because the local one ends with this function; the inner lambda takes it by reference, which
  // holds only while this closure exists.
  return {command, [arguments] {
            return runControlCommand("who", arguments->dir, {{"command", "who"}},
                                     [&](const nlohmann::json& reply) {
                                       // Columns or JSON is chosen here, when printing: the
                                       // request is the same for both.
                                       std::cout << whoText(reply, arguments->json) << std::flush;
                                     });
          }};
}

Subcommand addKickCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command = controlCommand(
      app, "kick", "End a caller's call (a visit in progress writes nothing back)", arguments);
  command->add_option("channel", arguments->channel, "the caller's channel (see who)")
      ->required();
  command->add_option("--why", arguments->why, "the reason, told to the caller and logged");
  return {command, [arguments] {
            nlohmann::json request = {{"command", "kick"},
                                      {"channel", channelField(arguments->channel)}};
            // The field is left out rather than sent empty, so a kick without a reason carries no
            // why at all.
            if (!arguments->why.empty()) request["why"] = arguments->why;
            return runControlCommand("kick", arguments->dir, request,
                                     [&](const nlohmann::json& reply) {
                                       const nlohmann::json& name = reply["name"];
                                       // dump writes the value as JSON whatever its type, so no
                                       // type check is needed before it; a number comes out as
                                       // plain digits.
                                       std::cout << "Channel " << reply["channel"].dump();
                                       // get<std::string> throws on a value of another type; with
                                       // this check a null name just leaves out the brackets.
                                       if (name.is_string()) std::cout << " (" << name.get<std::string>() << ")";
                                       std::cout << ": call ended.\n";
                                     });
          }};
}

Subcommand addSayCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command = controlCommand(
      app, "say", "Show a line to every caller, or to one, between their prompts", arguments);
  command->add_option("text", arguments->text, "the line")->required();
  command->add_option("--channel", arguments->channel,
                      "only the caller on this channel (see who)");
  return {command, [arguments] {
            nlohmann::json request = {{"command", "say"}, {"text", arguments->text}};
            // A request without this field is for every caller; with it, for one.
            if (!arguments->channel.empty()) request["channel"] = channelField(arguments->channel);
            return runControlCommand("say", arguments->dir, request,
                                     [](const nlohmann::json& reply) {
                                       // The reply decides the wording: one with a channel tells
                                       // of a single caller, by name when it has one, and ends
                                       // here; one without goes on to the count.
                                       if (reply.contains("channel")) {
                                         std::cout << "Told channel " << reply["channel"].dump();
                                         const nlohmann::json& name = reply["name"];
                                         if (name.is_string()) {
                                           std::cout << " (" << name.get<std::string>() << ")";
                                         }
                                         std::cout << ".\n";
                                         return;
                                       }
                                       const nlohmann::json& reached = reply["callers"];
                                       // Anything but an integer counts as 0, since get<int> would
                                       // throw on a string or null.
                                       int count = reached.is_number_integer() ? reached.get<int>() : 0;
                                       std::cout << "Told " << counted(count, "caller", "callers")
                                                 << ".\n";
                                     });
          }};
}

Subcommand addStopCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command = controlCommand(
      app, "stop", "Stop the running BBS, now or after warning the callers", arguments);
  command->add_option("--in", arguments->in,
                      "warn the callers each minute and at 30 s, then stop: 90s, 10m, 1h, 2d");
  return {command, [arguments] {
            nlohmann::json request = {{"command", "stop"}};
            if (!arguments->in.empty()) {
              // Parsed before the BBS is asked, so a mistake here ends the command with no request
              // sent. --in 10m becomes in_seconds 600; without --in the field is absent.
              std::optional<std::chrono::seconds> delay = parseDuration(arguments->in);
              if (!delay) {
                std::cerr << "gunmo-bbs stop: --in takes a number and a unit (90s, 10m, 1h, 2d), not "
                          << arguments->in << '\n';
                return EXIT_ARGUMENTS;
              }
              // A delay of 0 is let through here, unlike in ban; a reply of 0 seconds is worded
              // below as a stop at once.
              request["in_seconds"] = delay->count();
            }
            return runControlCommand("stop", arguments->dir, request,
                                     [](const nlohmann::json& reply) {
                                       const nlohmann::json& in = reply["in_seconds"];
                                       // Wider than the int used for the counts, because a delay
                                       // in seconds can be larger than an int holds.
                                       int64_t seconds = in.is_number_integer() ? in.get<int64_t>() : 0;
                                       // Worded from the delay in the reply, not from --in, so it
                                       // tells what the BBS answered.
                                       if (seconds == 0) {
                                         std::cout << "The BBS is stopping.\n";
                                       } else {
                                         std::cout << "The BBS stops in "
                                                   << durationWords(std::chrono::seconds(seconds))
                                                   << "; its callers are warned.\n";
                                       }
                                     });
          }};
}

Subcommand addBanCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command = controlCommand(
      app, "ban", "Ban an address (or ADDRESS/BITS) at once, and end its calls", arguments);
  command->add_option("address", arguments->address, "the address, or a network ADDRESS/BITS")
      ->required();
  command->add_option("--for", arguments->duration,
                      "how long: 90s, 10m, 1h, 2d (without it: until unban)");
  command->add_option("--why", arguments->why, "the reason, kept in BANNED.TXT and logged");
  command->add_flag("--wide", arguments->wide,
                    "ban a network wider than /16 (IPv6: /32): many people's addresses");
  return {command, [arguments] {
            nlohmann::json request = {{"command", "ban"}, {"address", arguments->address}};
            // Sent only with --wide. The width of the network is not measured here, so a wide one
            // without the flag still goes out, just without this field.
            if (arguments->wide) request["wide"] = true;
            if (!arguments->duration.empty()) {
              std::optional<std::chrono::seconds> duration = parseDuration(arguments->duration);
              // The empty optional is tested first, as count() needs a value. Zero is refused too:
              // a ban without an end is asked for by leaving --for out, and 0 is not another way
              // to say it.
              if (!duration || duration->count() == 0) {
                std::cerr << "gunmo-bbs ban: --for takes a number and a unit (90s, 10m, 1h, 2d), not "
                          << arguments->duration << '\n';
                return EXIT_ARGUMENTS;
              }
              // --for 2d is sent as 172800. With no --for the field is absent, which asks for the
              // ban that lasts until unban.
              request["for_seconds"] = duration->count();
            }
            if (!arguments->why.empty()) request["why"] = arguments->why;
            return runControlCommand("ban", arguments->dir, request,
                                     [&](const nlohmann::json& reply) {
                                       const nlohmann::json& ended = reply["calls_ended"];
                                       int count = ended.is_number_integer() ? ended.get<int>() : 0;
                                       // Address and length are repeated as they were typed, so
                                       // --for 90s reads "for 90s"; only the number of calls comes
                                       // from the reply.
                                       std::cout << "Banned " << arguments->address
                                                 << (arguments->duration.empty()
                                                         ? std::string(" until unbanned")
                                                         : " for " + arguments->duration)
                                                 << "; " << counted(count, "call", "calls")
                                                 << " ended.\n";
                                     });
          }};
}

Subcommand addUnbanCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command =
      controlCommand(app, "unban", "Lift the bans on an address (or ADDRESS/BITS) at once", arguments);
  command->add_option("address", arguments->address, "the address, or a network ADDRESS/BITS")
      ->required();
  return {command, [arguments] {
            // The address goes out as typed, with or without its /BITS; nothing here splits or
            // checks it.
            return runControlCommand("unban", arguments->dir,
                                     {{"command", "unban"}, {"address", arguments->address}},
                                     [&](const nlohmann::json& reply) {
                                       const nlohmann::json& lifted = reply["lifted"];
                                       int count = lifted.is_number_integer() ? lifted.get<int>() : 0;
                                       // Nothing lifted gets a sentence of its own, and is not
                                       // turned into an error here: the exit status is whatever
                                       // runControlCommand returns.
                                       if (count == 0) {
                                         std::cout << arguments->address << " was not banned.\n";
                                       } else {
                                         std::cout << "Lifted " << counted(count, "ban", "bans")
                                                   << " on " << arguments->address << ".\n";
                                       }
                                     });
          }};
}

Subcommand addConsoleLinkCommand(CLI::App& app) {
  std::shared_ptr<ControlArguments> arguments;
  CLI::App* command = controlCommand(
      app, "console-link", "Print a sign-in link for the sysop's console (one use, 5 minutes)", arguments);
  command->add_flag("--sign-out-all", arguments->signOutAll,
                    "end every console session and unused link instead");
  return {command, [arguments] {
            // The flag swaps the request for another and returns, so the same run asks for no new
            // link. Both requests are run under the subcommand's name, console-link, while their
            // command fields are console_sign_out and console_link.
            if (arguments->signOutAll) {
              return runControlCommand("console-link", arguments->dir, {{"command", "console_sign_out"}},
                                       [](const nlohmann::json& reply) {
                                         const nlohmann::json& ended = reply["sessions"];
                                         int count = ended.is_number_integer() ? ended.get<int>() : 0;
                                         std::cout << "Signed out " << counted(count, "console session", "console sessions")
                                                   << "; unused links no longer work.\n";
                                       });
            }
            return runControlCommand("console-link", arguments->dir, {{"command", "console_link"}},
                                     [](const nlohmann::json& reply) {
                                       const nlohmann::json& url = reply["url"];
                                       // The link has the first line of the output to itself,
                                       // which makes it easy to copy or to cut out with a script;
                                       // get is called only on a string because it throws on other
                                       // types.
                                       std::cout << (url.is_string() ? url.get<std::string>() : std::string())
                                                 << "\nOpen it in a browser within 5 minutes; it signs in once.\n";
                                     });
          }};
}
