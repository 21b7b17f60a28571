// The benchmarks' BBS without a clock: a visit through it ends as a visit
// should, and touches the disk with the operations that the floor's module
// part (bench/visit_floor.c) makes, so that the floor stays honest when the
// module or the host changes.
#include "bench/bench_bbs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "frame/channel_state.h"

#ifndef GUNMO_FLOOR_PROGRAM
#error "GUNMO_FLOOR_PROGRAM names the floor's program"
#endif

namespace {

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The floor program's standard output and exit status.
std::pair<std::string, int> runFloor(const std::string& arguments) {
  std::string command = std::string(GUNMO_FLOOR_PROGRAM) + " " + arguments;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  std::string output;
  char buffer[512];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = ::pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The module's lines of the floor's list, as the host's disk names them:
// "module openat QVURN/PLAYER.DAT" -> "open QVURN/PLAYER.DAT". The disk's
// seek is only remembered, so a pread is its seek and its read.
std::vector<std::string> floorAsDiskOperations() {
  std::istringstream lines(runFloor("--list").first);
  std::vector<std::string> taken;
  std::string who, call, file;
  while (lines >> who >> call >> file) {
    if (who != "module") continue;
    if (call == "openat") taken.push_back("open " + file);
    if (call == "read" || call == "close" || call == "write") taken.push_back(call + " " + file);
    if (call == "unlinkat") taken.push_back("remove " + file);
    if (call == "fstatat") taken.push_back("size " + file);
    if (call == "pread") taken.insert(taken.end(), {"seek " + file, "read " + file});
    if (call == "pwrite") taken.insert(taken.end(), {"seek " + file, "write " + file});
  }
  return taken;
}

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
  EXPECT_EQ(floorAsDiskOperations(), floor) << "the floor's own list no longer matches";
}

TEST(BenchBbs, TheFloorRunsOnTheVisitsFilesAndLeavesThemAsTheyWere) {
  BenchBbs bbs(BenchBbsOptions{});
  std::string before = readWholeFile(bbs.playerPath());
  std::string folder = bbs.folder();
  std::string record = std::to_string(bbs.recordOf(0));
  auto [said, status] = runFloor(folder + " 0 " + record + " 3 --sync");
  EXPECT_EQ(status, 0) << said;
  long long wall = 0, cpu = 0;
  int calls = 0;
  EXPECT_EQ(std::sscanf(said.c_str(), "floor wall_ns %lld cpu_ns %lld calls %d", &wall, &cpu, &calls), 3);
  EXPECT_EQ(calls, 33);
  EXPECT_GT(wall, 0);
  EXPECT_EQ(readWholeFile(bbs.playerPath()), before);
  EXPECT_FALSE(std::filesystem::exists(bbs.handOffPath(0))) << "the module's part deletes the hand-off";
  EXPECT_NE(runFloor(folder + "/nothing 0 " + record + " 1").second, 0) << "a missing folder must fail";
  EXPECT_NE(runFloor(folder + " 0 " + std::to_string(bbs.recordOf(0) + 1) + " 1").second, 0)
      << "a record past the file's end must fail";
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
