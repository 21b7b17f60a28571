// The observer of a connection's output, attached to a real server's
// connection: it sees every byte of a visit that the caller's terminal got,
// in the caller's set, and the end of the call.
#include "bbs/server/output_observer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Before bbs/connection.h, whose Asio headers bring <termios.h> and its ECHO.
#include "bbs/testing/server_fixture.h"
#include "bbs/server/connection.h"

namespace {

// Kept on the server's thread, read on the test's.
class KeptOutput : public OutputObserver {
 public:
  void output(std::string_view bytes, Charset charset) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (ended_) extraAfterEnd_ = true;
    bytes_ += bytes;
    sets_.push_back(charset);
    if (!detachAfter_.empty() && bytes_.find(detachAfter_) != std::string::npos) {
      connection_->detach(*this);
    }
  }
  void callEnded(CallEnd how) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ends_.push_back(how);
    ended_ = true;
  }

  // Attached by the server's seated hook; detaches itself once `text` was sent.
  void attachTo(Connection& connection, std::string detachAfter = "") {
    std::lock_guard<std::mutex> hold(mutex_);
    connection_ = &connection;
    detachAfter_ = std::move(detachAfter);
    connection.attach(*this);
  }

  std::string bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
  }
  std::vector<Charset> sets() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sets_;
  }
  std::vector<CallEnd> ends() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ends_;
  }
  bool extraAfterEnd() {
    std::lock_guard<std::mutex> hold(mutex_);
    return extraAfterEnd_;
  }

 private:
  std::mutex mutex_;
  Connection* connection_ = nullptr;
  std::string detachAfter_;
  std::string bytes_;
  std::vector<Charset> sets_;
  std::vector<CallEnd> ends_;
  bool ended_ = false;
  bool extraAfterEnd_ = false;
};

class OutputObserverTest : public ServerFixture {
 protected:
  void startWatched(Charset charset, std::string detachAfter = "") {
    ServerConfig config = serverConfig();
    config.charset = charset;
    config.seated = [this, detachAfter](Connection& connection) {
      kept->attachTo(connection, detachAfter);
    };
    start(config);
  }

  // A whole visit: the login, a deal in the shop, the call ended from the
  // game's menu; the caller reads to the close.
  void visit(TelnetTestClient& caller, const char* player = kRico,
             void (*deal)(TelnetTestClient&) = buyCigar) {
    logIn(caller, player);
    deal(caller);
    caller.send("q");
    caller.expect("Thank you for calling. Goodbye!");
    ASSERT_TRUE(caller.waitForClose());
  }

  std::unique_ptr<KeptOutput> kept = std::make_unique<KeptOutput>();
};

TEST_F(OutputObserverTest, SeesEveryByteOfAVisitInTheCallersSetAndTheEnd) {
  struct Case {
    Charset charset;
    const char* player;
    void (*deal)(TelnetTestClient&);
    std::string blocks;  // the greeting's four blocks, as the caller's set has them
  };
  const Case cases[] = {
      {Charset::Cp437, kRico, buyCigar, "\xB0\xB1\xB2\xDB"},
      {Charset::Utf8, kTony, sellWeapon, "\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(charsetName(c.charset)));
    kept = std::make_unique<KeptOutput>();
    givePassword(c.player);
    startWatched(c.charset);
    {
      TelnetTestClient caller(port);
      visit(caller, c.player, c.deal);
      // The telnet client's data: what reached the terminal, telnet's own
      // bytes taken out.
      EXPECT_EQ(TelnetTestClient::printable(kept->bytes()),
                TelnetTestClient::printable(caller.data()));
      EXPECT_NE(kept->bytes().find(c.blocks), std::string::npos);
    }
    stopServer();
    std::vector<Charset> sets = kept->sets();
    ASSERT_FALSE(sets.empty());
    for (Charset set : sets) EXPECT_EQ(set, c.charset);
    EXPECT_EQ(kept->ends(), std::vector<CallEnd>{CallEnd::EndedByBbs});
    EXPECT_FALSE(kept->extraAfterEnd());
  }
}

TEST_F(OutputObserverTest, ACallerWhoHangsUpEndsTheCallOnceAsAHangUp) {
  givePassword(kRico);
  startWatched(Charset::Cp437);
  {
    TelnetTestClient caller(port);
    logIn(caller, kRico);
  }
  ASSERT_TRUE(logShows("channel 0: free"));
  EXPECT_EQ(kept->ends(), std::vector<CallEnd>{CallEnd::HungUp});
}

TEST_F(OutputObserverTest, ADetachedObserverSeesNothingMoreAndTheCallerStillGetsAll) {
  givePassword(kRico);
  startWatched(Charset::Cp437, "Your name: ");
  TelnetTestClient caller(port);
  visit(caller);
  std::string seen = kept->bytes();
  ASSERT_TRUE(seen.ends_with("Your name: ")) << TelnetTestClient::printable(seen);
  EXPECT_TRUE(caller.data().starts_with(seen));
  EXPECT_NE(caller.data().find("Excelente!"), std::string::npos);
  stopServer();
  EXPECT_TRUE(kept->ends().empty());
}

}  // namespace
