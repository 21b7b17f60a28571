/*
 * Checks Defence by itself, with a clock the tests move by hand and its list files in a temporary
 * directory. make() builds one whose hooks run each job on the spot, collect the log in a string
 * and read the fixture's `now`. The tests keep a Screening or a claim in a variable where its
 * count must last, since a discarded one gives its count back at the end of the statement. Low
 * limits let two or three calls reach them.
 */
#include "bbs/defence/defence.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "bbs/testing/test_support.h"

namespace {

using std::chrono::minutes;

class DefenceTest : public ::testing::Test {
 protected:
  // The hooks point at this fixture, so the Defence must not outlive it. As jobs run at once, a
  // ban's file can be read straight after the call that made it.
  Defence make(DefenceSettings settings) {
    return Defence(temp.path(), settings,
                   BanList::Hooks{[](BanList::Job job) { job(); }, [](BanList::Job job) { job(); },
                                  [this](std::string_view line) { logged += std::string(line) + "\n"; },
                                  [this] { return now; }});
  }
  TempDir temp;
  std::string logged;
  // A fixed start, so that the end of a ban can be compared as text.
  std::chrono::system_clock::time_point now = *parseUtcTime("2026-12-24T08:00:00Z");
};

TEST_F(DefenceTest, AtMostPerAddressConnectionsAtOnceAndAPlaceFreedLetsTheNextIn) {
  DefenceSettings settings;
  settings.perAddress = 2;
  Defence defence = make(settings);
  Screening first = defence.screen("10.0.0.1");
  Screening second = defence.screen("::ffff:10.0.0.1");  // the same address
  Screening third = defence.screen("10.0.0.1");
  EXPECT_EQ(first.refusal, Refusal::None);
  EXPECT_EQ(second.refusal, Refusal::None);
  EXPECT_EQ(third.refusal, Refusal::OverLimit);
  EXPECT_FALSE(third.place.held());
  EXPECT_NE(third.tell.find("at most 2 calls at once"), std::string::npos);
  EXPECT_EQ(defence.screen("10.0.0.2").refusal, Refusal::None);  // another address
  // Uncounted (a front BBS): never refused for the count, never counted.
  EXPECT_EQ(defence.screen("10.0.0.1", false).refusal, Refusal::None);
  // The count falls from 2 to 1, and the next call brings it back to 2.
  first.place.release();
  Screening again = defence.screen("10.0.0.1");
  EXPECT_EQ(again.refusal, Refusal::None);
  // IPv6 callers of one /64 share a count.
  Screening six1 = defence.screen("2001:db8:0:1::1");
  Screening six2 = defence.screen("2001:db8:0:1::2");
  EXPECT_EQ(defence.screen("2001:db8:0:1::3").refusal, Refusal::OverLimit);
  EXPECT_EQ(defence.screen("2001:db8:0:2::1").refusal, Refusal::None);
}

// Fifty rounds go well past the defaults of 4 calls, 10 wrong passwords and 3 new players. The
// vector keeps every place held meanwhile.
TEST_F(DefenceTest, ZeroTurnsEachLimitOff) {
  DefenceSettings settings;
  settings.perAddress = 0;
  settings.banAfter = 0;
  settings.newPlayersPerHour = 0;
  Defence defence = make(settings);
  std::vector<Screening> held;
  for (int i = 0; i < 50; ++i) {
    held.push_back(defence.screen("10.0.0.1"));
    EXPECT_EQ(held.back().refusal, Refusal::None);
    EXPECT_FALSE(defence.wrongPassword("10.0.0.1"));
    EXPECT_TRUE(defence.mayMakeNewPlayer("10.0.0.1"));
    defence.newPlayerMade("10.0.0.1");
  }
  EXPECT_FALSE(defence.banned("10.0.0.1"));
}

TEST_F(DefenceTest, WrongPasswordsWithinTheWindowBanTheAddressForBanFor) {
  DefenceSettings settings;
  settings.banAfter = 3;
  settings.banWindow = minutes(10);
  settings.banFor = std::chrono::hours(1);
  Defence defence = make(settings);
  EXPECT_FALSE(defence.wrongPassword("192.0.2.1"));
  now += minutes(9);
  EXPECT_FALSE(defence.wrongPassword("192.0.2.1"));
  now += minutes(2);  // the first is out of the window
  // At minute 11 the guess of minute 0 is dropped, so those of minutes 9 and 11 make two.
  EXPECT_FALSE(defence.wrongPassword("192.0.2.1"));
  EXPECT_FALSE(defence.wrongPassword("192.0.2.2"));  // counted for its own address
  EXPECT_FALSE(defence.banned("192.0.2.1"));
  // The third within the window: minutes 9, 11 and 11. The ban ends at 08:00 + 11 minutes + 1 hour
  // = 09:11.
  EXPECT_TRUE(defence.wrongPassword("192.0.2.1"));
  EXPECT_TRUE(defence.banned("192.0.2.1"));
  EXPECT_FALSE(defence.banned("192.0.2.2"));
  Screening refused = defence.screen("192.0.2.1");
  EXPECT_EQ(refused.refusal, Refusal::Banned);
  EXPECT_TRUE(refused.tell.empty());
  EXPECT_EQ(readFile(temp.path() / BANNED_FILE_NAME),
            "192.0.2.1 until=2026-12-24T09:11:00Z # 3 wrong passwords within 10m\n");
  EXPECT_NE(logged.find("banned 192.0.2.1 until 2026-12-24T09:11:00Z: 3 wrong passwords within "
                        "10m\n"),
            std::string::npos)
      << logged;
  // Exactly the end of the ban: at 09:11 it no longer holds.
  now += std::chrono::hours(1);
  EXPECT_FALSE(defence.banned("192.0.2.1"));
}

TEST_F(DefenceTest, AnAllowedAddressIsNeverBannedAutomaticallyButABanByHandHolds) {
  writeFile(temp.path() / ALLOWED_FILE_NAME, "192.0.2.0/24 # the office\n");
  DefenceSettings settings;
  settings.banAfter = 2;
  Defence defence = make(settings);
  // Each second try reaches the limit and empties the count, but the allowed list stops the ban.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(defence.wrongPassword("192.0.2.1"));
  EXPECT_FALSE(defence.banned("192.0.2.1"));
  // nullopt gives the ban no end. The allowed list keeps off the automatic ban only, so this one
  // holds.
  defence.bans().ban(*parseNetwork("192.0.2.1"), std::nullopt, "by hand");
  EXPECT_TRUE(defence.banned("192.0.2.1"));
}

// Each address goes through the same steps with both limits at 1, and passes or fails them by
// `allowed` alone. The five fall in different groups, so no count carries over from one to the
// next.
TEST_F(DefenceTest, AnAllowedAddressIsHeldToNeitherThePerAddressNorTheNewPlayerLimit) {
  writeFile(temp.path() / ALLOWED_FILE_NAME, "192.0.2.0/24 # the office\n2001:db8:7::/48\n");
  DefenceSettings settings;
  settings.perAddress = 1;
  settings.newPlayersPerHour = 1;
  Defence defence = make(settings);
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"192.0.2.7", true}, {"::ffff:192.0.2.8", true}, {"2001:db8:7:1::5", true},
      {"198.51.100.7", false}, {"2001:db8:8::5", false},
  };
  std::vector<Screening> held;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(defence.exempt(c.address), c.allowed);
    held.push_back(defence.screen(c.address));
    ASSERT_EQ(held.back().refusal, Refusal::None);
    // The place in `held` is still taken, so this is a second call at once.
    Screening second = defence.screen(c.address);
    EXPECT_EQ(second.refusal, c.allowed ? Refusal::None : Refusal::OverLimit);
    std::optional<NewPlayerClaim> first = defence.claimNewPlayer(c.address);
    ASSERT_TRUE(first);
    first->keep();
    EXPECT_EQ(defence.claimNewPlayer(c.address).has_value(), c.allowed);
    // newPlayerMade() does not ask the limit: for an address not allowed this makes two in the
    // hour.
    defence.newPlayerMade(c.address);
    EXPECT_EQ(defence.mayMakeNewPlayer(c.address), c.allowed);
    EXPECT_EQ(defence.newPlayerWait(c.address) == std::chrono::seconds(0), c.allowed);
  }
}

