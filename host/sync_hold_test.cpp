// A call that closes a written file holds its channel until the sync is
// done: its output, its injected events and its caller's keys wait, other
// channels do not, a failed sync is told and logged, and a caller who hangs
// up takes the hold along.
#include <gtest/gtest.h>

#include "host/host_test_support.h"

namespace {

// Keeps the syncs the host hands over until the test does them.
struct HeldSyncs : SyncService {
  struct Entry {
    uint64_t ticket;
    std::unique_ptr<PendingSync> sync;
  };
  void submit(uint64_t ticket, std::unique_ptr<PendingSync> sync) override {
    entries.push_back(Entry{ticket, std::move(sync)});
  }
  // Does every sync waiting and tells the host, one result each.
  void finishAll(Host& host) {
    std::vector<Entry> now = std::move(entries);
    entries.clear();
    for (Entry& entry : now) {
      SyncResult result{entry.ticket, entry.sync->path(), false, ""};
      result.ok = entry.sync->sync(result.error);
      host.synced(result);
    }
  }
  std::vector<Entry> entries;
};

// A write-back as the shop makes it: the record rewritten, then the
// outcome sent, then the hand-back injected.
int writeBackAndLeave() {
  HostFile* file = hostOpen("PLAYER.DAT", HOST_UPDATE_BINARY);
  if (!file) return 0;
  hostWrite(file, "new", 3);
  int closed = hostClose(file);
  hostText(closed ? "saved" : "close failed");
  hostSend(hostChannel);
  commsInject(hostChannel, 3);
  return 1;
}

class SyncHoldTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    disk.put("PLAYER.DAT", "old");
    HostConfig config;
    config.channels = 4;
    config.syncs = &syncs;
    start(config);
    giveChannelToAlpha(1);
    probes[0].act = [this] {
      if (probes[0].calls.size() == 1) return writeBackAndLeave();
      hostText(("event " + std::to_string(probes[0].calls.size())).c_str());
      hostSend(hostChannel);
      return 1;
    };
    host->inject(1);  // the call that writes
  }
  HeldSyncs syncs;
};

TEST_F(SyncHoldTest, TheCallsOutputEventsAndKeysWaitForTheSync) {
  EXPECT_EQ(disk.get("PLAYER.DAT"), "new");  // the write itself is done
  ASSERT_EQ(syncs.entries.size(), 1u);
  EXPECT_TRUE(host->holding(1));
  EXPECT_EQ(recorder.sentTo(1), "");
  type(1, "x\r");
  EXPECT_EQ(probes[0].calls.size(), 1u);  // neither the event nor the line ran

  syncs.finishAll(*host);
  EXPECT_FALSE(host->holding(1));
  // The call's output, then its injected event, then the typed line.
  EXPECT_EQ(recorder.sentTo(1), "savedevent 2event 3");
  EXPECT_EQ(recorder.echoedOn(1), "x\n");
  ASSERT_EQ(probes[0].calls.size(), 3u);
  EXPECT_EQ(probes[0].calls[2].words, std::vector<std::string>{"x"});
}

TEST_F(SyncHoldTest, OtherChannelsGoOnDuringTheHold) {
  host->user(2).moduleState = host->stateOf("ALPHA");
  host->inject(2);
  EXPECT_EQ(recorder.sentTo(2), "event 2");
  EXPECT_EQ(recorder.sentTo(1), "");
}

TEST_F(SyncHoldTest, AFailedSyncIsToldAfterTheHeldOutputAndLogged) {
  disk.failOperation(DiskOp::Sync);
  syncs.finishAll(*host);
  EXPECT_EQ(recorder.sentTo(1), "saved\nYour visit may not have been saved.\nevent 2");
  EXPECT_TRUE(recorder.loggedSomething(
      "channel 1: PLAYER.DAT did not reach the disk (sync failed: injected fault); the caller is told"));
}

TEST_F(SyncHoldTest, ACallerWhoHangsUpTakesTheHoldAlong) {
  host->hangup(1);
  EXPECT_FALSE(host->holding(1));
  // A new caller on the channel, at work before the old sync is done.
  host->user(1).moduleState = host->stateOf("ALPHA");
  host->inject(1);
  disk.failOperation(DiskOp::Sync);
  syncs.finishAll(*host);
  EXPECT_EQ(recorder.sentTo(1), "event 2");  // never the old call's screen
  EXPECT_EQ(probes[0].calls.size(), 2u);     // nor its event
  EXPECT_TRUE(recorder.loggedSomething("PLAYER.DAT did not reach the disk (sync failed: injected "
                                       "fault); its caller had hung up"));
}

TEST_F(SyncHoldTest, TwoWriteBacksInOneCallWaitForBoth) {
  syncs.finishAll(*host);
  probes[0].act = [] {
    for (int i = 0; i < 2; ++i) {
      HostFile* file = hostOpen("PLAYER.DAT", HOST_UPDATE_BINARY);
      hostWrite(file, "two", 3);
      hostClose(file);
    }
    hostText("both");
    hostSend(hostChannel);
    return 1;
  };
  host->inject(1);
  ASSERT_EQ(syncs.entries.size(), 2u);
  HeldSyncs::Entry first = std::move(syncs.entries[0]);
  syncs.entries.erase(syncs.entries.begin());
  host->synced(SyncResult{first.ticket, first.sync->path(), true, ""});
  EXPECT_TRUE(host->holding(1));
  syncs.finishAll(*host);
  EXPECT_FALSE(host->holding(1));
  EXPECT_EQ(recorder.sentTo(1), "savedevent 2both");
}

TEST(SyncHoldWithoutServiceTest, ACloseWithoutASyncServiceHoldsNothing) {
  FakeDisk disk;
  disk.put("PLAYER.DAT", "old");
  Recorder recorder;
  HostConfig config;
  config.disk = &disk;
  config.observer = &recorder;
  Host host(config);
  probes[0] = Probe();
  probes[0].key = "ALPHA";
  probes[0].act = [] { return probes[0].calls.size() == 1 ? writeBackAndLeave() : 1; };
  host.load(probeModule<0>());
  host.user(0).moduleState = host.stateOf("ALPHA");
  disk.failOperation(DiskOp::Sync);  // no sync is left to fail
  host.inject(0);
  EXPECT_FALSE(host.holding(0));
  EXPECT_EQ(recorder.sentTo(0).substr(0, 5), "saved");
  EXPECT_EQ(disk.count(DiskOp::Sync), 0);
}

}  // namespace
