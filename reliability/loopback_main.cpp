// gunmo-loopback: the long load and abuse runs of scripts/reliability.
//   gunmo-loopback load  --bbs PROGRAM --work DIR [--callers N] [--seconds S]
//   gunmo-loopback abuse --bbs PROGRAM --work DIR
//   gunmo-loopback storm --bbs PROGRAM --work DIR [--callers N] [--seconds S]
// Prints one line per check with its figure; exit status 1 when a check
// failed.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "reliability/bot_storm.h"
#include "reliability/loopback.h"

namespace {

// Status 2 tells a wrong command line from a failed check, which gives 1.
int usage() {
  std::fprintf(stderr,
               "usage: gunmo-loopback load|abuse|storm --bbs PROGRAM --work DIR [--callers N] [--seconds S]\n");
  return 2;
}

// An empty list is the only success. Every check below therefore adds a line to the list instead
// of returning at once, and one run reports all its failures together.
int report(const std::vector<std::string>& errors) {
  for (const std::string& error : errors) std::printf("  error: %s\n", error.c_str());
  return errors.empty() ? 0 : 1;
}

// Growth the server may show between the two readings: the allocator's
// own slack, not a leak.
bool flat(long before, long after) { return after <= before + std::max(8192L, before / 4); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  std::string program, work;
  int callers = 256;
  int seconds = 60;
  // Options come in pairs of name and value, so the step is two. The mode itself is looked at only
  // after the options have been read.
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--bbs") program = argv[i + 1];
    else if (option == "--work") work = argv[i + 1];
    else if (option == "--callers") callers = std::atoi(argv[i + 1]);
    else if (option == "--seconds") seconds = std::atoi(argv[i + 1]);
    else return usage();
  }
  // atoi gives 0 for text that is not a number, and the lower bounds turn that into the usage
  // message as well. 256 is also the most channels the storm below asks of the server.
  if (program.empty() || work.empty() || callers < 1 || callers > 256 || seconds < 1) return usage();

