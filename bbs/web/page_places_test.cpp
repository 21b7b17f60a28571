#include "bbs/web/page_places.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// HTTP connections, named, sharing places of a real budget; each notes its
// own close.
struct Page {
  explicit Page(int places, size_t perPlace = 3) : budget({places, 64}), shares(perPlace) {}

  PageShare& open(const std::string& name, const std::string& address, bool shared = true) {
    held.push_back(std::make_unique<PageShare>(shares.join(
        address, shared, [this, name] { closed.push_back(name); },
        [this, address](std::function<void()> close) {
          return budget.take({address, PreLoginStanding::Ordinary, std::move(close), nullptr});
        })));
    return *held.back();
  }

  PreLoginBudget budget;
  PagePlaces shares;
  std::vector<std::unique_ptr<PageShare>> held;
  std::vector<std::string> closed;
};

TEST(PagePlacesTest, OneAddressesConnectionsShareAPlaceUpToTheCountThenTakeAnother) {
  Page page(8);
  for (const char* name : {"page", "script", "style"}) EXPECT_TRUE(page.open(name, "192.0.2.1").held());
  EXPECT_EQ(page.budget.held(), 1u);
  page.open("ws", "192.0.2.1");  // a fourth: a place of its own, which the next share
  page.open("font", "192.0.2.1");
  EXPECT_EQ(page.budget.held(), 2u);
  page.open("other", "198.51.100.1");
  EXPECT_EQ(page.budget.held(), 3u);
  // The trusted proxy's share nothing.
  page.open("proxied1", "203.0.113.9", false);
  page.open("proxied2", "203.0.113.9", false);
  EXPECT_EQ(page.budget.held(), 5u);
  EXPECT_TRUE(page.closed.empty());
}

TEST(PagePlacesTest, ThePlaceIsGivenBackWithTheLastConnectionSharingIt) {
  Page page(8);
  page.open("page", "192.0.2.1");
  page.open("script", "192.0.2.1");
  page.held[0]->release();
  EXPECT_EQ(page.budget.held(), 1u);
  page.held[1].reset();  // destroyed
  EXPECT_EQ(page.budget.held(), 0u);
  // A later connection of the address takes a place anew.
  page.open("again", "192.0.2.1");
  EXPECT_EQ(page.budget.held(), 1u);
  // Moved, it is still one share.
  PageShare moved = std::move(*page.held.back());
  EXPECT_FALSE(page.held.back()->held());
  EXPECT_TRUE(moved.held());
  moved.release();
  EXPECT_EQ(page.budget.held(), 0u);
}

TEST(PagePlacesTest, APlaceClosedToMakeRoomEndsEveryConnectionSharingItAndTakesNoMore) {
  Page page(2);
  page.open("bot1", "203.0.113.1");
  page.open("bot2", "203.0.113.1");
  page.open("lone", "198.51.100.1");
  EXPECT_EQ(page.budget.held(), 2u);
  // The newcomer's place is made by closing the older, larger one: both of it.
  EXPECT_TRUE(page.open("real", "192.0.2.1").held());
  EXPECT_EQ(page.closed, (std::vector<std::string>{"bot1", "bot2"}));
  EXPECT_EQ(page.budget.held(), 2u);
  // The closed ones leave as their connections end; that frees nothing more.
  page.held[0].reset();
  page.held[1].reset();
  EXPECT_EQ(page.budget.held(), 2u);
  // The address's next connection takes a new place: the closed one takes no more.
  page.open("bot3", "203.0.113.1");
  EXPECT_EQ(page.closed, (std::vector<std::string>{"bot1", "bot2", "lone"}));
}

TEST(PagePlacesTest, NoPlaceToBeMadeIsAnEmptyShare) {
  PreLoginBudget budget({1, 64});
  PreLoginPlace checking =
      budget.take({"198.51.100.1", PreLoginStanding::Ordinary, [] {}, [] { return true; }});
  PagePlaces shares;
  bool closed = false;
  PageShare share = shares.join("192.0.2.1", true, [&closed] { closed = true; },
                                [&budget](std::function<void()> close) {
                                  return budget.take({"192.0.2.1", PreLoginStanding::Ordinary,
                                                      std::move(close), nullptr});
                                });
  EXPECT_FALSE(share.held());
  EXPECT_FALSE(closed);
  EXPECT_EQ(budget.held(), 1u);
}

}  // namespace