TEST_F(DefenceTest, IPv6GuessersAreBannedByTheirSlash64) {
  DefenceSettings settings;
  settings.banAfter = 2;
  Defence defence = make(settings);
  EXPECT_FALSE(defence.wrongPassword("2001:db8:0:1::1"));
  // One guess each from two addresses of the /64 makes 2. The ban then covers ::99 as well, which
  // never guessed.
  EXPECT_TRUE(defence.wrongPassword("2001:db8:0:1::2"));
  EXPECT_TRUE(defence.banned("2001:db8:0:1::99"));
  EXPECT_FALSE(defence.banned("2001:db8:0:2::1"));
}

TEST_F(DefenceTest, NewPlayersPerHourPerAddress) {
  DefenceSettings settings;
  settings.newPlayersPerHour = 2;
  Defence defence = make(settings);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(defence.mayMakeNewPlayer("10.0.0.1"));
    defence.newPlayerMade("10.0.0.1");
  }
  EXPECT_FALSE(defence.mayMakeNewPlayer("10.0.0.1"));
  EXPECT_TRUE(defence.mayMakeNewPlayer("10.0.0.2"));
  now += minutes(61);
  EXPECT_TRUE(defence.mayMakeNewPlayer("10.0.0.1"));
}

TEST_F(DefenceTest, TheWaitForANewPlayerIsUntilEnoughOfTheHoursNewPlayersHaveLeftIt) {
  using std::chrono::seconds;
  DefenceSettings settings;
  settings.newPlayersPerHour = 2;
  Defence defence = make(settings);
  const auto start = now;
  EXPECT_EQ(defence.newPlayerWait("10.0.0.1"), seconds(0));  // room now
  defence.newPlayerMade("10.0.0.1");
  now = start + minutes(10);
  defence.newPlayerMade("10.0.0.1");
  EXPECT_EQ(defence.newPlayerWait("10.0.0.1"), minutes(50));  // the first leaves at 60
  now = start + minutes(59) + seconds(59);
  EXPECT_EQ(defence.newPlayerWait("10.0.0.1"), seconds(1));
  EXPECT_EQ(defence.newPlayerWait("10.0.0.2"), seconds(0));  // another address
  // A time exactly an hour old is out, so only the one of minute 10 is left.
  now = start + minutes(60);
  EXPECT_EQ(defence.newPlayerWait("10.0.0.1"), seconds(0));
  EXPECT_TRUE(defence.mayMakeNewPlayer("10.0.0.1"));
  // Past the limit (names the sysop gave, counted when made): room comes
  // when all but one have left, the one made at 10 and the first made now.
  defence.newPlayerMade("10.0.0.1");
  defence.newPlayerMade("10.0.0.1");
  // The times are 10, 60 and 60 with a limit of 2, so the second of them decides, a full hour
  // away.
  EXPECT_EQ(defence.newPlayerWait("10.0.0.1"), minutes(60));
}

