// Faults injected through the FakeDisk into each file operation of a
// visit, one run per operation and fault, and into each one of GUNMO's
// start-up: every open failing, every read failing or coming up short,
// every write failing or short, every seek, close and delete failing, and
// a full disk. Whatever fails: nothing crashes, no byte of the player file
// changes but the visited record, which is either as it was or exactly the
// record after the purchase; a purchase whose write-back did not reach the
// file is never passed off as saved (the caller reads the shop's failure
// text); and every failure the system reports reaches the caller, or the
// host's log, in words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_bench.h"
#include "reliability/shop_model.h"

using namespace fuzzbench;

namespace {

constexpr int RECORD = shopmodel::RECORD_SIZE;
constexpr int VISITED = 1;

enum class Fault { FailOpen, FailRead, ShortRead, FailWrite, ShortWrite, FailSeek, FailClose,
                   FailDelete, FailTruncate, FullDisk };

const char* nameOf(Fault fault) {
  switch (fault) {
    case Fault::FailOpen: return "open fails";
    case Fault::FailRead: return "read fails";
    case Fault::ShortRead: return "short read";
    case Fault::FailWrite: return "write fails";
    case Fault::ShortWrite: return "short write";
    case Fault::FailSeek: return "seek fails";
    case Fault::FailClose: return "close fails";
    case Fault::FailDelete: return "delete fails";
    case Fault::FailTruncate: return "truncate fails";
    case Fault::FullDisk: return "disk full";
  }
  return "";
}

// The faults that fit an operation.
std::vector<Fault> faultsFor(DiskOp op) {
  switch (op) {
    case DiskOp::Open: return {Fault::FailOpen, Fault::FullDisk};
    case DiskOp::Read: return {Fault::FailRead, Fault::ShortRead};
    case DiskOp::Write: return {Fault::FailWrite, Fault::ShortWrite, Fault::FullDisk};
    case DiskOp::Seek: return {Fault::FailSeek};
    case DiskOp::Close: return {Fault::FailClose};
    case DiskOp::Remove: return {Fault::FailDelete};
    case DiskOp::Truncate: return {Fault::FailTruncate};
    // This host has no sync service: its closes sync in place, and a sync
    // that fails is a close that fails (FailClose).
    case DiskOp::Sync: return {};
  }
  return {};
}

// Forwards to the bench's FakeDisk, numbering every operation from the
// moment it is armed; at operation `target` it sets the FakeDisk up to
// fail that one operation in the planned way.
class FaultDisk : public DiskInterface {
 public:
  struct Op {
    DiskOp op;
    std::string path;
  };

  explicit FaultDisk(FakeDisk& fake) : fake_(fake) {}

  void arm(int target, Fault fault) {
    counting_ = true;
    target_ = target;
    fault_ = fault;
  }
  bool injected() const { return injected_; }
  const std::vector<Op>& ops() const { return ops_; }

  std::unique_ptr<DiskFile> open(const std::string& path, DiskOpenMode mode) override {
    before(DiskOp::Open, path, 0);
    std::unique_ptr<DiskFile> file = fake_.open(path, mode);
    if (!file) return nullptr;
    return std::make_unique<File>(*this, std::move(file), path);
  }
  bool remove(const std::string& path) override {
    before(DiskOp::Remove, path, 0);
    return fake_.remove(path);
  }
  std::optional<std::vector<std::string>> list(const std::string& folder) override {
    return fake_.list(folder);
  }
  bool isFolder(const std::string& path) override { return fake_.isFolder(path); }
  std::optional<int64_t> size(const std::string& path) override { return fake_.size(path); }
  bool truncate(const std::string& path, int64_t length) override {
    before(DiskOp::Truncate, path, 0);
    return fake_.truncate(path, length);
  }

 private:
  class File : public DiskFile {
   public:
    File(FaultDisk& disk, std::unique_ptr<DiskFile> file, std::string path)
        : disk_(disk), file_(std::move(file)), path_(std::move(path)) {}
    int64_t read(void* buffer, int64_t count) override {
      disk_.before(DiskOp::Read, path_, count);
      return file_->read(buffer, count);
    }
    int64_t write(const void* buffer, int64_t count) override {
      disk_.before(DiskOp::Write, path_, count);
      return file_->write(buffer, count);
    }
    bool seek(int64_t offset) override {
      disk_.before(DiskOp::Seek, path_, 0);
      return file_->seek(offset);
    }
    bool close() override {
      disk_.before(DiskOp::Close, path_, 0);
      return file_->close();
    }

