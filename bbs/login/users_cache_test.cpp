// The users file kept between logins is the file as it is on the disk:
// read again after each kind of change that passwd, users or an editor
// makes.
#include "bbs/login/users_cache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

class UsersCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(::testing::TempDir()) / ("users_cache_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = dir / USERS_FILE_NAME;
    cache = UsersCache(path);
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& bytes) { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  // The hash the cache gives for the name, "-" for none, "!" when unreadable.
  std::string hashNow(const std::string& name) {
    std::string error;
    const UsersFile* users = cache.current(error);
    if (users == nullptr) return "!";
    return users->hashOf(name).value_or("-");
  }
  fs::path dir, path;
  UsersCache cache{fs::path()};  // on `path`, from SetUp
};

TEST_F(UsersCacheTest, EachChangeOfTheFileIsReadAndAnUnchangedFileIsTheSame) {
  EXPECT_EQ(hashNow("Ana"), "-") << "no file: nobody has a password";
  write("Ana\t$hash1\n");
  EXPECT_EQ(hashNow("ana"), "$hash1");
  std::string error;
  const UsersFile* first = cache.current(error);
  EXPECT_EQ(cache.current(error), first);

  write("Ana\t$hash2\nBea\t$hash3\n");  // longer
  EXPECT_EQ(hashNow("Ana"), "$hash2");
  EXPECT_EQ(hashNow("bea"), "$hash3");

  // The same size, its time of change set back: the change time still tells.
  fs::file_time_type before = fs::last_write_time(path);
  write("Ana\t$hash4\nBea\t$hash5\n");
  fs::last_write_time(path, before);
  EXPECT_EQ(hashNow("Ana"), "$hash4");

  // A new file renamed over it, as passwd saves.
  std::ofstream(dir / "new.txt", std::ios::binary) << "Cid\t$hash6\n";
  fs::rename(dir / "new.txt", path);
  EXPECT_EQ(hashNow("Cid"), "$hash6");
  EXPECT_EQ(hashNow("Ana"), "-");

  fs::remove(path);
  EXPECT_EQ(hashNow("Cid"), "-");
  fs::create_symlink(dir / "elsewhere", path);
  std::ofstream(dir / "elsewhere") << "Cid\t$hash7\n";
  EXPECT_EQ(hashNow("Cid"), "!") << "a symlink is not read";
}

}  // namespace
