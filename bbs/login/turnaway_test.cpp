/*
 * Checks the matching of names on texts held in strings, and the finding and reading of the file
 * on a FakeDisk.
 */
#include "bbs/login/turnaway.h"

#include <gtest/gtest.h>

namespace {

TEST(TurnAway, MatchesListedNamesOnly) {
  // The line ends are mixed and the last line has none, so Ana shows that an unended line counts
  // too.
  const std::string file =
      "# callers Ramon will not serve\r\n"
      "  Tony Montana  \r\n"
      "\n"
      "luz dorada\n"
      "#El Pobre\n"
      "Ana";
  struct Case {
    const char* name;
    bool listed;
  };
  // The comment line is asked for word for word and still gives false, because comments are
  // skipped before names are compared.
  const Case cases[] = {
      {"Tony Montana", true},   {"TONY MONTANA", true},   {"`@Luz `$Dorada", true},
      {"Luz Dorada", true},     {"Ana", true},            {"El Pobre", false},
      {"Tony", false},          {"Rico Suave", false},    {"# callers Ramon will not serve", false},
      {"tony\xFF montana", true}, {"Tony\tMontana", true},  {"TonyMontana", false},
  };
  for (const Case& c : cases) EXPECT_EQ(turnAwayListHas(file, c.name), c.listed) << c.name;
}

TEST(TurnAway, ANameListedAsTheGameStoresItTurnsAwayThePlainName) {
  const std::string file = "`@Luz `$Dorada\n";
  EXPECT_TRUE(turnAwayListHas(file, "Luz Dorada"));  // what the login asks about
  EXPECT_TRUE(turnAwayListHas(file, "LUZ DORADA"));
  EXPECT_TRUE(turnAwayListHas(file, "`@Luz `$Dorada"));
  EXPECT_FALSE(turnAwayListHas(file, "Luz"));
}

TEST(TurnAway, ReadsTheFileInAnyCaseAndAMissingFileTurnsNobodyAway) {
  FakeDisk disk;
  // Nothing is on the disk yet, so this is the missing file: false, not nullopt.
  EXPECT_EQ(isTurnedAway(disk, "Ana"), std::optional<bool>(false));
  disk.put("turnaway.txt", "Ana\n");
  EXPECT_EQ(isTurnedAway(disk, "ana"), std::optional<bool>(true));
  EXPECT_EQ(isTurnedAway(disk, "Rico Suave"), std::optional<bool>(false));
  // Only the open fails from here on, which must not pass for a missing file.
  disk.failOperation(DiskOp::Open);
  EXPECT_EQ(isTurnedAway(disk, "Ana"), std::nullopt);  // there, but unreadable
}

}  // namespace
