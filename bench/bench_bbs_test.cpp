// The benchmarks' BBS without a clock: a visit through it ends as a visit
// should, and touches the disk with exactly the operations that the floor
// (bench/file_floor.h) does, so that the floor stays honest when the
// module or the host changes.
#include "bench/bench_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "bench/file_floor.h"
#include "frame/channel_state.h"

namespace {

// "open   TEMP0.TMP read" -> "open TEMP0.TMP"; runs of one read stay one.
std::vector<std::string> kindsAndFiles(const std::vector<std::string>& lines) {
  std::vector<std::string> taken;
  for (const std::string& line : lines) {
    std::istringstream words(line);
    std::string kind, file;
    words >> kind >> file;
    taken.push_back(kind + " " + file);
  }
  return taken;
}

TEST(BenchBbs, AVisitDoesTheFloorsFileOperationsAndNothingElse) {
  BenchBbsOptions options;
  options.recordOperations = true;
  BenchBbs bbs(options);
  bbs.prepareVisit(0);
  bbs.recorder()->clear();
  bbs.visit(0);

  EXPECT_EQ(bbs.handBacks(0), 1);
  EXPECT_TRUE(bbs.recordAfterVisit(0));
  const std::string player = "QVURN/PLAYER.DAT";
  const std::vector<std::string> floor = {
      "open TEMP0.TMP", "read TEMP0.TMP", "close TEMP0.TMP", "remove TEMP0.TMP",
      "size " + player, "open " + player, "seek " + player, "read " + player, "close " + player,
      "size " + player, "open " + player, "seek " + player, "read " + player, "close " + player,
      "size " + player, "open " + player, "seek " + player, "read " + player, "seek " + player,
      "write " + player, "close " + player,
      "open IGMLIST.DAT", "read IGMLIST.DAT", "close IGMLIST.DAT"};
  EXPECT_EQ(kindsAndFiles(bbs.recorder()->operations()), floor);
  EXPECT_EQ(visitFloorOperations(FloorFiles{}).size(), floor.size())  // a stat for each size
      << "the floor's own list no longer matches";
}

TEST(BenchBbs, TheFloorRunsOnTheVisitsFiles) {
  BenchBbs bbs(BenchBbsOptions{});
  bbs.prepareVisit(0);
  FloorFiles files{bbs.handOffPath(0), bbs.playerPath(), bbs.moduleListPath(), bbs.recordOf(0),
                   moduleListBytesTo(bbs.moduleListPath(), "QVURN")};
  EXPECT_EQ(files.listBytes, 8);  // "QVURN\n1\n": the game's entry comes first
  EXPECT_TRUE(visitFloor(files));
  EXPECT_FALSE(std::filesystem::exists(files.handOff));
  EXPECT_FALSE(visitFloor(files)) << "the hand-off is gone, so the floor must fail";
}

TEST(BenchBbs, ManyCallersVisitAtOnce) {
  BenchBbsOptions options;
  options.channels = 16;
  options.playerRecords = 16;
  BenchBbs bbs(options);
  for (int channel = 0; channel < 16; ++channel) bbs.prepareVisit(channel);
  for (int channel = 0; channel < 16; ++channel) bbs.enter(channel);
  for (const char* key = BENCH_VISIT_KEYS; *key; ++key) {
    for (int channel = 0; channel < 16; ++channel) bbs.key(channel, *key);
  }
  for (int channel = 0; channel < 16; ++channel) {
    EXPECT_EQ(bbs.handBacks(channel), 1) << "channel " << channel;
    EXPECT_TRUE(bbs.recordAfterVisit(channel)) << "channel " << channel;
  }
}

}  // namespace
