/*
 * Runs readDirectoryFile and createDirectoryFile against real entries in a temporary directory.
 * Reading tells an absent file from a refused one, and creating must leave whatever already bears
 * the name untouched.
 */
#include "common/directory_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bbs/testing/test_support.h"

namespace {

TEST(DirectoryFile, ReadsARegularFileWithinItsLimitAndNothingElse) {
  TempDir dir;
  std::string error;
  // An absent file is an answer, not a failure: the optional is set and its missing flag is true.
  std::optional<DirectoryFileRead> missing = readDirectoryFile(dir.path(), "F", 8, error);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->missing);

  writeFile(dir.path() / "F", "12345678");
  std::optional<DirectoryFileRead> whole = readDirectoryFile(dir.path(), "F", 8, error);
  ASSERT_TRUE(whole) << error;
  EXPECT_FALSE(whole->missing);
  EXPECT_EQ(whole->bytes, "12345678");
  // The limit is inclusive: these 8 bytes pass at 8 and are refused at 7, not cut short.
  EXPECT_FALSE(readDirectoryFile(dir.path(), "F", 7, error));

  std::filesystem::create_symlink(dir.path() / "F", dir.path() / "L");
  EXPECT_FALSE(readDirectoryFile(dir.path(), "L", 8, error));
  std::filesystem::create_directory(dir.path() / "D");
  EXPECT_FALSE(readDirectoryFile(dir.path(), "D", 8, error));
}

TEST(DirectoryFile, MakesOnlyAFileThatIsNotThereWithItsMode) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(createDirectoryFile(dir.path(), "K", "key", 0600, error)) << error;
  EXPECT_EQ(readFile(dir.path() / "K"), "key");
  struct stat status {};
  ASSERT_EQ(::stat((dir.path() / "K").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  EXPECT_FALSE(createDirectoryFile(dir.path(), "K", "other", 0600, error));
  EXPECT_EQ(readFile(dir.path() / "K"), "key");
  // The target holds known text, so a create that wrote through the link would show.
  writeFile(dir.path() / "target", "kept");
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / "L");
  EXPECT_FALSE(createDirectoryFile(dir.path(), "L", "other", 0600, error));
  EXPECT_EQ(readFile(dir.path() / "target"), "kept");
}

}  // namespace
