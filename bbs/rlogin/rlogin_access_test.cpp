/*
 * Checks the RLOGIN.TXT rules without a running server. Text goes straight to parseRloginAccess,
 * and findFront is then asked which of the parsed lines holds for an address. The last test goes
 * through loadRloginAccess instead, on a temporary directory whose RLOGIN.TXT is replaced step by
 * step, each kind of file removed before the next is made.
 */
#include "bbs/rlogin/rlogin_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "bbs/testing/test_support.h"

namespace {

TEST(RloginAccess, ReadsEachFieldAndItsDefaults) {
  RloginAccess access = parseRloginAccess(
      "# front BBSes\n"
      "10.0.0.7\n"
      "192.168.1.0/24 player=client new-players=yes local-passwords=yes  # the club\r\n"
      "  2001:db8::/32\tplayer=server new-players=no local-passwords=no\n");
  EXPECT_TRUE(access.problems.empty());
  ASSERT_EQ(access.fronts.size(), 3u);
  const RloginFront& plain = access.fronts[0];
  // With no /BITS the whole address must match: 4 bytes, so 32 bits.
  EXPECT_EQ(plain.bits, 32);
  EXPECT_FALSE(plain.playerIsClientUser);
  EXPECT_FALSE(plain.newPlayers);
  EXPECT_FALSE(plain.localPasswords);
  const RloginFront& club = access.fronts[1];
  EXPECT_EQ(club.bits, 24);
  EXPECT_TRUE(club.playerIsClientUser);
  EXPECT_TRUE(club.newPlayers);
  EXPECT_TRUE(club.localPasswords);
  // Also 32, but here it was written as /32 and covers only the first 4 of the 16 bytes.
  EXPECT_EQ(access.fronts[2].bits, 32);
  EXPECT_EQ(access.fronts[2].bytes.size(), 16u);
}

TEST(RloginAccess, ALineThatCannotBeReadGrantsNothingAndIsReported) {
  const char* bad[] = {"10.0.0.300", "10.0.0.1/33", "10.0.0.1/", "10.0.0.1/2x",
                       "::1/129", "example.org", "10.0.0.1 player=both",
                       "10.0.0.1 new-players", "10.0.0.1 newplayers=yes"};
  for (const char* line : bad) {
    RloginAccess access = parseRloginAccess(std::string(line) + "\n10.9.9.9\n");
    EXPECT_EQ(access.problems.size(), 1u) << line;
    ASSERT_EQ(access.fronts.size(), 1u) << line;
    EXPECT_EQ(findFront(access, "10.0.0.1"), nullptr) << line;
    EXPECT_EQ(access.problems[0].line, 1) << access.problems[0].why;
  }
}

TEST(RloginAccess, MatchesByTheLeadingBitsAndTheFirstLineWins) {
  RloginAccess access = parseRloginAccess(
      "10.1.2.3 new-players=yes\n10.1.0.0/17\n10.1.0.0/16 player=client\n0.0.0.0/0 "
      "local-passwords=yes\n::1\n");
  struct Case {
    const char* address;
    int line;  // the front's index, -1 for none
  };
  const Case cases[] = {{"10.1.2.3", 0}, {"10.1.2.4", 1},   {"10.1.127.255", 1},
                        {"10.1.128.0", 2}, {"10.2.0.0", 3}, {"::1", 4},
                        {"::2", -1},      {"::ffff:10.1.2.3", 0}, {"not an address", -1}};
  for (const Case& c : cases) {
    const RloginFront* front = findFront(access, c.address);
    int found = front == nullptr ? -1 : static_cast<int>(front - access.fronts.data());
    EXPECT_EQ(found, c.line) << c.address;
  }
}

TEST(RloginAccess, LoadsOnlyARegularFileAndAMissingOneListsNobody) {
  TempDir dir;
  std::string error;
  std::optional<RloginAccess> none = loadRloginAccess(dir.path(), error);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->fronts.empty());

  // The link's target is a good list, so only the link itself can be the reason for the refusal.
  writeFile(dir.path() / "elsewhere", "127.0.0.1\n");
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / RLOGIN_ACCESS_FILE_NAME);
  EXPECT_FALSE(loadRloginAccess(dir.path(), error));
  std::filesystem::remove(dir.path() / RLOGIN_ACCESS_FILE_NAME);

  ASSERT_EQ(::mkfifo((dir.path() / RLOGIN_ACCESS_FILE_NAME).c_str(), 0600), 0);
  EXPECT_FALSE(loadRloginAccess(dir.path(), error));  // and does not wait for a writer
  std::filesystem::remove(dir.path() / RLOGIN_ACCESS_FILE_NAME);

  // One byte over the limit, and all of it a comment: only the size can refuse it.
  writeFile(dir.path() / RLOGIN_ACCESS_FILE_NAME, std::string(RLOGIN_ACCESS_FILE_LIMIT + 1, '#'));
  EXPECT_FALSE(loadRloginAccess(dir.path(), error));

  writeFile(dir.path() / RLOGIN_ACCESS_FILE_NAME, "127.0.0.1\n");
  std::optional<RloginAccess> one = loadRloginAccess(dir.path(), error);
  ASSERT_TRUE(one) << error;
  EXPECT_NE(findFront(*one, "127.0.0.1"), nullptr);
}

}  // namespace