   private:
    FaultDisk& disk_;
    std::unique_ptr<DiskFile> file_;
    std::string path_;
  };

  void before(DiskOp op, const std::string& path, int64_t count) {
    if (!counting_) return;
    const int index = static_cast<int>(ops_.size());
    ops_.push_back({op, path});
    if (index != target_) return;
    injected_ = true;
    switch (fault_) {
      case Fault::ShortRead: fake_.shortenNext(DiskOp::Read, count / 2); break;
      case Fault::ShortWrite: fake_.shortenNext(DiskOp::Write, count / 2); break;
      case Fault::FullDisk: fake_.setCapacity(0); break;  // from here on nothing grows
      default: fake_.failOperation(op); break;
    }
  }

  FakeDisk& fake_;
  bool counting_ = false;
  int target_ = -1;
  Fault fault_ = Fault::FailOpen;
  bool injected_ = false;
  std::vector<Op> ops_;
};

std::string describe(int index, Fault fault, const FaultDisk& disk) {
  std::string where = index < static_cast<int>(disk.ops().size()) ? disk.ops()[static_cast<size_t>(index)].path : "?";
  return "operation " + std::to_string(index) + " (" + where + "): " + nameOf(fault);
}

bool saw(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Tally {
  int injected = 0;
  int recordsWrong = 0;
  int failedSavesReported = 0;
};

Tally tally;

class FaultInjection : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    std::printf("faults: %d injected, records written wrong: %d, failed write-backs reported: %d\n",
                tally.injected, tally.recordsWrong, tally.failedSavesReported);
  }
};

// One visit: a Cigar bought for 250 gold, then "q". The visitor's record
// is record 1; records 0 and 2 are other players'.
struct VisitRun {
  explicit VisitRun(int target = -1, Fault fault = Fault::FailOpen) : faults(bench.disk) {
    visitor = shopmodel::makeRecord(noiseRecord(11), "Bob", 0, "Fists!", 1000, 100);
    bought = visitor;
    shopmodel::Ledger ledger;
    shopmodel::buy(bought, "1", true, ledger);
    file = noiseRecord(10) + visitor + noiseRecord(12);
    bench.disk.put(PLAYER_FILE, file);
    bench.hostDisk = &faults;
    bench.start();
    bench.disk.put("TEMP0.TMP", "QVURN\n1\n");
    faults.arm(target, fault);
    bench.pass(0);
    bench.type(0, "b1\ry");
    bench.type(0, "q");
    said = bench.seen.sentTo(0);
  }

  Bench bench{2};
  FaultDisk faults;
  std::string visitor, bought, file, said;
};

TEST_F(FaultInjection, EveryOperationOfAVisitFailingInTurn) {
  std::vector<FaultDisk::Op> ops;
  {
    VisitRun clean;
    ASSERT_TRUE(clean.bench.backInGame(0)) << clean.said;
    ASSERT_EQ(*clean.bench.disk.get(PLAYER_FILE), clean.file.substr(0, RECORD) + clean.bought +
                                                      clean.file.substr(2 * RECORD));
    ops = clean.faults.ops();
  }
  ASSERT_GT(ops.size(), 20u);

  for (int index = 0; index < static_cast<int>(ops.size()); ++index) {
    for (Fault fault : faultsFor(ops[static_cast<size_t>(index)].op)) {
      VisitRun run(index, fault);
      const std::string what = describe(index, fault, run.faults);
      ASSERT_TRUE(run.faults.injected()) << what;
      ++tally.injected;

      const std::string now = *run.bench.disk.get(PLAYER_FILE);
      ASSERT_EQ(now.size(), run.file.size()) << what;
      EXPECT_EQ(now.substr(0, RECORD), run.file.substr(0, RECORD)) << what;
      EXPECT_EQ(now.substr(2 * RECORD), run.file.substr(2 * RECORD)) << what;
      const std::string record = now.substr(RECORD, RECORD);
      const bool asBefore = record == run.visitor;
      const bool asBought = record == run.bought;
      EXPECT_TRUE(asBefore || asBought) << what << ": the record is neither as it was nor as bought";
      if (!asBefore && !asBought) ++tally.recordsWrong;

      // A purchase that did not reach the file is never passed off as saved.
      const bool failureTold = saw(run.said, "Could not write your player record back");
      if (saw(run.said, "<18>") && !asBought) {
        EXPECT_TRUE(failureTold) << what << ": " << run.said;
      }
      if (failureTold) {
        ++tally.failedSavesReported;
        bool logged = false;
        for (const std::string& line : run.bench.seen.logs) logged = logged || saw(line, "could not write record 1");
        EXPECT_TRUE(logged) << what;
      }
      // A caller not back in the game has been told why.
      if (!run.bench.backInGame(0) && !run.bench.inShop(0)) {
        EXPECT_TRUE(saw(run.said, "Error:") || saw(run.said, "Small error")) << what << ": " << run.said;
      }
    }
  }
}

