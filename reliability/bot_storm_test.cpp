// A short bot storm for the normal suite: a no-stall check. Real callers
// from their own addresses keep being served, every record as the model
// predicts, while bots connect, guess and send garbage beside them.
// scripts/reliability runs the long one (gunmo-loopback storm).
#include "reliability/bot_storm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reliability/loopback.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(BotStorm, RealCallersAreServedThroughAStormOfBots) {
  loopback::LoadConfig config;
  config.program = GUNMO_BBS_PROGRAM;
  TempDir work("gunmo-storm");
  config.work = work.path();
  config.callers = 4;
  config.channels = 24;  // lines for the callers and every bot at once
  config.callsPerCaller = 0;
  config.duration = std::chrono::seconds(4);
  config.serverArguments = {};  // the defence as it ships
  config.manyAddresses = true;
  loopback::BotFigures bots;
  loopback::BotConfig botConfig;
  botConfig.threads = 8;
  botConfig.addresses = 3;  // fewer than the bots: the per-address limit turns some away
  botConfig.realPlayers = config.callers;
  config.alongside = [&](uint16_t port, const std::atomic<bool>& stop) {
    bots = loopback::runBots(port, stop, botConfig);
  };
  loopback::LoadFigures f = loopback::runLoad(config);
  std::string errors;
  for (const std::string& error : f.errors) errors += error + "\n";
  // Each call's every answer came within the callers' bound: no stall.
  EXPECT_TRUE(f.errors.empty()) << errors;
  EXPECT_TRUE(f.serverStayedUp);
  EXPECT_GE(f.visits, config.callers);
  EXPECT_EQ(f.bytesChanged, 0);
  EXPECT_GT(bots.connections, 20);
  EXPECT_GT(bots.guesses, 0);
  EXPECT_GT(bots.refusedAtOnce, 0);  // turned away before any greeting
  if (::testing::Test::HasFailure()) work.keep();  // the server's log, for a look
}

TEST(BotStorm, PercentileIsTheSampleBelowWhichTheFractionLies) {
  std::vector<double> samples;
  for (int i = 100; i >= 1; --i) samples.push_back(i);
  EXPECT_EQ(loopback::percentile(samples, 0.99), 99);
  EXPECT_EQ(loopback::percentile(samples, 0.5), 51);
  EXPECT_EQ(loopback::percentile({}, 0.99), 0);
  EXPECT_EQ(loopback::percentile({7}, 0.99), 7);
}

}  // namespace
