/*
 * Sets many callers on one server at once and checks that the player file ends up as the shop
 * model predicts. The players, their records and the BBS directory come first, then the server,
 * then one thread per caller; each thread plays its visits and keeps its own expected record in
 * step with them. The main thread meanwhile reads the server's memory, joins everybody and stops
 * the server, and only then compares the file with the expected records.
 */
#include "reliability/loopback.h"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "reliability/loopback_bbs.h"
#include "reliability/loopback_caller.h"
#include "reliability/loopback_visit.h"
#include "reliability/shop_model.h"
#include "reliability/loopback_serve.h"

namespace loopback {

LoadFigures runLoad(const LoadConfig& config) {
  LoadFigures figures;
  Dice dice(config.seed);
  std::vector<Player> players;
  std::vector<std::string> records;
  for (int i = 0; i < config.callers; ++i) {
    // The record number is read before the record is added. With a bystander after each player,
    // caller 3 gets record 6 and its bystander record 7.
    players.push_back({"Load " + std::to_string(i), "secret " + std::to_string(dice.next()),
                       static_cast<int>(records.size())});
    records.push_back(playerRecord(dice, players.back().name));
    // A player nobody plays between any two: no write may reach it.
    records.push_back(playerRecord(dice, "Bystander " + std::to_string(i)));
  }
  const std::filesystem::path dir = config.work / "load-bbs";
  std::string error;
  std::optional<std::string> file = makeBbs(config.program, dir, records, players, error);
  if (!file) {
    figures.errors.push_back(error);
    return figures;
  }
  // Zero channels in the config means one for each caller.
  ServeProcess server(serveOptions(config.program, dir,
                                   config.channels > 0 ? config.channels : config.callers, 600,
                                   config.work / "load-server.log", config.serverArguments));
  if (server.port() == 0) {
    figures.errors.push_back(server.error());
    return figures;
  }

  Errors errors;
  std::atomic<long> calls{0}, visits{0}, purchases{0}, sales{0};
  std::atomic<int> firstCallsDone{0};
  std::atomic<int> finished{0};  // callers that stopped before their first call was done
  const Clock::time_point end = Clock::now() + config.duration;
  // Each thread writes only the element of its own player here, and its own list in `keystrokes`.
  // Neither outer vector is resized while the threads run, so no lock is needed.
  std::vector<std::string> finalRecords = records;
  std::vector<std::vector<double>> keystrokes(static_cast<size_t>(config.callers));
  std::atomic<bool> callersDone{false};
  std::thread alongside;
  if (config.alongside) {
    alongside = std::thread([&] { config.alongside(server.port(), callersDone); });
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < config.callers; ++i) {
    threads.emplace_back([&, i] {
      const std::string source = "127.2.0." + std::to_string(i + 1);
      // The multiplier is odd, so different callers get different seeds, and a caller's dice do
      // not depend on how the threads are scheduled.
      Dice mine(config.seed ^ (0x9E3779B9u * static_cast<uint32_t>(i + 1)));
      const Player& player = players[static_cast<size_t>(i)];
      std::string& record = finalRecords[static_cast<size_t>(player.recordNo)];
      int call = 0;
      // With callsPerCaller at 0 the clock decides, but it is looked at only between calls: a call
      // begun just before the end is still played out.
      for (; config.callsPerCaller == 0 ? Clock::now() < end : call < config.callsPerCaller; ++call) {
        Caller caller;
        VisitCount count;
        bool ok = caller.connect(server.port(), config.manyAddresses ? source.c_str() : nullptr) &&
                  logIn(caller, player);
        for (int visit = 1 + mine.below(2); ok && visit > 0; --visit) {
          ok = visitShop(caller, record, mine, count, &keystrokes[static_cast<size_t>(i)]);
          if (ok) ++visits;
        }
        ok = ok && sayGoodbye(caller);
        purchases += count.purchases;
        sales += count.sales;
        if (!ok) {
          errors.add(player.name + ", call " + std::to_string(call + 1) + ": " + caller.lastError());
          // Each caller adds one to either `firstCallsDone` or `finished`, here or below the loop.
          // Without this a failed first call would leave the main thread waiting.
          if (call == 0) ++finished;
          return;
        }
        ++calls;
        if (call == 0) ++firstCallsDone;
      }
      if (call == 0) ++finished;
    });
  }
  // The server's memory once every caller is in full swing, and at the end.
  while (firstCallsDone + finished < config.callers && server.running()) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  figures.rssWarmKiB = server.rssKiB();
  for (std::thread& thread : threads) thread.join();
  // Set only after the last caller is done, so that what runs alongside keeps going for the whole
  // load. Its thread uses locals of this function and must be joined before they go.
  callersDone = true;
  if (alongside.joinable()) alongside.join();
  for (const std::vector<double>& mine : keystrokes) {
    figures.keystrokeMs.insert(figures.keystrokeMs.end(), mine.begin(), mine.end());
  }
  figures.rssEndKiB = server.rssKiB();
  figures.serverStayedUp = server.running();
  // The server is stopped before its file is read, so nothing it writes can fall in the middle of
  // the comparison.
  server.stop();

  figures.calls = calls;
  figures.visits = visits;
  figures.purchases = purchases;
  figures.sales = sales;
  figures.errors = errors.lines();
  // Players and bystanders both count: 6 callers give 12 records.
  figures.recordsChecked = static_cast<long>(finalRecords.size());
  figures.bytesChanged = bytesChangedFrom(dir, finalRecords, static_cast<bool>(config.alongside));
  return figures;
}

}  // namespace loopback
