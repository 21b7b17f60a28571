// The log of a visit, end to end: the server's log has a line for what each
// visit to the shop changed, one for each visit cut short, and says who
// ended a call; counts of one read as one.
#include <gtest/gtest.h>

#include "bbs/tools/init.h"
#include "bbs/testing/caller_steps.h"
#include "bbs/testing/running_server.h"
#include "bbs/testing/test_support.h"
#include "gamelink/player.h"
#include "shop/catalogue.h"

namespace {

const SamplePlayer& rico = samplePlayers[kRicoRecord];  // can afford a cigar, carries none

class VisitLog : public InitDirTest {
 protected:
  // The base class goes first, since the password is for a player in the directory it prepares.
  void SetUp() override {
    InitDirTest::SetUp();
    givePassword(rico.name, kPassword);
  }

  // Logs Rico in and walks into the shop.
  void intoTheShop(TelnetTestClient& caller) {
    logIn(caller, rico.name);
    caller.send("v");
    // Returns only once the shop has asked, so that the next key a test sends goes to the shop and
    // not to the menu before it.
    caller.expect("What will it be");
  }
};

TEST_F(VisitLog, EachHandBackLogsWhatChangedAndTheShopLogsNoSale) {
  RunningServer server(testServerConfig(dir()));
  TelnetTestClient caller(server.port());
  intoTheShop(caller);
  caller.send("q");
  caller.expect("Your choice: ");
  // The first visit buys nothing and must still leave a line. Checking it before the second visit
  // keeps the two apart.
  ASSERT_TRUE(server.logShows("channel 0: Rico Suave left the shop: no change")) << server.log();

  // Read before the purchase, which changes it; the expected line needs the old value and the new
  // one.
  const uint16_t strength = playerStrength(record(kRicoRecord));
  buyCigarInTheShop(caller);
  caller.expect("What will it be");
  caller.send("q");
  caller.expect("Your choice: ");
  // Built from the sample player and the catalogue, so that it follows their data: gold falls by
  // the price of entry 1 and strength rises by the strength of the same entry.
  const std::string bought = "channel 0: Rico Suave left the shop: gold " +
                             std::to_string(rico.gold) + " -> " +
                             std::to_string(rico.gold - shopCatalogue[1].price) +
                             ", weapon Fists! -> " + shopCatalogue[1].name + ", strength " +
                             std::to_string(strength) + " -> " +
                             std::to_string(strength + shopCatalogue[1].strength);
  ASSERT_TRUE(server.logShows(bought)) << server.log();
  // An absence proves something only once the visit is over, so this follows the wait for the
  // purchase's line.
  EXPECT_EQ(server.log().find("GUNMO:"), std::string::npos) << server.log();
}

TEST_F(VisitLog, AHangUpInTheShopIsLoggedAsTheCallersAndNothingIsWritten) {
  RunningServer server(testServerConfig(dir()));
  // The file as it is before the call, to be compared whole at the end.
  const std::string players = readFile(dir() / "QVURN" / "PLAYER.DAT");
  {
    // The block is the hang-up: caller is destroyed at its end, while the shop still waits for a
    // number.
    TelnetTestClient caller(server.port());
    intoTheShop(caller);
    caller.send("b");
    caller.expect("Which number, amigo?");
  }
  // The server notices the hang-up in its own time. Once the channel is free, the call's lines are
  // in the log, and the checks below can read it without waiting.
  ASSERT_TRUE(server.logShows("channel 0: free")) << server.log();
  EXPECT_NE(server.log().find("channel 0: Rico Suave hung up in the shop; nothing written"),
            std::string::npos)
      << server.log();
  // The newline right after "hung up" sets the call's own line apart from the shop's, which goes
  // on with "in the shop".
  EXPECT_NE(server.log().find("channel 0: Rico Suave hung up\n"), std::string::npos);
  EXPECT_EQ(readFile(dir() / "QVURN" / "PLAYER.DAT"), players);
}

TEST_F(VisitLog, AtShutdownTheLogSaysTheBbsEndedTheCall) {
  RunningServer server(testServerConfig(dir()));
  TelnetTestClient caller(server.port());
  intoTheShop(caller);
  // The caller is still connected and in the shop, so the end can only come from the server.
  server.stop();
  const std::string log = server.log();
  EXPECT_NE(log.find("channel 0: the BBS ended Rico Suave's call in the shop; nothing written"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("channel 0: the BBS ended Rico Suave's call\n"), std::string::npos) << log;
  // One "hung up" anywhere would put the end of the call down to the caller.
  EXPECT_EQ(log.find("hung up"), std::string::npos) << log;
}

TEST_F(VisitLog, AnIdleCallerInTheShopIsLoggedAsEndedByTheBbs) {
  ServerConfig config = testServerConfig(dir());
  // Times under a second let the call end for idleness while the test waits in expect() below.
  config.idleTime = std::chrono::milliseconds(800);
  config.idleWarning = std::chrono::milliseconds(200);
  RunningServer server(config);
  TelnetTestClient caller(server.port());
  intoTheShop(caller);
  caller.expect("idle too long");
  // The goodbye reaches the caller before the call is fully closed, so the log is checked only
  // after the channel is free.
  ASSERT_TRUE(server.logShows("channel 0: free")) << server.log();
  EXPECT_NE(server.log().find("channel 0: the BBS ended Rico Suave's call in the shop; nothing "
                              "written"),
            std::string::npos)
      << server.log();
  EXPECT_EQ(server.log().find("hung up"), std::string::npos) << server.log();
}

TEST_F(VisitLog, ABbsOfOneLineCountsItAsOne) {
  ServerConfig config = testServerConfig(dir());
  config.channels = 1;
  givePassword(kRico, kPassword);
  RunningServer server(config);
  TelnetTestClient first(server.port());
  logIn(first, kRico);  // a caller at the name prompt would give the line up
  // The first caller stays in scope to the end of the test and so holds the only line while this
  // one calls.
  TelnetTestClient second(server.port());
  // busyText() has its own wording for one channel; with 2 it would say "All 2 lines of this BBS
  // are busy."
  second.expect("The one line of this BBS is busy. Please call again later.\r\n");
  ASSERT_TRUE(server.logShows("the one channel is busy")) << server.log();
  EXPECT_NE(server.log().find("1 channel, idle time"), std::string::npos) << server.log();
  // The leading space keeps a number that merely ends in 1, as in "11 channels", from matching.
  EXPECT_EQ(server.log().find(" 1 channels"), std::string::npos);
}

}  // namespace
