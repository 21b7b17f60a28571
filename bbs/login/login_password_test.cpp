// The login's passwords: the form they are hashed in, old hashes, and the
// flags of the users file that refuse a login.
#include <gtest/gtest.h>

#include "bbs/testing/login_test_bench.h"

namespace {

UserEntry entryOf(LoginBench& bench, const std::string& name) {
  std::string error;
  std::optional<UsersFile> users = UsersFile::load(bench.usersPath(), error);
  EXPECT_TRUE(users) << error;
  return users ? users->entryOf(name).value_or(UserEntry{}) : UserEntry{};
}

TEST(LoginPasswords, ANewPasswordIsHashedFromItsUtf8Text) {
  LoginBench bench;
  bench.call();
  bench.type("Nuevo");
  bench.type("ca\xA4\xA2n");  // "cañón" in code page 437
  EXPECT_NE(bench.type("ca\xA4\xA2n").find("Hello, Nuevo!"), std::string::npos) << bench.said[0];
  UserEntry entry = entryOf(bench, "Nuevo");
  ASSERT_EQ(entry.hash.rfind("u8:", 0), 0u) << entry.hash;
  EXPECT_TRUE(checkPassword(entry.hash, "cañón", minimumPasswordCost()).matched);
  EXPECT_FALSE(checkPassword(entry.hash, "ca\xA4\xA2n", minimumPasswordCost()).matched);
}

TEST(LoginPasswords, AnOldHashMatchesEitherFormAndIsStoredAnew) {
  struct Case {
    const char* hashedBytes;  // how the old hash was made
    const char* typed;        // code page 437 bytes at the login
  };
  const Case cases[] = {
      {"ca\xA4\xA2n", "ca\xA4\xA2n"},  // an older login: code page 437 bytes
      {"cañón", "ca\xA4\xA2n"},        // passwd under a UTF-8 terminal
  };
  for (const Case& c : cases) {
    LoginBench bench;
    bench.addPlayer("Rico");
    writeFile(bench.usersPath(),
              "Rico\t" + unmarkedPasswordHash(c.hashedBytes, minimumPasswordCost()).value() +
                  "\tvip\n");
    bench.call();
    bench.type("rico");
    EXPECT_NE(bench.type(c.typed).find("Hello, Rico!"), std::string::npos) << bench.said[0];
    bench.settle();  // stored off the loop, after the login went on
    UserEntry entry = entryOf(bench, "Rico");
    EXPECT_NE(bench.logText.find("password of Rico stored anew as UTF-8"), std::string::npos)
        << bench.logText;
    ASSERT_EQ(entry.hash.rfind("u8:", 0), 0u) << entry.hash;
    EXPECT_TRUE(passwordMatches(entry.hash, "cañón"));
    EXPECT_EQ(entry.flags, std::vector<std::string>{"vip"});
  }
}

// SSH's password, given before any login, takes the login's one path: the
// same check, and an old hash stored anew in the same way.
TEST(LoginPasswords, APasswordAtTheDoorIsCheckedAndStoredAnewAsAtTheLogin) {
  struct Case {
    const char* password;  // UTF-8, as SSH gives it
    bool matches;
  };
  for (const Case& c : {Case{"cañón", true}, Case{"canon", false}}) {
    LoginBench bench;
    bench.addPlayer("Rico");
    const std::string oldHash = unmarkedPasswordHash("ca\xA4\xA2n", minimumPasswordCost()).value();
    writeFile(bench.usersPath(), "Rico\t" + oldHash + "\n");
    std::optional<bool> matched;
    bench.login->checkPasswordAtDoor("Rico", c.password, CallerAddress{"192.0.2.7", 0},
                                     [&matched](bool answer) { matched = answer; });
    bench.io.restart();
    auto guard = asio::make_work_guard(bench.io);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!matched && std::chrono::steady_clock::now() < deadline) {
      bench.io.run_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(matched.has_value()) << c.password;
    EXPECT_EQ(*matched, c.matches) << c.password;
    bench.settle();  // the new form is stored off the loop, after the answer
    UserEntry entry = entryOf(bench, "Rico");
    if (c.matches) {
      ASSERT_EQ(entry.hash.rfind("u8:", 0), 0u) << entry.hash;
      EXPECT_TRUE(passwordMatches(entry.hash, "cañón"));
      EXPECT_NE(bench.logText.find("password of Rico stored anew as UTF-8"), std::string::npos)
          << bench.logText;
    } else {
      EXPECT_EQ(entry.hash, oldHash);
      EXPECT_EQ(bench.logText.find("stored anew"), std::string::npos) << bench.logText;
    }
  }
}

TEST(LoginPasswords, FlaggedNamesAreRefusedBeforeAnyPassword) {
  struct Case {
    const char* line;
    const char* told;
    const char* logged;
  };
  const Case cases[] = {
      {"Rico\t\tawaiting-password", "The sysop must set a password for Rico first.",
       "Rico refused: awaiting a password from the sysop"},
      {"Rico\t$x\tlocked", "Rico is locked by the sysop.", "Rico refused: locked by the sysop"},
  };
  for (const Case& c : cases) {
    LoginBench bench;
    bench.addPlayer("Rico");
    writeFile(bench.usersPath(), std::string(c.line) + "\n");
    bench.call();
    std::string answer = bench.type("RICO");
    EXPECT_NE(answer.find(c.told), std::string::npos) << answer;
    EXPECT_NE(answer.find("Your name: "), std::string::npos) << answer;
    EXPECT_EQ(answer.find("assword: "), std::string::npos) << answer;
    EXPECT_NE(bench.logText.find(c.logged), std::string::npos) << bench.logText;
    EXPECT_EQ(bench.usersFile(), std::string(c.line) + "\n");  // nothing claimed
  }
}

// The game's file changes between the name and the password: the player
// is found again, not sent in under the number seen before.
TEST(LoginPasswords, ARecordThatMovedMeanwhileIsFoundAgain) {
  LoginBench bench;
  bench.addPlayer("Ana");
  bench.addPlayer("Rico");
  writeFile(bench.usersPath(),
            "Rico\t" + hashPassword("secreto", minimumPasswordCost()).value() + "\n");
  bench.call();
  bench.type("Rico");  // record 1 now
  bench.disk.put("QVURN/PLAYER.DAT", "");
  bench.addPlayer("Rico");  // the game started anew: record 0
  bench.type("secreto");
  EXPECT_NE(bench.logText.find("Rico logged in (record 0)"), std::string::npos) << bench.logText;
}

}  // namespace
