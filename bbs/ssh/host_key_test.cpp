/*
 * Checks loadOrMakeHostKey against real files in temporary directories: a first call makes the
 * key, a second reads the same one back, and a path holding anything else is refused.
 */
#include "bbs/ssh/host_key.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bbs/testing/test_support.h"

namespace {

TEST(HostKey, MadeOwnerOnlyWhenMissingThenReadBackTheSame) {
  TempDir dir;
  std::string error;
  mode_t old = ::umask(0);  // a careless umask must not widen the key's mode
  std::optional<HostKey> made = loadOrMakeHostKey(dir.path(), error);
  ::umask(old);
  ASSERT_TRUE(made) << error;
  EXPECT_TRUE(made->made);
  EXPECT_EQ(made->fingerprint.rfind("SHA256:", 0), 0u) << made->fingerprint;
  struct stat status {};
  // The mask drops the file type bits and keeps the permissions.
  ASSERT_EQ(::stat((dir.path() / SSH_HOST_KEY_FILE_NAME).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(readFile(dir.path() / SSH_HOST_KEY_FILE_NAME).find("BEGIN OPENSSH PRIVATE KEY"),
            std::string::npos);

  // The file now exists, so this call takes the import branch; equal fingerprints show that the
  // stored text is the key first handed out.
  std::optional<HostKey> again = loadOrMakeHostKey(dir.path(), error);
  ASSERT_TRUE(again) << error;
  EXPECT_FALSE(again->made);
  EXPECT_EQ(again->fingerprint, made->fingerprint);
}

TEST(HostKey, RefusesWhatIsNoKeyOfOursAndLeavesItAsItIs) {
  TempDir dir;
  std::filesystem::path path = dir.path() / SSH_HOST_KEY_FILE_NAME;
  std::string error;
  writeFile(path, "not a key\n");
  EXPECT_FALSE(loadOrMakeHostKey(dir.path(), error));
  EXPECT_EQ(readFile(path), "not a key\n");
  std::filesystem::remove(path);

  TempDir other;
  ASSERT_TRUE(loadOrMakeHostKey(other.path(), error)) << error;
  // The link leads to a good key, so the refusal can only come from its being a link.
  std::filesystem::create_symlink(other.path() / SSH_HOST_KEY_FILE_NAME, path);
  EXPECT_FALSE(loadOrMakeHostKey(dir.path(), error));  // a link is not followed
  std::filesystem::remove(path);

  // Nobody writes to this FIFO: an open that waited for a writer would hang the test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(loadOrMakeHostKey(dir.path(), error));  // and a FIFO not waited on
}

}  // namespace
