/*
 * Runs real loopback connections against an AcceptLoop, with the event loop driven by hand in the
 * test's own thread. Port 0 lets the system choose a free port, which port() then tells, so the
 * tests do not depend on a fixed one.
 */
#include "bbs/net/accept_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using asio::ip::tcp;

tcp::endpoint loopback(uint16_t port) { return {asio::ip::make_address("127.0.0.1"), port}; }

// Runs the loop until `done` holds, for a few seconds at the most.
template <typename Done>
void runUntil(asio::io_context& io, Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The time limit turns a condition that stays false into a failed check later on instead of a
  // hang.
  while (!done() && std::chrono::steady_clock::now() < until) {
    io.run_for(std::chrono::milliseconds(10));
  }
}

TEST(AcceptLoop, HandsOverEverySocketUntilClosed) {
  asio::io_context io;
  std::vector<tcp::socket> accepted;
  // The callback is written before the loop exists, so it reaches the loop through a pointer set
  // afterwards.
  AcceptLoop* loopSeen = nullptr;
  AcceptLoop loop(
      io, "127.0.0.1", 0,
      [&](tcp::socket socket) {
        accepted.push_back(std::move(socket));
        // The owner may close from its callback: no accept follows.
        if (accepted.size() == 3) loopSeen->close();
      },
      [](const error_code& error) { ADD_FAILURE() << "accept failed: " << error.message(); });
  loopSeen = &loop;
  uint16_t port = loop.port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(loop.boundText(), "127.0.0.1:" + std::to_string(port));
  loop.start();

  std::vector<tcp::socket> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back(io);
    // A blocking connect works though io is not running: the system completes it from the listen
    // queue, before the accept.
    callers.back().connect(loopback(port));
  }
  runUntil(io, [&] { return accepted.size() == 3; });
  ASSERT_EQ(accepted.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Matching endpoints show that the sockets came in the order of the calls, none lost or
    // doubled.
    EXPECT_EQ(accepted[i].remote_endpoint(), callers[i].local_endpoint()) << i;
  }

  EXPECT_EQ(loop.port(), 0);
  EXPECT_EQ(loop.boundText(), "?");
  tcp::socket late(io);
  error_code refused;
  late.connect(loopback(port), refused);
  EXPECT_TRUE(refused) << "the port still takes callers";
  // Time for an accept still pending to show itself.
  io.run_for(std::chrono::milliseconds(50));
  EXPECT_EQ(accepted.size(), 3u);
}

TEST(AcceptLoop, TakenPortFailsAtOnce) {
  asio::io_context io;
  AcceptLoop first(io, "127.0.0.1", 0, [](tcp::socket) {}, [](const error_code&) {});
  auto nothing = [](tcp::socket) {};
  auto ignore = [](const error_code&) {};
  // first still holds the port, so the second bind fails inside the constructor.
  EXPECT_THROW(AcceptLoop(io, "127.0.0.1", first.port(), nothing, ignore), std::runtime_error);
}

}  // namespace
