// Callers on the server's channels: keys typed ahead, UTF-8 callers, several
// at once, and the limits of a seat (a full house, the idle time, the output cap).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbs/players/player_index.h"
#include "bbs/testing/server_fixture.h"
#include "host/disk.h"
#include "shop/catalogue.h"

namespace {

using std::chrono::milliseconds;

TEST_F(ServerTest, KeysTypedAheadInOnePacketAreEachTaken) {
  givePassword(kRico, kPassword);
  startServer();
  TelnetTestClient caller(port);
  caller.expect("Your name: ");
  // Login, visit, buy weapon 1, leave the shop, all before any answer.
  caller.send(std::string(kRico) + "\r\n" + kPassword + "\r\nvb1\r\nyq");
  caller.expect("Excelente!");
  caller.expect("Back from the Cuban Gunmonger.");
  std::string back = caller.expect("Your choice: ");
  const int32_t gold = samplePlayers[kRicoRecord].gold - shopCatalogue[1].price;
  EXPECT_NE(back.find("Gold:     " + std::to_string(gold) + "\r\n  Weapon:   Cigar\r\n"),
            std::string::npos)
      << TelnetTestClient::printable(back);
  EXPECT_EQ(playerGold(record(kRicoRecord)), gold);
  EXPECT_EQ(playerWeaponNumber(record(kRicoRecord)), 1);
}

TEST_F(ServerTest, Utf8CallersTypeAndReadUtf8AndEachKeepsItsOwnSplitSequence) {
  givePassword("Jos\x82", kPassword);
  givePassword("Pe\xA4" "a", kPassword);
  startServer(4, std::chrono::seconds(120), 64 * 1024, Charset::Utf8);
  TelnetTestClient jose(port);
  TelnetTestClient pena(port);
  jose.expect("Your name: ");
  pena.expect("Your name: ");
  // Each name's last letter split between two packets, the two callers'
  // halves interleaved.
  jose.send("Jos\xC3");
  jose.expect("Jos");
  pena.send("Pe\xC3");
  pena.expect("Pe");
  jose.send("\xA9\r\n");
  pena.send("\xB1" "a\r\n");
  EXPECT_EQ(jose.expect("Password: "), "\xC3\xA9\r\nPassword: ");
  pena.expect("Password: ");
  jose.send(std::string(kPassword) + "\r\n");
  pena.send(std::string(kPassword) + "\r\n");
  EXPECT_NE(jose.expect("Your choice: ").find("Hello, Jos\xC3\xA9!"), std::string::npos);
  EXPECT_NE(pena.expect("Your choice: ").find("Hello, Pe\xC3\xB1" "a!"), std::string::npos);

  // The shop's code page 437 blocks arrive as UTF-8; telnet's own bytes
  // are not converted.
  jose.send("v");
  std::string shop = jose.expect("What will it be");
  EXPECT_NE(shop.find("\u2584\u2584\u2584"), std::string::npos);
  EXPECT_EQ(shop.find('\xDC'), std::string::npos);
  using C = TelnetTestClient;
  const std::vector<std::pair<uint8_t, uint8_t>> offered = {
      {C::WILL, C::ECHO}, {C::WILL, C::SGA}, {C::WILL, C::BINARY}, {C::DO, C::BINARY},
      {C::DO, C::TTYPE}};
  EXPECT_EQ(jose.negotiations(), offered);
  // A character with no code page 437 form is "?" to the shop: its help.
  jose.send("\xE2\x82\xAC");
  jose.expect("C U B A N    G U N M O N G E R");
  jose.expect("What will it be");

  // The new records of the game's file have the code page 437 names.
  RealDisk disk(dir());
  for (const char* name : {"Jos\x82", "Pe\xA4" "a"}) {
    PlayerLookup found = findPlayer(disk, name);
    EXPECT_GE(found.recordNo, SAMPLE_PLAYER_COUNT) << name;
    EXPECT_EQ(found.storedName, name);
  }
}

TEST_F(ServerTest, SeveralCallersAtOnceSeeOnlyTheirOwnText) {
  for (const char* name : {kRico, kTony, kAna}) givePassword(name, kPassword);
  startServer();
  TelnetTestClient rico(port), tony(port), ana(port);
  logIn(rico, kRico);
  logIn(tony, kTony);
  logIn(ana, kAna);
  // Interleaved: each step of one caller between the steps of the others.
  rico.send("v");
  tony.send("v");
  ana.send("v");
  for (TelnetTestClient* caller : {&rico, &tony, &ana}) caller->expect("What will it be");
  tony.send("s");
  ana.send("s");
  rico.send("b");
  rico.expect("Which number, amigo?");
  tony.expect("You sell it to Ramon?");
  ana.expect("You sell it to Ramon?");
  rico.send("1\r\n");
  tony.send("y");
  rico.expect("You buy it?");
  rico.send("y");
  ana.send("n");
  rico.expect("Excelente!");
  tony.expect("Done!");
  ana.expect("Keep it then.");
  for (TelnetTestClient* caller : {&rico, &tony, &ana}) {
    caller->expect("What will it be");
    caller->send("q");
    caller->expect("Back from the Cuban Gunmonger.");
    caller->expect("Your choice: ");
  }
  struct Seen {
    TelnetTestClient* caller;
    const char* own;
    std::vector<const char*> others;
  };
  for (const Seen& seen : {Seen{&rico, kRico, {kTony, "Ana\x1b", "Done!", "Keep it"}},
                           Seen{&tony, kTony, {kRico, "Ana\x1b", "Excelente", "Keep it"}},
                           Seen{&ana, kAna, {kRico, kTony, "Excelente", "Done!"}}}) {
    EXPECT_NE(seen.caller->data().find(seen.own), std::string::npos);
    for (const char* other : seen.others) {
      EXPECT_EQ(seen.caller->data().find(other), std::string::npos)
          << seen.own << " saw " << other;
    }
  }
  EXPECT_EQ(playerWeaponNumber(record(kRicoRecord)), 1);
  EXPECT_EQ(playerWeaponNumber(record(kTonyRecord)), 0);
  EXPECT_EQ(playerWeaponNumber(record(kAnaRecord)), 1);
}

TEST_F(ServerTest, HangingUpInTheShopLeavesThePlayerFileAsItWas) {
  givePassword(kRico, kPassword);
  startServer(1);
  const std::string before = playerFile();
  {
    TelnetTestClient caller(port);
    logIn(caller, kRico);
    buyCigarInTheShop(caller);  // bought in the shop's copy, not yet written
  }
  ASSERT_TRUE(logShows("channel 0: free"));
  EXPECT_EQ(playerFile(), before);
  // The one channel is free again, and the player is not held on it.
  TelnetTestClient again(port);
  logIn(again, kRico);
  EXPECT_EQ(playerFile(), before);
}

TEST_F(ServerTest, FullHouseTurnsTheNextCallerAway) {
  for (const char* name : {kRico, kTony}) givePassword(name, kPassword);
  startServer(2);
  TelnetTestClient first(port), second(port);
  logIn(first, kRico);
  logIn(second, kTony);
  {
    TelnetTestClient third(port);
    third.expect("All 2 lines of this BBS are busy. Please call again later.\r\n");
    EXPECT_TRUE(third.waitForClose());
    EXPECT_EQ(third.data().find("Your name: "), std::string::npos);
  }
  EXPECT_TRUE(logShows("all 2 channels are busy"));
  first.hangUp();
  ASSERT_TRUE(logShows("channel 0: free"));
  TelnetTestClient fourth(port);
  fourth.expect("Your name: ");
}

TEST_F(ServerTest, ACallerWhoHasNotLoggedInGivesUpTheLastLineForANewcomer) {
  givePassword(kRico, kPassword);
  startServer(2);
  TelnetTestClient loggedIn(port), mute(port);
  logIn(loggedIn, kRico);
  mute.expect("Your name: ");
  TelnetTestClient newcomer(port);
  newcomer.expect("Your name: ");
  mute.expect("your call ends to make room. Please call again.");
  EXPECT_TRUE(mute.waitForClose());
  EXPECT_TRUE(logShows("closed to make room: too many callers are logging in"));
  // The logged-in caller is never the one to go.
  loggedIn.send("x");
  loggedIn.expect("Your choice: ");
}

TEST_F(ServerTest, IdleCallerIsToldAndDisconnected) {
  givePassword(kRico, kPassword);
  startServer(1, milliseconds(1000));
  {
    TelnetTestClient caller(port);
    logIn(caller, kRico);
    caller.expect("You have been idle too long. Goodbye!\r\n");
    EXPECT_TRUE(caller.waitForClose());
  }
  EXPECT_TRUE(logShows("channel 0: idle for 1 s; disconnected"));
  TelnetTestClient next(port);
  next.expect("Your name: ");
}

TEST_F(ServerTest, CallerWhoNeverReadsIsDroppedAtTheOutputCap) {
  givePassword(kRico, kPassword);
  startServer(1, std::chrono::seconds(120), 16 * 1024);
  TelnetTestClient caller(port, 4096);
  logIn(caller, kRico);
  caller.send("v");
  caller.expect("What will it be");
  // Each "?" brings the whole help text back; the caller reads none of it.
  caller.trySend(std::string(20000, '?'));  // fails once the server has let go
  EXPECT_TRUE(logShows("dropped: more than 16384 bytes of output waiting"));
  EXPECT_TRUE(logShows("channel 0: free"));
}

}  // namespace
