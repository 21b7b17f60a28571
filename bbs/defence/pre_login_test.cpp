#include "bbs/defence/pre_login.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A budget whose callers note their own closing by name.
struct Budget {
  explicit Budget(PreLoginSettings settings) : budget(settings) {}
  PreLoginPlace& open(const std::string& name, const std::string& address,
                      PreLoginStanding standing = PreLoginStanding::Ordinary) {
    places.push_back(std::make_unique<PreLoginPlace>(
        budget.take({address, standing, [this, name] { closed.push_back(name); }, nullptr})));
    return *places.back();
  }
  PreLoginBudget budget;
  std::vector<std::unique_ptr<PreLoginPlace>> places;
  std::vector<std::string> closed;
};

TEST(PreLoginBudgetTest, ANewcomerClosesTheOldestOfTheNetworkHoldingTheMostPlaces) {
  Budget b({4, 64});
  b.open("lone", "198.51.100.1");
  b.open("bot1", "203.0.113.1");
  b.open("bot2", "203.0.113.2");  // the same /24, another address
  b.open("bot3", "203.0.113.2");
  EXPECT_TRUE(b.closed.empty());
  EXPECT_TRUE(b.open("real", "192.0.2.50").held());
  // The /24 holding three goes first, and within it the address holding two.
  EXPECT_EQ(b.closed, std::vector<std::string>{"bot2"});
  EXPECT_EQ(b.budget.held(), 4u);
  b.open("real2", "192.0.2.51");
  // Now each address of the /24 holds one: its oldest.
  EXPECT_EQ(b.closed, (std::vector<std::string>{"bot2", "bot1"}));
}

TEST(PreLoginBudgetTest, NoProgressGoesFirstAndAPasswordCheckIsNeverCut) {
  Budget b({3, 64});
  b.open("typing", "203.0.113.1").progressed();
  b.open("checking", "203.0.113.2").waitingOnPassword(true);
  b.open("mute", "198.51.100.1");
  b.open("new1", "192.0.2.1");
  EXPECT_EQ(b.closed, std::vector<std::string>{"mute"});  // though its network is the smaller
  b.open("new2", "192.0.2.2");
  EXPECT_EQ(b.closed.back(), "new1");                     // no progress yet either
  b.places[4]->progressed();                               // new2
  b.open("new3", "192.0.2.3");
  // All have shown progress: the oldest of the largest network.
  EXPECT_EQ(b.closed.back(), "typing");
  // Asked at the time: a check that began since counts too.
  bool checking = false;
  Budget asked({1, 64});
  asked.places.push_back(std::make_unique<PreLoginPlace>(asked.budget.take(
      {"203.0.113.9", PreLoginStanding::Ordinary, [&asked] { asked.closed.push_back("asked"); },
       [&checking] { return checking; }})));
  checking = true;
  EXPECT_FALSE(asked.open("late", "192.0.2.1").held());
  checking = false;
  EXPECT_TRUE(asked.open("later", "192.0.2.1").held());
  EXPECT_EQ(asked.closed, std::vector<std::string>{"asked"});
  // Only password checks left and the newcomer itself: no place is made.
  Budget full({1, 64});
  full.open("checking", "203.0.113.2").waitingOnPassword(true);
  EXPECT_FALSE(full.open("late", "192.0.2.1").held());
  EXPECT_TRUE(full.closed.empty());
}

TEST(PreLoginBudgetTest, AllowedAddressesFrontsAndTheProxyGoLastAndEachShareIsItsOwn) {
  Budget b({3, 2});
  b.open("allowed", "10.0.0.1", PreLoginStanding::Allowed);
  b.open("front1", "10.0.1.1", PreLoginStanding::Front);
  b.open("front2", "10.0.1.1", PreLoginStanding::Front);
  // The front's share is full: its third closes its own oldest, not another's.
  b.open("front3", "10.0.1.1", PreLoginStanding::Front);
  EXPECT_EQ(b.closed, std::vector<std::string>{"front1"});
  // An ordinary newcomer: only protected callers hold places; the largest
  // network's oldest goes (the front's), the allowed address stays.
  b.open("caller", "192.0.2.1");
  EXPECT_EQ(b.closed.back(), "front2");
  b.open("caller2", "192.0.2.2");
  EXPECT_EQ(b.closed.back(), "caller");  // an ordinary one before the protected
}

TEST(PreLoginBudgetTest, IPv6IsRankedByItsSlash48AndCountedByItsSlash64) {
  EXPECT_EQ(rankingNetwork("2001:db8:1:2:3::9"), "2001:db8:1::/48");
  EXPECT_EQ(rankingNetwork("192.0.2.77"), "192.0.2.0/24");
  EXPECT_EQ(rankingNetwork("::ffff:192.0.2.77"), "192.0.2.0/24");
  Budget b({5, 64});
  b.open("pair1", "2001:db8:2::1");
  b.open("pair2", "2001:db8:2::2");  // one /64: one address holding two
  b.open("wide1", "2001:db8:1:1::1");
  b.open("wide2", "2001:db8:1:2::1");
  b.open("wide3", "2001:db8:1:3::1");
  b.open("real", "192.0.2.1");
  EXPECT_EQ(b.closed, std::vector<std::string>{"wide1"});
}

TEST(PreLoginBudgetTest, WhenTheChannelsAreFullOnlyASeatedOneIsClosed) {
  Budget b({0, 64});
  b.open("handshake", "203.0.113.1");
  b.open("seated", "198.51.100.1").seated();
  b.open("typing", "198.51.100.2").seated();
  b.places[2]->progressed();
  EXPECT_TRUE(b.budget.closeOneSeated());
  EXPECT_EQ(b.closed, std::vector<std::string>{"seated"});
  EXPECT_TRUE(b.budget.closeOneSeated());
  EXPECT_FALSE(b.budget.closeOneSeated());
  EXPECT_EQ(b.closed, (std::vector<std::string>{"seated", "typing"}));
}

TEST(PreLoginBudgetTest, APlaceIsFreedOnceAndMayOutliveItsBudget) {
  PreLoginPlace outliving;
  {
    PreLoginBudget budget({1, 64});
    PreLoginPlace place = budget.take({"192.0.2.1", PreLoginStanding::Ordinary, nullptr, nullptr});
    EXPECT_EQ(budget.held(), 1u);
    place.release();
    place.release();
    EXPECT_EQ(budget.held(), 0u);
    outliving = budget.take({"192.0.2.1", PreLoginStanding::Ordinary, nullptr, nullptr});
    EXPECT_TRUE(outliving.held());
  }
  outliving.progressed();
  outliving.release();
  EXPECT_FALSE(outliving.held());
}

}  // namespace
