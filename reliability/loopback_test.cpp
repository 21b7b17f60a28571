// Short load and abuse runs over loopback against the real gunmo-bbs, for
// the normal suite: a few callers, small floods. scripts/reliability runs
// the long ones (gunmo-loopback).
#include "reliability/loopback.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {


std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(Loopback, CallersAtOnceEndWithTheRecordsTheModelPredicts) {
  loopback::LoadConfig config;
  config.program = GUNMO_BBS_PROGRAM;
  TempDir work("gunmo-load");
  config.work = work.path();
  config.callers = 6;
  config.callsPerCaller = 2;
  loopback::LoadFigures f = loopback::runLoad(config);
  EXPECT_TRUE(f.errors.empty()) << joined(f.errors);
  EXPECT_TRUE(f.serverStayedUp);
  EXPECT_EQ(f.calls, 12);
  EXPECT_GE(f.visits, 12);
  EXPECT_EQ(f.recordsChecked, 12);
  EXPECT_EQ(f.bytesChanged, 0);
  if (::testing::Test::HasFailure()) work.keep();  // the server's log, for a look
}

TEST(Loopback, AbuseLeavesOtherCallersServed) {
  loopback::AbuseConfig config;
  config.program = GUNMO_BBS_PROGRAM;
  TempDir work("gunmo-abuse");
  config.work = work.path();
  config.channels = 6;
  config.idleSeconds = 2;
  config.garbageBytes = 16 * 1024;
  config.garbageConnections = 2;
  config.negotiations = 5000;
  config.floods = 1;
  config.longLine = 64 * 1024;
  loopback::AbuseFigures f = loopback::runAbuse(config);
  EXPECT_TRUE(f.errors.empty()) << joined(f.errors);
  EXPECT_TRUE(f.serverStayedUp);
  EXPECT_EQ(f.longLinesAnswered, 2);
  EXPECT_TRUE(f.nonReaderDropped) << f.unreadKeysSent << " keys sent";
  EXPECT_GE(f.madeRoom, f.attempts - config.channels);
  EXPECT_TRUE(f.idleSentAway);
  EXPECT_GE(f.witnessVisits, 5);
  EXPECT_EQ(f.bytesChanged, 0);
  if (::testing::Test::HasFailure()) work.keep();  // the server's log, for a look
}

}  // namespace
