// A new password is stored before its record is made, and never by waiting
// on the event loop: the users file's lock held by another program, a users
// file that cannot be written, a player file that takes no record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "bbs/testing/login_test_bench.h"

namespace {

using std::chrono::milliseconds;

// Holds USERS.TXT.lock as another program (the sysop's tool) would.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& users) {
    fd_ = ::open((users.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

size_t records(LoginBench& bench) {
  return bench.disk.get("QVURN/PLAYER.DAT").value_or("").size() / PLAYER_RECORD_SIZE;
}

// Up to the second password of a new player called Nuevo.
void chooseAPassword(LoginBench& bench) {
  bench.call();
  bench.type("Nuevo");
  bench.type("secreto");
}

TEST(LoginSaving, AHeldLockIsTriedAgainFromTheTimerUntilItIsFree) {
  LoginBench bench;
  HeldLock lock(bench.usersPath());
  chooseAPassword(bench);
  std::string answer = bench.type("secreto");
  EXPECT_NE(answer.find("One moment, please..."), std::string::npos) << answer;
  EXPECT_EQ(records(bench), 0u);   // no record before its password
  EXPECT_EQ(bench.waiting.size(), 1u);
  EXPECT_EQ(bench.waiting[0].first, USERS_LOCK_RETRY);
  bench.type("typed while waiting");  // means nothing, changes nothing
  EXPECT_EQ(bench.runWaiting(), 1u);  // still held: asked again, said once
  EXPECT_EQ(bench.said[0].find("One moment", bench.said[0].find("One moment") + 1),
            std::string::npos);
  lock.release();
  EXPECT_EQ(bench.runWaiting(), 1u);
  EXPECT_NE(bench.said[0].find("Hello, Nuevo!"), std::string::npos) << bench.said[0];
  EXPECT_EQ(records(bench), 1u);
  EXPECT_EQ(bench.usersFile().rfind("Nuevo\tu8:", 0), 0u);
  EXPECT_TRUE(bench.waiting.empty());
}

TEST(LoginSaving, ALockHeldPastThePatienceEndsTheCallWithNothingMade) {
  LoginSettings settings;
  settings.usersLockPatience = milliseconds(30);
  LoginBench bench(settings);
  HeldLock lock(bench.usersPath());
  chooseAPassword(bench);
  bench.type("secreto");
  std::this_thread::sleep_for(milliseconds(40));
  bench.runWaiting();
  EXPECT_NE(bench.said[0].find("Your password cannot be saved just now."), std::string::npos)
      << bench.said[0];
  EXPECT_TRUE(bench.ended[0]);
  EXPECT_TRUE(bench.waiting.empty());
  EXPECT_EQ(records(bench), 0u);
  EXPECT_EQ(bench.usersFile(), "");
  EXPECT_NE(bench.logText.find("held by another program; a password not saved"),
            std::string::npos)
      << bench.logText;
}

TEST(LoginSaving, ACallThatEndsWhileWaitingIsForgotten) {
  LoginBench bench;
  HeldLock lock(bench.usersPath());
  chooseAPassword(bench);
  bench.type("secreto");
  bench.login->hungUp(0, CallEnd::HungUp);
  bench.call();  // the next caller on the channel
  lock.release();
  bench.runWaiting();
  EXPECT_EQ(bench.usersFile(), "");  // the first caller's password is not stored for them
  EXPECT_EQ(records(bench), 0u);
}

// A password that cannot be stored (disk full, the users file unwritable)
// leaves no record behind: one would be the next caller's who types the name.
TEST(LoginSaving, APasswordThatCannotBeStoredLeavesNoRecord) {
  LoginBench bench;
  bench.addPlayer("Rico");
  const std::string before = *bench.disk.get("QVURN/PLAYER.DAT");
  // Where the users file's new copy would be written: a folder, not a file.
  std::filesystem::create_directory(bench.temp.path() /
                                    ("USERS.TXT.new." + std::to_string(::getpid())));
  chooseAPassword(bench);
  std::string answer = bench.type("secreto");
  EXPECT_NE(answer.find("Your password cannot be saved just now."), std::string::npos) << answer;
  EXPECT_EQ(bench.disk.get("QVURN/PLAYER.DAT"), before);
  EXPECT_EQ(bench.usersFile(), "");
}

// The record that cannot be made after its password: the line stays, and
// the next login with that password makes the record.
TEST(LoginSaving, ARecordThatCannotBeMadeIsMadeAtTheNextLogin) {
  LoginBench bench;
  chooseAPassword(bench);
  bench.disk.failOperation(DiskOp::Write);
  std::string answer = bench.type("secreto");
  EXPECT_NE(answer.find("Your player cannot be made just now."), std::string::npos) << answer;
  EXPECT_EQ(records(bench), 0u);
  EXPECT_EQ(bench.usersFile().rfind("Nuevo\tu8:", 0), 0u);

  bench.call(1);
  bench.type("nuevo", 1);
  bench.type("wrong", 1);
  EXPECT_EQ(records(bench), 0u);  // a wrong password makes nothing
  EXPECT_NE(bench.type("secreto", 1).find("Hello, "), std::string::npos) << bench.said[1];
  ASSERT_EQ(records(bench), 1u);
  EXPECT_EQ(bench.disk.get("QVURN/PLAYER.DAT")->substr(0, 6), "\x05Nuevo");  // as first spelt
}

}  // namespace
