// A connection's queue while a key's call waits for the sync of a file it
// wrote: what the key sent waits aside, what the server says meanwhile goes
// out, and the held bytes leave in one write with what follows them; a call
// that ends (or is drawn anew) meanwhile never shows them.
#include "bbs/server/connection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Takes every write at once and keeps each one apart; or, stalled, takes
// none until the caller reads again (unstall()).
struct KeptStream : ByteStream {
  KeptStream(std::vector<std::string>& writes, const bool& stalled)
      : writes(writes), stalled(stalled) {}
  void readSome(asio::mutable_buffer, Handler) override {}
  void writeAll(asio::const_buffer buffer, Handler handler) override {
    if (stalled) {
      pending = buffer;
      pendingHandler = std::move(handler);
      return;
    }
    writes.emplace_back(static_cast<const char*>(buffer.data()), buffer.size());
    handler(error_code(), buffer.size());
  }
  void unstall() {
    writeAll(pending, std::move(pendingHandler));
  }
  size_t writeNow(asio::const_buffer buffer) override {
    if (stalled) return 0;
    writes.emplace_back(static_cast<const char*>(buffer.data()), buffer.size());
    return buffer.size();
  }
  void close(bool) override {}
  std::vector<std::string>& writes;
  const bool& stalled;
  asio::const_buffer pending;
  Handler pendingHandler;
};

class ConnectionSyncHold : public ::testing::Test {
 protected:
  asio::io_context io;
  std::vector<std::string> writes;
  bool stalled = false;
  KeptStream* stream = new KeptStream(writes, stalled);  // the connection's
  ConnectionPtr connection =
      std::make_shared<Connection>(std::unique_ptr<ByteStream>(stream), io, 1024);

  // A key whose call writes `before`, then starts a sync hold.
  void keyThatWaitsForTheDisk(const std::string& before) {
    connection->holdOutput();
    connection->queue(before);
    connection->beginSyncHold();
    connection->writeHeld();
  }
};

TEST_F(ConnectionSyncHold, TheKeysOutputWaitsAndLeavesInOneWriteWithWhatFollows) {
  connection->queue("menu");
  keyThatWaitsForTheDisk("goodbye from the shop");
  EXPECT_TRUE(connection->syncHeld());
  EXPECT_EQ(writes, std::vector<std::string>{"menu"});
  connection->queue("the BBS says");  // a kick's notice, going down
  EXPECT_EQ(writes, (std::vector<std::string>{"menu", "the BBS says"}));

  connection->endSyncHold();
  EXPECT_FALSE(connection->syncHeld());
  connection->queue(", and the game's menu");  // what the released call adds
  EXPECT_EQ(writes.size(), 2u);
  connection->writeHeld();
  EXPECT_EQ(writes, (std::vector<std::string>{"menu", "the BBS says",
                                              "goodbye from the shop, and the game's menu"}));
}

TEST_F(ConnectionSyncHold, WhatAnEndedOrRedrawnCallSetAsideIsNeverShown) {
  for (bool ended : {true, false}) {
    writes.clear();
    keyThatWaitsForTheDisk("the old call's screen");
    if (ended) {
      connection->dropSyncHold();  // a hang-up or a kick: a new caller may come
      EXPECT_FALSE(connection->syncHeld());
    } else {
      connection->discardQueued();  // a held web call taken up again is drawn anew
      connection->endSyncHold();
      connection->writeHeld();
    }
    connection->queue("next");
    EXPECT_EQ(writes, std::vector<std::string>{"next"}) << (ended ? "ended" : "redrawn");
  }
}

TEST_F(ConnectionSyncHold, AHoldAfterTheKeysOutputOverflowedTheQueueSetsNothingAside) {
  stalled = true;
  connection->queue(std::string(600, 'w'));  // under way, and never done
  connection->queue("q");                     // waits behind it
  connection->holdOutput();                   // the key's output starts after "q"
  connection->queue(std::string(500, 'k'));  // past the cap: the queue is emptied
  connection->beginSyncHold();
  connection->writeHeld();
  connection->endSyncHold();
  connection->writeHeld();
  stalled = false;
  stream->unstall();
  // The write under way, and nothing of what the overflow threw away.
  EXPECT_EQ(writes, std::vector<std::string>{std::string(600, 'w')});
  EXPECT_FALSE(connection->outputWaiting());
}

}  // namespace