  if (mode == "load") {
    loopback::LoadConfig config;
    config.program = program;
    config.work = work;
    config.callers = callers;
    // Zero calls per caller means calling again until the duration is over.
    config.callsPerCaller = 0;
    config.duration = std::chrono::seconds(seconds);
    loopback::LoadFigures f = loopback::runLoad(config);
    std::vector<std::string> errors = f.errors;
    if (!f.serverStayedUp) errors.push_back("the server did not stay up");
    if (f.bytesChanged != 0) errors.push_back("bytes of the player file differ from the model");
    // The allowance in flat() is the larger of 8192 KiB and a quarter of the first reading: from
    // 20000 KiB the server may reach 28192, from 40000 KiB it may reach 50000.
    if (!flat(f.rssWarmKiB, f.rssEndKiB)) errors.push_back("the server's memory grew");
    std::printf("load: %d callers for %d s: calls %ld, visits %ld, purchases %ld, sales %ld\n", callers,
                seconds, f.calls, f.visits, f.purchases, f.sales);
    std::printf("load: server memory (VmRSS) %ld KiB once all were in, %ld KiB at the end\n",
                f.rssWarmKiB, f.rssEndKiB);
    std::printf("load: records checked %ld, bytes found changed: %ld\n", f.recordsChecked,
                f.bytesChanged);
    return report(errors);
  }
  if (mode == "storm") {
    // The same real callers twice, each from an address of its own and
    // with the defence as it ships: alone, then beside the bots.
    loopback::LoadConfig config;
    config.program = program;
    config.callers = callers;
    config.callsPerCaller = 0;
    config.serverArguments = {};
    config.manyAddresses = true;
    // 64 spare lines above the callers, as far as 256 allows: 100 callers get 164 channels, while
    // the default 256 callers get 256.
    config.channels = std::min(256, callers + 64);
    config.work = work + "/quiet";
    // The quiet run takes a third of the time but at least 10 seconds: 60 gives 20, and 15 gives
    // 10.
    config.duration = std::chrono::seconds(std::max(10, seconds / 3));
    std::filesystem::create_directories(config.work);
    loopback::LoadFigures quiet = loopback::runLoad(config);
    loopback::BotFigures bots;
    loopback::BotConfig botConfig;
    botConfig.realPlayers = callers;
    // Lines enough for the callers and every bot at once: the defence
    // limits each address, not the lines a sysop offers.
    config.channels = std::min(256, callers + 2 * botConfig.threads);
    // The same config serves again, so what differs must be set anew before the second runLoad. A
    // folder of its own keeps the first run's directory and server log apart from this one.
    config.work = work + "/storm";
    config.duration = std::chrono::seconds(seconds);
    std::filesystem::create_directories(config.work);
    // runLoad calls this on a thread of its own and joins it before returning. The captured locals
    // therefore outlive the call, and `bots` is complete by the time it is printed. The bots learn
    // through `stop` that the real callers are done.
    config.alongside = [&](uint16_t port, const std::atomic<bool>& stop) {
      bots = loopback::runBots(port, stop, botConfig);
    };
    loopback::LoadFigures storm = loopback::runLoad(config);
    std::vector<std::string> errors = quiet.errors;
    errors.insert(errors.end(), storm.errors.begin(), storm.errors.end());
    if (!storm.serverStayedUp) errors.push_back("the server did not stay up");
    if (quiet.bytesChanged + storm.bytesChanged != 0) {
      errors.push_back("bytes of the player file differ from the model");
    }
    // The slow end of the keystrokes is compared, since an average could hide a few long waits
    // among many short ones.
    double quietP99 = loopback::percentile(quiet.keystrokeMs, 0.99);
    double stormP99 = loopback::percentile(storm.keystrokeMs, 0.99);
    std::printf("storm: quiet, %d callers for %lld s: visits %ld, keystroke p99 %.2f ms\n", callers,
                static_cast<long long>(std::max(10, seconds / 3)), quiet.visits, quietP99);
    std::printf("storm: bots, %d at once from %d addresses: %ld connections (%ld refused before any "
                "greeting), %ld wrong passwords, %ld bytes of garbage, %ld new players\n",
                botConfig.threads, botConfig.addresses, bots.connections, bots.refusedAtOnce,
                bots.guesses, bots.garbageBytes, bots.newPlayers);
    // The last figure is the ratio of the two percentiles: 2 ms quiet and 5 ms beside the bots
    // print as 2.50x. With no time measured in the quiet run it prints 0.00 and does not divide by
    // zero.
    std::printf("storm: %d callers beside them for %d s: visits %ld, keystroke p99 %.2f ms "
                "(%.2fx the quiet run's)\n",
                callers, seconds, storm.visits, stormP99, quietP99 > 0 ? stormP99 / quietP99 : 0.0);
    std::printf("storm: records checked %ld, bytes found changed: %ld\n",
                quiet.recordsChecked + storm.recordsChecked, quiet.bytesChanged + storm.bytesChanged);
    return report(errors);
  }
  if (mode == "abuse") {
    // --callers and --seconds have no effect on this mode, though their values must still be in
    // range. The sizes set here are far above those of the short run in loopback_test.cpp, which
    // sends 16 KiB of garbage where this sends 1 MiB.
    loopback::AbuseConfig config;
    config.program = program;
    config.work = work;
    config.garbageBytes = 1024 * 1024;
    config.garbageConnections = 4;
    config.negotiations = 100000;
    config.floods = 3;
    config.longLine = 1024 * 1024;
    config.unreadKeys = 200000;
    loopback::AbuseFigures f = loopback::runAbuse(config);
    std::vector<std::string> errors = f.errors;
    if (!f.serverStayedUp) errors.push_back("the server did not stay up");
    if (f.bytesChanged != 0) errors.push_back("bytes of the player file differ from the model");
    if (!f.nonReaderDropped) errors.push_back("the caller who never reads was not cut off");
    if (f.madeRoom == 0) errors.push_back("no silent caller made room with all channels held");
    if (!f.idleSentAway) errors.push_back("a silent caller was not sent away");
    if (f.longLinesAnswered != 2) errors.push_back("a very long line went unanswered");
    if (!flat(f.rssBeforeKiB, f.rssAfterKiB)) errors.push_back("the server's memory grew");
    std::printf("abuse: garbage %ld bytes on %d connections (%ld ended by the server), "
                "negotiations %ld\n",
                f.garbageSent, config.garbageConnections, f.garbageDropped, f.negotiationsSent);
    std::printf("abuse: very long lines answered %ld of 2, caller who never reads cut off after %ld keys: %s\n",
                f.longLinesAnswered, f.unreadKeysSent, f.nonReaderDropped ? "yes" : "no");
    std::printf("abuse: %ld connection attempts with the channels full, %ld silent callers closed "
                "to seat them; silent caller sent away: %s\n",
                f.attempts, f.madeRoom, f.idleSentAway ? "yes" : "no");
    std::printf("abuse: visits of the caller served throughout %ld; server memory %ld KiB before, %ld KiB after\n",
                f.witnessVisits, f.rssBeforeKiB, f.rssAfterKiB);
    std::printf("abuse: records checked %ld, bytes found changed: %ld\n", f.recordsChecked,
                f.bytesChanged);
    return report(errors);
  }
  // Reached with valid options but a mode that is none of the three.
  return usage();
}
