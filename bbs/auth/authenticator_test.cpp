/*
 * Runs the authenticator against a real one-thread pool, a real Defence in a temporary directory
 * and real hashes at the minimum cost. The tests turn the event loop by hand: ask() starts a
 * check, runUntil() runs the loop, and each answer is noted with its label, verdict and time.
 * Lines from the defence and the authenticator end up in one log string. The number given to
 * runUntil() is the total since the test began, not the number of new answers.
 */
#include "bbs/auth/authenticator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bbs/testing/test_support.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Must stay well above the time of a few minimum-cost hashes, because one test expects an unpaused
// answer to arrive within it.
constexpr milliseconds kPause{300};

class AuthenticatorTest : public ::testing::Test {
 protected:
  AuthenticatorTest()
      : defence(temp.path(), settings(),
                BanList::Hooks{[this](BanList::Job job) { pool.file(std::move(job)); },
                               [this](BanList::Job job) { asio::post(io, std::move(job)); },
                               [this](std::string_view line) { note(line); }}),
        auth(io, pool, defence, AuthenticatorSettings{kPause, minimumPasswordCost()},
             [this](std::string_view line) { note(line); }) {}

  // The third wrong password from an address bans it, so a test with three or more wrong ones has
  // to reckon with the ban.
  static DefenceSettings settings() {
    DefenceSettings given;
    given.banAfter = 3;
    return given;
  }
  void note(std::string_view line) { log += std::string(line) + "\n"; }

  struct Answered {
    std::string what;  // which try
    PasswordVerdict verdict;
    Clock::time_point when;
  };
  // Asks, and notes the answer under `what`.
  Authenticator::Ticket ask(const std::string& what, const std::string& name,
                            const std::string& password, const std::string& address) {
    return auth.checkPassword(name, hash, password, CallerAddress{address, 4000},
                              [this, what](PasswordAnswer answer) {
                                answers.push_back({what, answer.verdict, Clock::now()});
                              });
  }
  // Runs the loop until `count` answers have come (or a generous bound).
  void runUntil(size_t count) {
    io.restart();  // a loop that ran out of work before stays stopped until then
    // The loop doesn't know of jobs on the pool's threads. Without the guard it would run out of
    // work and stop before a job posts its result.
    auto guard = asio::make_work_guard(io);
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (answers.size() < count && Clock::now() < deadline) io.run_for(milliseconds(5));
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_GE(answers.size(), count) << log;
  }
  // Counts the phrase wherever it occurs, not lines, so a name containing it would count as well.
  size_t failedLines() const {
    size_t count = 0;
    for (size_t at = log.find("failed password from"); at != std::string::npos;
         at = log.find("failed password from", at + 1)) {
      ++count;
    }
    return count;
  }

  // The order matters: members are destroyed from the last to the first, so the authenticator and
  // the defence go before the pool, and the pool joins its threads before the loop they post to is
  // gone.
  TempDir temp;
  asio::io_context io;
  WorkerPool pool{1};
  Defence defence;
  Authenticator auth;
  std::string hash = hashPassword("right", minimumPasswordCost()).value();
  std::string log;
  std::vector<Answered> answers;
};

TEST_F(AuthenticatorTest, AnswersComeOnTheLoopNeverWithinTheCall) {
  // Two names make two gates, so the wrong password of one can't delay the other.
  ask("right", "Rico", "right", "192.0.2.1");
  ask("wrong", "Ana", "nope", "192.0.2.1");
  // Nothing has run the loop yet, so an answer here could only have come from within ask().
  EXPECT_TRUE(answers.empty());
  runUntil(2);
  ASSERT_EQ(answers.size(), 2u);
  for (const Answered& answer : answers) {
    EXPECT_EQ(answer.verdict, answer.what == "right" ? PasswordVerdict::Matched
                                                     : PasswordVerdict::Wrong);
  }
  EXPECT_NE(log.find("failed password from 192.0.2.1 port 4000 for Ana\n"), std::string::npos)
      << log;
  EXPECT_EQ(failedLines(), 1u);
}

TEST_F(AuthenticatorTest, ThePauseIsPerNameAndAddressAndATryDuringItIsHeldNotRefused) {
  ask("guess", "Rico", "nope", "192.0.2.66");
  runUntil(1);
  Clock::time_point wrongAt = answers[0].when;
  ask("guess again", "Rico", "right", "192.0.2.66");  // held: same name, same address
  ask("player", "rico", "right", "192.0.2.1");        // elsewhere: not held
  ask("other name", "Ana", "right", "192.0.2.66");    // another name: not held
  runUntil(4);
  ASSERT_EQ(answers.size(), 4u);
  // It was asked first of the three but comes last, because only its gate was paused.
  EXPECT_EQ(answers[3].what, "guess again");
  for (const Answered& answer : answers) {
    if (answer.what == "guess") continue;
    EXPECT_EQ(answer.verdict, PasswordVerdict::Matched) << answer.what;
  }
  // The answer's time is noted a little after the pause began, so the gap may measure slightly
  // under 300 ms; 280 is accepted.
  EXPECT_GE(answers[3].when - wrongAt, kPause - milliseconds(20));
  EXPECT_LT(answers[1].when - wrongAt, kPause);
}

