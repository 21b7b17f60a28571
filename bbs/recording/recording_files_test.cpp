/*
 * Runs the search and the pruning on real files in temporary directories. One test applies a table
 * of limits to the same set of files and compares what is left; the other puts symbolic links
 * where a recording and a day folder would be, and checks that their targets are neither listed
 * nor deleted.
 */
#include "bbs/recording/recording_files.h"

#include <gtest/gtest.h>

#include "bbs/testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// The content is filler, since the search goes by name, type and size.
void make(const fs::path& dir, const std::string& path, size_t bytes) {
  fs::create_directories((dir / path).parent_path());
  writeFile(dir / path, std::string(bytes, 'x'));
}

std::vector<std::string> pathsOf(const std::vector<RecordingFile>& files) {
  std::vector<std::string> paths;
  for (const RecordingFile& file : files) paths.push_back(file.path);
  return paths;
}

TEST(RecordingFiles, TheOldestGoFirstPastTheDaysOrTheBytesAndNothingElseIsTouched) {
  auto now = system_clock::from_time_t(1798761599);  // 2026-12-31 23:59:59 UTC
  struct Case {
    int days;
    uint64_t bytes;
    std::vector<std::string> kept;
  };
  // Four recordings of 100 bytes are about 30, 11 and, for two of them, less than 1 day old.
  // Fourteen days removes the first and five days the second as well. With 250 bytes, the first
  // goes by age and the second because 300 is still too much.
  const Case cases[] = {
      {14, 1000, {"RECORDS/2026-12-20/120000-ch1-B.cast", "RECORDS/2026-12-31/080000-ch2-C.cast",
                  "RECORDS/2026-12-31/090000-ch1-Open.cast"}},
      {5, 1000, {"RECORDS/2026-12-31/080000-ch2-C.cast", "RECORDS/2026-12-31/090000-ch1-Open.cast"}},
      {14, 250, {"RECORDS/2026-12-31/080000-ch2-C.cast", "RECORDS/2026-12-31/090000-ch1-Open.cast"}},
      {14, 10, {"RECORDS/2026-12-31/090000-ch1-Open.cast"}},  // the open one stays, whatever its size
  };
  for (const Case& test : cases) {
    TempDir dir;
    make(dir.path(), "RECORDS/2026-12-01/235959-ch1-A.cast", 100);
    make(dir.path(), "RECORDS/2026-12-20/120000-ch1-B.cast", 100);
    make(dir.path(), "RECORDS/2026-12-31/080000-ch2-C.cast", 100);
    make(dir.path(), "RECORDS/2026-12-31/090000-ch1-Open.cast", 100);
    // These two would break the 1000 byte limit if they were counted: one has a wrong name in a
    // proper day folder, the other a proper name in a wrong folder.
    make(dir.path(), "RECORDS/2026-11-01/notes.txt", 5000);
    make(dir.path(), "RECORDS/old/235959-ch1-X.cast", 5000);
    HeldDirectory held(dir.path());
    std::vector<std::string> removed;
    pruneRecordings(held, {test.days, test.bytes}, now, {"RECORDS/2026-12-31/090000-ch1-Open.cast"},
                    [&](const RecordingFile& file) { removed.push_back(file.path); });
    EXPECT_EQ(pathsOf(findRecordings(held)), test.kept) << test.days << " days, " << test.bytes;
    EXPECT_EQ(removed.size(), 4 - test.kept.size());
    EXPECT_FALSE(fs::exists(dir.path() / "RECORDS/2026-12-01")) << "an emptied day folder goes";
    EXPECT_TRUE(fs::exists(dir.path() / "RECORDS/2026-11-01/notes.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "RECORDS/old/235959-ch1-X.cast"));
  }
}

TEST(RecordingFiles, OnlyRegularFilesCountAndALinkIsNotFollowed) {
  TempDir dir;
  TempDir elsewhere;
  make(elsewhere.path(), "big.cast", 5000);
  fs::create_directories(dir.path() / "RECORDS/2026-12-01");
  fs::create_symlink(elsewhere.path() / "big.cast", dir.path() / "RECORDS/2026-12-01/235959-ch1-A.cast");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "RECORDS/2026-12-02");
  make(elsewhere.path(), "235959-ch1-B.cast", 100);
  HeldDirectory held(dir.path());
  EXPECT_TRUE(findRecordings(held).empty());
  // One day and zero bytes would remove any recording found, so the surviving targets show that
  // neither link was followed.
  pruneRecordings(held, {1, 0}, system_clock::from_time_t(1798761599), {}, [](const RecordingFile&) {});
  EXPECT_TRUE(fs::exists(elsewhere.path() / "big.cast"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "235959-ch1-B.cast"));
}

}  // namespace