// The count runs 1, 2, refused; 1 when the second is destroyed, 2 with the third, still 2 when the
// first is kept and destroyed, 1 when the third is given back.
TEST_F(DefenceTest, ANewPlayerClaimCountsAtOnceAndIsGivenBackUnlessKept) {
  DefenceSettings settings;
  settings.newPlayersPerHour = 2;
  Defence defence = make(settings);
  std::optional<NewPlayerClaim> first = defence.claimNewPlayer("10.0.0.1");
  std::optional<NewPlayerClaim> second = defence.claimNewPlayer("10.0.0.1");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->held());
  // Two names taken, no record made yet: a third is refused all the same.
  EXPECT_FALSE(defence.claimNewPlayer("10.0.0.1"));
  EXPECT_FALSE(defence.mayMakeNewPlayer("10.0.0.1"));
  second.reset();  // no record made: given back
  std::optional<NewPlayerClaim> third = defence.claimNewPlayer("10.0.0.1");
  ASSERT_TRUE(third);
  first->keep();
  first.reset();  // kept: it still counts
  third->giveBack();
  EXPECT_FALSE(third->held());
  // This claim is a temporary, given back at once, so `last` can still take the second place.
  EXPECT_TRUE(defence.claimNewPlayer("10.0.0.1"));
  std::optional<NewPlayerClaim> last = defence.claimNewPlayer("10.0.0.1");
  ASSERT_TRUE(last);
  EXPECT_FALSE(defence.claimNewPlayer("10.0.0.1"));
  now += minutes(61);
  EXPECT_TRUE(defence.claimNewPlayer("10.0.0.1"));
  // With no limit a claim counts nothing, and outliving the defence is safe.
  settings.newPlayersPerHour = 0;
  std::optional<NewPlayerClaim> free;
  {
    Defence unlimited = make(settings);
    free = unlimited.claimNewPlayer("10.0.0.1");
    ASSERT_TRUE(free);
    EXPECT_FALSE(free->held());
    // The assignment first gives back the claim `last` held. Its time aged out and its key left
    // the map in the check after the 61 minutes, so giveBack() finds nothing to remove.
    last = defence.claimNewPlayer("10.0.0.9");
  }
}

}  // namespace
