/*
 * Puts a server on this machine under load from many simulated callers at once, each from a
 * loopback address drawn at random. Every thread of runBots loops until the stop flag is set: it
 * connects a fresh Bot, lets the dice pick one of four behaviours and follows the login dialogue
 * by sending a line and waiting for the next prompt. A step that fails abandons that connection
 * and the loop goes on. Threads count for themselves and add to the shared total once, at their
 * end. percentile stands apart and works on samples that the caller gathered.
 */
#include "reliability/bot_storm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds BOT_WAIT{3000};  // for any one answer

// A bot's connection: raw bytes, telnet negotiation read past as text.
class Bot {
 public:
  // Closing here lets each early continue in runBots hang up simply by leaving the scope, also
  // after a connect that failed halfway.
  ~Bot() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Binding to source before connecting makes the server see that address as the caller's; the
  // port stays 0, so the system picks one. Call it once for each Bot, since a second call would
  // lose the first descriptor.
  bool connect(uint16_t port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
      // connection into an error here instead of a SIGPIPE that would end the process.
      ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      done += static_cast<size_t>(sent);
    }
    return true;
  }
  // Reads until `text` comes; false when the server closed first or the
  // bound passed.
  bool expect(const std::string& text) {
    // Fixed once at the start, so a server that trickles bytes cannot stretch the wait.
    Clock::time_point deadline = Clock::now() + BOT_WAIT;
    while (seen_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0) {
        // Set for an end of stream or a read error but not for a timeout, which is how runBots
        // tells a refusal from silence.
        closed_ = true;
        return false;
      }
      seen_.append(chunk, static_cast<size_t>(got));
      // Keeps memory bounded when the prompt never comes, while the tail stays so that a prompt
      // split between two reads can still match.
      if (seen_.size() > 65536) seen_.erase(0, seen_.size() - 4096);
    }
    // Text up to and including the match is used up, so the next wait for the same prompt needs a
    // new one. What came after it stays for later.
    seen_.erase(0, seen_.find(text) + text.size());
    return true;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  std::string seen_;
  bool closed_ = false;
};

}  // namespace

double percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Rounds to the nearest rank: five samples at 0.5 give 0.5 * 4 + 0.5 = 2.5, cut to index 2, the
  // middle one. The fraction must not be negative; above 1 the bound below yields the largest
  // sample.
  size_t at = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[std::min(at, samples.size() - 1)];
}

// Returns only after stop is set from elsewhere and every thread has finished. addresses and
// realPlayers must be at least 1, as both serve as divisors.
BotFigures runBots(uint16_t port, const std::atomic<bool>& stop, const BotConfig& config) {
  BotFigures total;
  std::mutex totalMutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < config.threads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread gets its own seed, so threads draw different sequences that repeat from run to
      // run for the same config.
      std::mt19937 dice(config.seed + static_cast<uint32_t>(t) * 7919u);
      BotFigures mine;
      long made = 0;
      while (!stop) {
        int index = static_cast<int>(dice() % static_cast<uint32_t>(config.addresses));
        std::string source =
            "127.3." + std::to_string(index / 250) + "." + std::to_string(1 + index % 250);
        Bot bot;
        if (!bot.connect(port, source)) continue;
        ++mine.connections;
        uint32_t action = dice() % 4;
        if (action == 0) {  // garbage, then gone
          std::string garbage(200 + dice() % 2000, '\0');
          for (char& c : garbage) c = static_cast<char>(dice());
          if (bot.send(garbage)) mine.garbageBytes += static_cast<long>(garbage.size());
          continue;
        }
        if (!bot.expect("Your name: ")) {
          // Only a connection that ended before the name prompt counts as refused; one that stays
          // silent until the bound counts as a connection alone.
          if (bot.closed()) ++mine.refusedAtOnce;
          continue;
        }
        if (action == 1) continue;  // connects and goes
        if (action == 2) {  // guesses a real player's password
          std::string name = "Load " + std::to_string(dice() % static_cast<uint32_t>(config.realPlayers));
          if (!bot.send(name + "\r\n") || !bot.expect("Password: ")) continue;
          for (int guess = 0; guess < 3 && !stop; ++guess) {
            if (!bot.send("guess" + std::to_string(dice()) + "\r\n")) break;
            // Counted when sent, whether or not the server answers it.
            ++mine.guesses;
            if (!bot.expect("Password: ")) break;
          }
          continue;
        }
        // A new player of its own.
        std::string name = "Bot " + std::to_string(t) + "x" + std::to_string(++made);
        if (!bot.send(name + "\r\n") || !bot.expect("Choose a password: ")) continue;
        if (!bot.send("botpass\r\n") || !bot.expect("The same password again: ")) continue;
        if (!bot.send("botpass\r\n") || !bot.expect("Your choice: ")) continue;
        // Reached only when the menu prompt has come, so half-finished registrations are not
        // counted.
        ++mine.newPlayers;
      }
      // Taken once as the thread ends, so the threads do not wait for each other during the storm.
      std::lock_guard<std::mutex> hold(totalMutex);
      total.connections += mine.connections;
      total.refusedAtOnce += mine.refusedAtOnce;
      total.guesses += mine.guesses;
      total.garbageBytes += mine.garbageBytes;
      total.newPlayers += mine.newPlayers;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return total;
}

}  // namespace loopback
