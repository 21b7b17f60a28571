/*
 * Runs start-up against a fake disk and host and judges it by what it leaves behind: the bytes of
 * the module list, the reported status, the storage taken and the registration. Failures come from
 * a table that breaks one step at a time, at a first start and at a reboot. Where a loop calls
 * TearDown and SetUp, the host and the module's globals are renewed, but the disk's other files
 * and the observer's records carry over from row to row. The last two tests call the file helpers
 * directly and need a host but no loaded module.
 */
#include "frame/startup.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "frame/channel_state.h"
#include "frame/test_host.h"

namespace {

using StartupTest = FrameTest;

// What one start-up takes on a host with 16 channels. These sizes must match the default host
// configuration, or the storage limits below would fail at the wrong allocation.
const size_t VISITS_BYTES = 16 * sizeof(VisitRecord);
const size_t PLAYERS_BYTES = 16 * sizeof(PlayerRecord);

// Gives an empty string when nothing was reported, so a silent start-up fails the comparison
// instead of reading from an empty list.
std::string lastDetail(const RecordingObserver& observer) {
  return observer.statuses.empty() ? "" : observer.statuses.back().detail;
}

TEST_F(StartupTest, FreshStartupCreatesTheListWithExactlyTheEntry) {
  startHost().load(gunmoModule());
  // Spelled out byte for byte, so that the moduleEntry helper used by the other tests is not the
  // sole measure of the format.
  EXPECT_EQ(disk.get("IGMLIST.DAT"), "GUNMO\n1\n`4\xDC\xDF `2Cuban Gunmonger `4\xDF\xDC\n");
  ASSERT_EQ(observer.statuses.size(), 1u);
  EXPECT_EQ(observer.statuses[0].title, "VURN IGM \"Gunmonger\" v1.10");
  EXPECT_EQ(observer.statuses[0].detail, "Initialization Successful");
  EXPECT_EQ(host->stateOf("GUNMO"), 1);
}

TEST_F(StartupTest, EntryStartsOnALineOfItsOwn) {
  struct Case {
    std::optional<std::string> before;
    std::string lineFeedAdded;
  };
  // A missing or empty list needs no separator. A lone carriage return at the end does not count
  // as a line end, so a line feed is still added after it.
  const Case cases[] = {
      {std::nullopt, ""},
      {"", ""},
      {"QVURN\n7\nThe game\n", ""},
      {"QVURN\r\n7\r\nThe game\r\n", ""},
      {"QVURN\n7\nThe game", "\n"},
      {"QVURN\n7\nThe game\r", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(no file)"));
    // The disk is not emptied here, so the row without a file must stay first: after any other
    // row, IGMLIST.DAT would already exist.
    TearDown();
    SetUp();
    if (c.before) disk.put("IGMLIST.DAT", *c.before);
    startHost().load(gunmoModule());
    EXPECT_EQ(disk.get("IGMLIST.DAT"), c.before.value_or("") + c.lineFeedAdded + moduleEntry(1));
    EXPECT_EQ(lastDetail(observer), "Initialization Successful");
  }
}

TEST_F(StartupTest, RebootAppendsASecondEntryAndTakesFreshStorage) {
  disk.put("IGMLIST.DAT", "QVURN\n7\nThe game\n");
  startHost().load(gunmoModule());
  const VisitRecord* firstVisits = visits;
  const PlayerRecord* firstPlayers = players;
  host->reboot("GUNMO");
  EXPECT_EQ(disk.get("IGMLIST.DAT"), "QVURN\n7\nThe game\n" + moduleEntry(1) + moduleEntry(1));
  // The first arrays are never freed, so the new ones must lie elsewhere, and the storage in use
  // is two full sets.
  EXPECT_NE(visits, firstVisits);
  EXPECT_NE(players, firstPlayers);
  EXPECT_EQ(host->storageUsed(), 2 * (VISITS_BYTES + PLAYERS_BYTES));
  ASSERT_EQ(observer.statuses.size(), 2u);
  EXPECT_EQ(observer.statuses[1].detail, "Initialization Successful");
}

TEST_F(StartupTest, StorageCoversEveryChannelOfALargeHost) {
  // 256 channels is well past the 129 that a 16-bit byte count could cover.
  startHost({.channels = 256}).load(gunmoModule());
  EXPECT_EQ(host->storageUsed(), 256 * (sizeof(VisitRecord) + sizeof(PlayerRecord)));
  ASSERT_NE(visits, nullptr);
  ASSERT_NE(players, nullptr);
  // The last channel's elements are there and zero-filled.
  EXPECT_EQ(visits[255].savedSubState, 0);
  EXPECT_EQ(players[255].bytes[PLAYER_RECORD_SIZE - 1], 0);
}

TEST_F(StartupTest, DescriptionIsCutTo24Characters) {
  struct Case {
    std::string given;
    std::string kept;
  };
  // The second text is exactly 24 characters and survives whole; the third has 29 and loses its
  // last five.
  const Case cases[] = {
      {"Cuban Gunmonger", "Cuban Gunmonger"},
      {"Cuban Gunmonger of Havan", "Cuban Gunmonger of Havan"},
      {"Cuban Gunmonger of Havana Bay", "Cuban Gunmonger of Havan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    TearDown();
    SetUp();
    disk.put("GUNMO.MDF", "Description: " + c.given + "\n");
    startHost().load(gunmoModule());
    EXPECT_EQ(std::string(moduleDescriptor.description), c.kept);
  }
}

ModuleDescriptor otherModuleDescriptor = {};
// Registers an empty descriptor, which is enough to use up a state number.
void otherModuleStartup() { hostRegister(&otherModuleDescriptor); }

TEST_F(StartupTest, StateNumberIsPlainDecimal) {
  startHost();
  // The fillers take 1 to 11, so GUNMO gets 12 and the entry's second line has two digits.
  for (int i = 1; i <= 11; ++i) host->load({"OTHER" + std::to_string(i), otherModuleStartup});
  host->load(gunmoModule());
  ASSERT_EQ(host->stateOf("GUNMO"), 12);
  EXPECT_EQ(disk.get("IGMLIST.DAT"), moduleEntry(12));
}

// One row per point where start-up can fail, at a first start-up and at a
// reboot. `arrange` runs before the failing start-up.
struct FailurePoint {
  const char* name;
  bool atReboot;
  size_t storageLimit;
  std::function<void(FakeDisk&)> arrange;
  const char* detailNames;  // what the failure's detail must mention
  bool staysRegistered;     // only a failed entry leaves the module working
};

// Adds up the module's files as they stand when called, counting a missing one as zero. A capacity
// set from this leaves an exact number of free bytes.
size_t diskBytes(const FakeDisk& disk) {
  size_t total = 0;
  for (const char* name : {"gunmo.mcv", "GUNMO.MDF", "IGMLIST.DAT"}) {
    total += disk.get(name).value_or("").size();
  }
  return total;
}

// At a reboot the first start's storage still counts against the limit. VISITS_BYTES +
// PLAYERS_BYTES is therefore used up already and the new visits fail, while one more VISITS_BYTES
// lets the visits through and stops at the players. The entry for state 1 is 36 bytes long, so 9
// free bytes run out one byte into its title line.
const FailurePoint FAILURE_POINTS[] = {
    {"message file missing", false, SIZE_MAX, [](FakeDisk& d) { d.remove("gunmo.mcv"); },
     "gunmo.mcv", false},
    {"message file malformed", false, SIZE_MAX,
     [](FakeDisk& d) { d.put("gunmo.mcv", "@message 7\nno end\n"); }, "gunmo.mcv", false},
    {"no storage for visits", false, 0, [](FakeDisk&) {}, "visit", false},
    {"no storage for players", false, VISITS_BYTES, [](FakeDisk&) {}, "player", false},
    {"entry write refused", false, SIZE_MAX,
     [](FakeDisk& d) { d.failOperation(DiskOp::Write); }, "IGMLIST.DAT", true},
    {"entry written part-way", false, SIZE_MAX,
     [](FakeDisk& d) { d.shortenNext(DiskOp::Write, 4); }, "IGMLIST.DAT", true},
    {"disk full during the entry", false, SIZE_MAX,
     [](FakeDisk& d) { d.setCapacity(static_cast<int64_t>(diskBytes(d)) + 9); }, "IGMLIST.DAT",
     true},
    {"message file missing", true, SIZE_MAX, [](FakeDisk& d) { d.remove("gunmo.mcv"); },
     "gunmo.mcv", false},
    {"no storage for visits", true, VISITS_BYTES + PLAYERS_BYTES, [](FakeDisk&) {}, "visit",
     false},
    {"no storage for players", true, 2 * VISITS_BYTES + PLAYERS_BYTES, [](FakeDisk&) {},
     "player", false},
    {"entry written part-way", true, SIZE_MAX,
     [](FakeDisk& d) { d.shortenNext(DiskOp::Write, 4); }, "IGMLIST.DAT", true},
    {"disk full during the entry", true, SIZE_MAX,
     [](FakeDisk& d) { d.setCapacity(static_cast<int64_t>(diskBytes(d)) + 9); }, "IGMLIST.DAT",
     true},
};

TEST_F(StartupTest, EachFailureIsReportedAndAHandOverFindsNoBrokenModule) {
  for (const FailurePoint& point : FAILURE_POINTS) {
    SCOPED_TRACE(std::string(point.name) + (point.atReboot ? " at a reboot" : " at start-up"));
    TearDown();
    SetUp();
    disk.put("IGMLIST.DAT", "QVURN\n7\nThe game\n");
    startHost({.storageLimit = point.storageLimit});
    // A fresh host gives its first module number 1, which is what GUNMO would have had if the
    // failing start had registered it.
    uint16_t wouldBeState = 1;
    if (point.atReboot) {
      host->load(gunmoModule());
      ASSERT_EQ(lastDetail(observer), "Initialization Successful");
      wouldBeState = host->stateOf("GUNMO");
    }
    // Taken after the successful first start of a reboot row, so it already holds one entry that
    // the failure must not disturb.
    const std::optional<std::string> listBefore = disk.get("IGMLIST.DAT");
    // The observer keeps the reports of earlier rows, so the check has to be relative to this
    // count.
    const size_t statusesBefore = observer.statuses.size();
    point.arrange(disk);
    if (point.atReboot) {
      host->reboot("GUNMO");
    } else {
      host->load(gunmoModule());
    }

    ASSERT_EQ(observer.statuses.size(), statusesBefore + 1);
    EXPECT_EQ(observer.statuses.back().title, SUCCESS_TITLE);
    EXPECT_NE(observer.statuses.back().detail, "Initialization Successful");
    EXPECT_NE(observer.statuses.back().detail.find(point.detailNames), std::string::npos)
        << observer.statuses.back().detail;
    // The game's walk over the list stays in step: nothing of a failed entry
    // is left, and nothing is added when start-up stopped earlier.
    disk.setCapacity(std::nullopt);
    EXPECT_EQ(disk.get("IGMLIST.DAT"), listBefore);

    // The game hands a player over to the number the module had or would get.
    host->user(0).moduleState = wouldBeState;
    host->user(0).subState = SUB_ENTRY;
    const int callsBefore = observer.callsOf("GUNMO");
    host->inject(0);
    // A failed list entry is the last step, reached after registration, and start-up then leaves
    // the message file open and the module callable.
    if (point.staysRegistered) {
      EXPECT_EQ(host->stateOf("GUNMO"), wouldBeState);
      EXPECT_GT(observer.callsOf("GUNMO"), callsBefore);
    } else {
      // What start-up took is given back: the message file is closed.
      EXPECT_EQ(messageHandle, HOST_NO_MESSAGES);
      EXPECT_EQ(host->stateOf("GUNMO"), 0);
      EXPECT_EQ(observer.callsOf("GUNMO"), callsBefore);
    }
  }
}

TEST_F(StartupTest, AppendTextCutsAFailedWriteBack) {
  // An empty `after` means that the file must not exist: a file created by the failed call is
  // deleted, not left empty.
  struct Case {
    std::optional<std::string> before;
    std::function<void(FakeDisk&)> fault;
    int result;
    std::optional<std::string> after;
  };
  // In the third row the short write leaves "xyab", which is cut back to its former 2 bytes. The
  // last row refuses an open, so no byte is written and there is nothing to undo.
  const Case cases[] = {
      {std::nullopt, [](FakeDisk&) {}, 1, "abcdef"},
      {"xy", [](FakeDisk&) {}, 1, "xyabcdef"},
      {"xy", [](FakeDisk& d) { d.shortenNext(DiskOp::Write, 2); }, 0, "xy"},
      {std::nullopt, [](FakeDisk& d) { d.shortenNext(DiskOp::Write, 2); }, 0, std::nullopt},
      {"xy", [](FakeDisk& d) { d.failOperation(DiskOp::Write); }, 0, "xy"},
      {"xy", [](FakeDisk& d) { d.failOperation(DiskOp::Open, 1); }, 0, "xy"},
  };
  startHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before.value_or("(no file)"));
    // The host and disk are shared by all rows, so the former row's output has to go before a row
    // that expects no file.
    disk.remove("OUT.TXT");
    if (c.before) disk.put("OUT.TXT", *c.before);
    c.fault(disk);
    EXPECT_EQ(appendText("abcdef", "OUT.TXT"), c.result);
    EXPECT_EQ(disk.get("OUT.TXT"), c.after);
  }
}

TEST_F(StartupTest, FileExistsOnlyForAFileThatOpens) {
  startHost();
  // An empty file still counts as existing, because the test is whether it opens and not whether
  // it holds anything.
  disk.put("THERE.DAT", "");
  EXPECT_EQ(fileExists("THERE.DAT"), 1);
  EXPECT_EQ(fileExists("MISSING.DAT"), 0);
}

}  // namespace
