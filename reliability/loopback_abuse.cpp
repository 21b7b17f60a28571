#include "reliability/loopback.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "reliability/loopback_bbs.h"
#include "reliability/loopback_caller.h"
#include "reliability/loopback_visit.h"
#include "reliability/shop_model.h"
#include "reliability/loopback_serve.h"

namespace loopback {

AbuseFigures runAbuse(const AbuseConfig& config) {
  AbuseFigures figures;
  Dice dice(config.seed);
  const std::vector<std::string> names = {"Witness", "Long Liner", "Never Reads", "Late Comer"};
  std::vector<Player> players;
  std::vector<std::string> records;
  for (const std::string& name : names) {
    players.push_back({name, "secret " + std::to_string(dice.next()), static_cast<int>(records.size())});
    records.push_back(playerRecord(dice, name));
    records.push_back(playerRecord(dice, name + " Bystander"));
  }
  const Player& witness = players[0];
  const Player& longLiner = players[1];
  const Player& nonReader = players[2];
  const Player& lateComer = players[3];

  const std::filesystem::path dir = config.work / "abuse-bbs";
  std::string error;
  std::optional<std::string> file = makeBbs(config.program, dir, records, players, error);
  if (!file) {
    figures.errors.push_back(error);
    return figures;
  }
  ServeProcess server(serveOptions(config.program, dir, config.channels, config.idleSeconds,
                                   config.work / "abuse-server.log", DEFENCE_OFF));
  if (server.port() == 0) {
    figures.errors.push_back(server.error());
    return figures;
  }
  Errors errors;
  std::vector<std::string> finalRecords = records;

  // The witness: one call, visit after visit, until the abuse is over.
  std::atomic<bool> abuseOver{false};
  std::atomic<long> witnessVisits{0};
  std::atomic<bool> witnessIn{false};
  std::thread witnessThread([&] {
    Dice mine(config.seed + 1);
    Caller caller;
    VisitCount count;
    std::string& record = finalRecords[static_cast<size_t>(witness.recordNo)];
    bool ok = caller.connect(server.port()) && logIn(caller, witness);
    witnessIn = true;
    while (ok && (!abuseOver || witnessVisits == 0)) {
      ok = visitShop(caller, record, mine, count);
      if (ok) ++witnessVisits;
    }
    ok = ok && sayGoodbye(caller);
    if (!ok) errors.add("witness: " + caller.lastError());
  });
  Clock::time_point started = Clock::now();
  while (!witnessIn && Clock::now() - started < REPLY_WAIT) std::this_thread::sleep_for(milliseconds(10));
  figures.rssBeforeKiB = server.rssKiB();
  auto witnessDoes = [&](long visits) {
    long from = witnessVisits;
    Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    while (witnessVisits < from + visits && Clock::now() < deadline && !errors.lines().size()) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    return witnessVisits >= from + visits;
  };

  // Garbage: random bytes, telnet commands among them, as fast as they go.
  {
    std::vector<std::thread> threads;
    std::atomic<long> sent{0}, dropped{0};
    for (int i = 0; i < config.garbageConnections; ++i) {
      threads.emplace_back([&, i] {
        Dice mine(config.seed + 100 + static_cast<uint32_t>(i));
        Caller caller;
        if (!caller.connect(server.port())) return;
        std::string bytes(1024, '\0');
        size_t total = 0;
        while (total < config.garbageBytes) {
          for (char& byte : bytes) byte = static_cast<char>(mine.chance(10) ? 255 : mine.below(256));
          if (!caller.send(bytes) || !caller.drain()) {
            ++dropped;
            break;
          }
          total += bytes.size();
        }
        sent += static_cast<long>(total);
      });
    }
    for (std::thread& thread : threads) thread.join();
    figures.garbageSent = sent;
    figures.garbageDropped = dropped;
    if (!witnessDoes(1)) errors.add("the witness was not served after the garbage");
  }

  // Option floods: negotiation after negotiation, never reading the replies.
  for (int i = 0; i < config.floods; ++i) {
    Caller caller;
    if (!caller.connect(server.port())) break;
    std::string bytes;
    for (int n = 0; n < config.negotiations; ++n) {
      bytes += static_cast<char>(255);
      bytes += static_cast<char>(251 + dice.below(4));
      bytes += static_cast<char>(dice.below(256));
    }
    size_t at = 0;
    Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    while (at < bytes.size() && Clock::now() < deadline) {
      size_t sent = 0;
      if (!caller.sendSome(std::string_view(bytes).substr(at), sent)) break;
      if (sent == 0) std::this_thread::sleep_for(milliseconds(1));
      at += sent;
    }
    figures.negotiationsSent += static_cast<long>(at / 3);
  }
  if (!witnessDoes(1)) errors.add("the witness was not served after the option floods");

  // Very long lines: at the name prompt and as the shop's weapon number.
  {
    Caller caller;
    std::string& record = finalRecords[static_cast<size_t>(longLiner.recordNo)];
    bool ok = caller.connect(server.port()) && caller.expect("Your name: ") &&
              caller.send(std::string(config.longLine, 'A') + "\r\n") &&
              caller.expect("A name is 1 to 20");
    if (ok) ++figures.longLinesAnswered;
    ok = ok && logIn(caller, longLiner) && caller.send("v") && expectMenu(caller) &&
         caller.send("b") && caller.expect("Which number, amigo? ") &&
         caller.send(std::string(config.longLine, '9') + "\r\n") && expectMenu(caller);
    if (ok) ++figures.longLinesAnswered;
    ok = ok && caller.send("q") && caller.expect("Back from the Cuban Gunmonger.") &&
         caller.expect("Gold:     " + grouped(shopmodel::goldOf(record)) + "\r\n") &&
         caller.expect("Your choice: ") && sayGoodbye(caller);
    if (!ok) errors.add("long lines: " + caller.lastError());
    if (!witnessDoes(1)) errors.add("the witness was not served after the long lines");
  }

  // A caller who never reads: in the shop, asking for the help again and
  // again; the server must cut it off rather than keep its output.
  {
    Caller caller;
    bool ok = caller.connect(server.port()) && logIn(caller, nonReader) && caller.send("v") &&
              expectMenu(caller);
    if (!ok) errors.add("never reads: " + caller.lastError());
    const std::string help(64, '?');
    long keys = 0;
    Clock::time_point deadline = Clock::now() + REPLY_WAIT;
    while (ok && keys < config.unreadKeys && Clock::now() < deadline) {
      size_t sent = 0;
      if (!caller.sendSome(help, sent)) {
        figures.nonReaderDropped = true;
        break;
      }
      if (sent == 0) std::this_thread::sleep_for(milliseconds(1));
      keys += static_cast<long>(sent);
    }
    figures.unreadKeysSent = keys;
    if (ok && !figures.nonReaderDropped) figures.nonReaderDropped = caller.closedByServer();
    // Cut off inside the shop: nothing of the visit is written back.
    if (!witnessDoes(1)) errors.add("the witness was not served after the caller who never reads");
  }

  // More connection attempts than channels, while the witness holds one.
  {
    std::vector<std::unique_ptr<Caller>> held;
    for (int i = 0; i < 3 * config.channels; ++i) {
      auto caller = std::make_unique<Caller>();
      if (!caller->connect(server.port())) continue;
      ++figures.attempts;
      // Every newcomer is seated: a silent caller who has not logged in
      // gives up its line, and is told so.
      if (caller->expect("Welcome to the GUNMO BBS", milliseconds(2000))) {
        held.push_back(std::move(caller));
      }
    }
    for (size_t i = 0; i + static_cast<size_t>(config.channels) < held.size() + 1; ++i) {
      if (held[i]->expect("to make room", milliseconds(2000))) ++figures.madeRoom;
    }
    if (!witnessDoes(1)) errors.add("the witness was not served while every channel was held");
    // The silent callers go at the idle time, and their channels with them.
    if (!held.empty()) figures.idleSentAway = held.back()->expect("idle too long", milliseconds(config.idleSeconds * 1000 + 5000));
    held.clear();
    // A caller after them gets a channel again, and is served.
    std::string& record = finalRecords[static_cast<size_t>(lateComer.recordNo)];
    VisitCount count;
    Dice mine(config.seed + 2);
    std::unique_ptr<Caller> late;
    for (int attempt = 0; attempt < 50 && !late; ++attempt) {
      auto probe = std::make_unique<Caller>();
      if (probe->connect(server.port()) && probe->expect("Your name: ", milliseconds(2000))) {
        late = std::move(probe);
      } else {
        std::this_thread::sleep_for(milliseconds(100));
      }
    }
    if (!late) {
      errors.add("late comer: no channel after the silent callers went");
    } else if (!answerLogin(*late, lateComer) || !visitShop(*late, record, mine, count) ||
               !sayGoodbye(*late)) {
      errors.add("late comer: " + late->lastError());
    }
  }

  abuseOver = true;
  witnessThread.join();
  figures.witnessVisits = witnessVisits;
  figures.rssAfterKiB = server.rssKiB();
  figures.serverStayedUp = server.running();
  server.stop();

  figures.errors = errors.lines();
  figures.recordsChecked = static_cast<long>(finalRecords.size());
  figures.bytesChanged = bytesChangedFrom(dir, finalRecords);
  return figures;
}

}  // namespace loopback