TEST_F(AuthenticatorTest, APauseLeavesNothingBehindOnceItIsOver) {
  // Each name has its own gate, so all five checks reach the pool before the loop has run. The ban
  // from the third wrong one therefore comes too late to stop the last two.
  for (int i = 0; i < 5; ++i) ask("guess", "Name " + std::to_string(i), "nope", "192.0.2.66");
  runUntil(5);
  // The gates outlive their answers, each until its pause ends.
  EXPECT_EQ(auth.gatesOpen(), 5u);
  io.restart();
  auto guard = asio::make_work_guard(io);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (auth.gatesOpen() > 0 && Clock::now() < deadline) io.run_for(milliseconds(20));
  EXPECT_EQ(auth.gatesOpen(), 0u);
}

TEST_F(AuthenticatorTest, HeldTriesOfOneNameAndAddressAreCheckedOneAtATimeEachAfterItsPause) {
  auto start = Clock::now();
  // The first starts at once and the others are held. The second waits one pause and the third
  // another, so the last answer comes after at least 600 ms, less 20 for tolerance.
  for (int i = 0; i < 3; ++i) ask("guess", "Rico", "nope", "192.0.2.66");
  runUntil(3);
  // Each wrong one pauses the next: two pauses at least.
  EXPECT_GE(answers[2].when - start, 2 * kPause - milliseconds(20));
}

TEST_F(AuthenticatorTest, AfterEnoughWrongPasswordsTheAddressIsBannedAndComputesNoHash) {
  // Three names, so that no pause comes between the guesses that lead to the ban.
  for (const char* name : {"Rico", "Ana", "Tony"}) ask("guess", name, "nope", "192.0.2.66");
  runUntil(3);
  EXPECT_TRUE(defence.banned("192.0.2.66"));
  // The right password: a hash would match, a ban answers without one.
  ask("after", "Luz", "right", "192.0.2.66");
  // Luz has a gate of her own without a pause, so the verdict comes from the ban alone.
  runUntil(4);
  EXPECT_EQ(answers[3].verdict, PasswordVerdict::Banned);
  EXPECT_EQ(failedLines(), 3u);
  EXPECT_NE(log.find("banned 192.0.2.66 until "), std::string::npos) << log;
}

TEST_F(AuthenticatorTest, ACancelledTryIsNeverAnsweredAndAHeldOneNeverHashed) {
  ask("guess", "Rico", "nope", "192.0.2.66");
  runUntil(1);
  Authenticator::Ticket held = ask("held", "Rico", "nope", "192.0.2.66");
  auth.cancel(held);
  // Queued behind the cancelled ticket, which pump() must skip to reach this one.
  ask("later", "Rico", "right", "192.0.2.66");
  runUntil(2);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].what, "later");
  EXPECT_EQ(answers[1].verdict, PasswordVerdict::Matched);
  EXPECT_EQ(failedLines(), 1u);  // the cancelled wrong one was never checked
}

TEST_F(AuthenticatorTest, NewPasswordsAreHashedOffTheLoop) {
  std::optional<std::string> made;
  bool came = false;
  auth.hashNewPassword("nuevo", [&](std::optional<std::string> hash) {
    made = hash;
    came = true;
  });
  // The callback can run only from the loop, which hasn't been turned since the call.
  EXPECT_FALSE(came);
  auto guard = asio::make_work_guard(io);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!came && Clock::now() < deadline) io.run_for(milliseconds(5));
  ASSERT_TRUE(made);
  EXPECT_TRUE(passwordMatches(*made, "nuevo"));
  EXPECT_FALSE(passwordMatches(*made, "nueva"));
}

TEST_F(AuthenticatorTest, ANameInTheFailedLineCannotForgeAnotherLine) {
  // The line break in the name must reach the log as the four characters \x0A.
  ask("forger", "x\nfailed password from 10.0.0.1", "nope", "192.0.2.1");
  runUntil(1);
  EXPECT_NE(log.find("failed password from 192.0.2.1 port 4000 for x\\x0Afailed password from "
                     "10.0.0.1\n"),
            std::string::npos)
      << log;
  // One line: the name's own text, escaped, cannot start another.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

}  // namespace