TEST_F(FaultInjection, WhatEachFailureTellsTheCaller) {
  const std::vector<FaultDisk::Op> ops = VisitRun().faults.ops();
  auto first = [&](DiskOp op, const std::string& path) {
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].op == op && saw(ops[i].path, path)) return static_cast<int>(i);
    }
    return -1;
  };
  struct Case {
    DiskOp op;
    const char* path;
    Fault fault;
    const char* told;
  };
  const Case cases[] = {
      {DiskOp::Open, "TEMP0.TMP", Fault::FailOpen, "Could not find TEMP0.TMP to get player info."},
      {DiskOp::Open, "IGMLIST.DAT", Fault::FailOpen, "IGMLIST.DAT file is missing."},
      {DiskOp::Write, "PLAYER.DAT", Fault::FailWrite, "Could not write your player record back"},
      {DiskOp::Write, "PLAYER.DAT", Fault::ShortWrite, "Could not write your player record back"},
      {DiskOp::Close, "PLAYER.DAT", Fault::FailClose, "Could not write your player record back"},
  };
  for (const Case& c : cases) {
    int index = first(c.op, c.path);
    ASSERT_GE(index, 0) << c.told;
    if (c.op == DiskOp::Close) {
      // The close after the write-back, not after the reads.
      for (int i = index; i < static_cast<int>(ops.size()); ++i) {
        if (ops[static_cast<size_t>(i)].op == DiskOp::Write) {
          index = i + 1;
          while (ops[static_cast<size_t>(index)].op != DiskOp::Close) ++index;
          break;
        }
      }
    }
    VisitRun run(index, c.fault);
    EXPECT_TRUE(saw(run.said, c.told)) << describe(index, c.fault, run.faults) << ": " << run.said;
  }
}

// A full disk stops nothing that does not grow a file: the write-back
// replaces the record in place.
TEST_F(FaultInjection, AFullDiskStillTakesTheWriteBack) {
  VisitRun run(0, Fault::FullDisk);
  ASSERT_TRUE(run.faults.injected());
  EXPECT_TRUE(run.bench.backInGame(0)) << run.said;
  EXPECT_EQ(run.bench.disk.get(PLAYER_FILE)->substr(RECORD, RECORD), run.bought);
}

// GUNMO's start-up: the module list gets the whole entry or nothing, and a
// start-up that did not enter it says so.
struct StartUpRun {
  static constexpr const char* LIST = "QVURN\n1\nGame\n";
  explicit StartUpRun(int target = -1, Fault fault = Fault::FailOpen) : faults(bench.disk) {
    bench.disk.put("IGMLIST.DAT", LIST);
    bench.hostDisk = &faults;
    faults.arm(target, fault);
    bench.start();
  }
  ~StartUpRun() { bench.host.reset(); }

  Bench bench{2};
  FaultDisk faults;
};

TEST_F(FaultInjection, EveryOperationOfTheStartUpFailingInTurn) {
  const std::string list = StartUpRun::LIST;
  std::string entered;
  std::vector<FaultDisk::Op> ops;
  {
    StartUpRun clean;
    entered = *clean.bench.disk.get("IGMLIST.DAT");
    ops = clean.faults.ops();
  }
  ASSERT_GT(entered.size(), list.size());
  ASSERT_EQ(entered.substr(0, list.size()), list);

  for (int index = 0; index < static_cast<int>(ops.size()); ++index) {
    for (Fault fault : faultsFor(ops[static_cast<size_t>(index)].op)) {
      StartUpRun run(index, fault);
      const std::string what = describe(index, fault, run.faults);
      ASSERT_TRUE(run.faults.injected()) << what;
      ++tally.injected;
      const std::string now = *run.bench.disk.get("IGMLIST.DAT");
      EXPECT_TRUE(now == list || now == entered) << what << ": IGMLIST.DAT holds part of an entry";
      ASSERT_FALSE(run.bench.seen.statuses.empty()) << what;
      const std::string& status = run.bench.seen.statuses.back().detail;
      if (now == list) {
        EXPECT_TRUE(saw(status, "Initialization Failed")) << what << ": " << status;
      }
      if (saw(status, "Initialization Successful")) {
        EXPECT_EQ(now, entered) << what;
      }
    }
  }
}

}  // namespace
