// Load and abuse of the telnet server over loopback: the real gunmo-bbs
// program as a child process on 127.0.0.1 and a port it picks, callers of
// our own on blocking sockets, one thread each, steered by the shop model
// (reliability/shop_model.h). Every wait is bounded, every run stops by
// itself, and the child is stopped (SIGTERM, then SIGKILL) whatever
// happens.
//
// Ownership: a run owns its BBS directory under `work`, the child and the
// callers' threads; the figures it returns are plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace loopback {

struct LoadConfig {
  std::string program;          // the gunmo-bbs program
  std::filesystem::path work;   // a folder for the BBS directory and the server's log
  int callers = 8;              // at once, one channel each
  int channels = 0;             // the server's; 0: one per caller
  int callsPerCaller = 2;       // calls each caller makes; 0: as many as the time allows
  std::chrono::seconds duration{0};  // with callsPerCaller 0: how long callers keep calling
  uint32_t seed = 1988;
  // The server's defence options: off by default, since every caller
  // comes from one address.
  std::vector<std::string> serverArguments = {"--per-address", "0", "--new-players-per-hour", "0"};
  // Caller i calls from 127.2.0.(i+1) instead of 127.0.0.1.
  bool manyAddresses = false;
  // Run on a thread of its own while the callers call, given the port and
  // told to stop when they are done (a storm of bots, say). Other players
  // it makes are appended to the file: the records checked are the run's.
  std::function<void(uint16_t port, const std::atomic<bool>& stop)> alongside;
};

struct LoadFigures {
  long calls = 0;            // whole calls: login, visits, goodbye
  long visits = 0;           // visits of the shop
  long purchases = 0;
  long sales = 0;
  long recordsChecked = 0;   // records of the file compared with the model at the end
  long bytesChanged = 0;     // bytes of the file that differ from the model's
  long rssWarmKiB = 0;       // the server's VmRSS once every caller has made a call
  long rssEndKiB = 0;        // and when the last caller is done
  bool serverStayedUp = false;
  std::vector<double> keystrokeMs;  // each visit's "v": from the key to the shop's answer
  std::vector<std::string> errors;  // what went wrong, one line each
};

LoadFigures runLoad(const LoadConfig& config);

struct AbuseConfig {
  std::string program;
  std::filesystem::path work;
  int channels = 8;
  int idleSeconds = 3;          // silent callers are sent away after this
  size_t garbageBytes = 64 * 1024;   // per garbage connection
  int garbageConnections = 3;
  int negotiations = 20000;     // per option flood
  int floods = 2;
  size_t longLine = 256 * 1024; // characters of each very long line
  int unreadKeys = 30000;       // keys the caller who never reads sends at most
  uint32_t seed = 1988;
};

struct AbuseFigures {
  long garbageSent = 0;         // bytes of garbage sent in all
  long garbageDropped = 0;      // garbage connections the server ended
  long negotiationsSent = 0;
  long longLinesAnswered = 0;   // very long lines after which the caller was served
  long unreadKeysSent = 0;
  bool nonReaderDropped = false;
  long attempts = 0;            // connections tried while the channels were full
  long madeRoom = 0;            // silent callers closed (and told) to seat them
  bool idleSentAway = false;    // a silent caller was sent away at the idle time
  long witnessVisits = 0;       // whole visits of a caller served throughout
  long rssBeforeKiB = 0;
  long rssAfterKiB = 0;
  long recordsChecked = 0;
  long bytesChanged = 0;
  bool serverStayedUp = false;
  std::vector<std::string> errors;
};

AbuseFigures runAbuse(const AbuseConfig& config);

}  // namespace loopback
