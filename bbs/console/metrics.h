// The BBS's figures for a monitoring system, in the Prometheus text format
// (0.0.4): what the server counts as things happen (MetricCounters, on the
// event loop), and what it reads at each scrape (MetricGauges). Every label
// comes from a fixed set below (a kind of connection, a reason, an
// outcome), never from an address or a name, so a scraper's series stay
// few whatever callers do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/server/caller_hub.h"
#include "bbs/server/connection.h"
#include "bbs/login/login_outcome.h"

// The kinds of connection the metrics name: a fixed set, whatever a
// listener calls itself (one it does not hold is counted as "other").
constexpr std::array<std::string_view, 6> METRIC_KIND_NAMES = {"telnet", "web", "ssh", "rlogin", "local",
                                                               "other"};
constexpr size_t METRIC_KINDS = METRIC_KIND_NAMES.size();
size_t metricKind(std::string_view kindName);

// RefusedFor (bbs/server/caller_hub.h) as the metrics' label.
std::string_view refusedForName(RefusedFor reason);

std::string_view loginOutcomeName(LoginOutcome outcome);

enum class CallerWhere { Login, Game, Shop, Count };
std::string_view callerWhereName(CallerWhere where);

// Seconds, with fixed upper bounds: one more bucket (+Inf) holds the rest.
struct Histogram {
  static constexpr std::array<double, 12> BOUNDS = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                    0.05,   0.1,   0.25,   0.5,   1,    2.5};
  std::array<uint64_t, BOUNDS.size()> inBucket{};  // each observation in its own bucket only
  uint64_t count = 0;
  double sum = 0;
  void observe(double seconds);
};

struct MetricCounters {
  std::array<uint64_t, METRIC_KINDS> accepted{};
  std::array<std::array<uint64_t, static_cast<size_t>(RefusedFor::Count)>, METRIC_KINDS> refused{};
  std::array<uint64_t, static_cast<size_t>(LoginOutcome::Count)> logins{};
  uint64_t visitsBegun = 0;
  uint64_t visitsWrittenBack = 0;
  uint64_t visitsFailed = 0;
  Histogram keyAnswer;  // from a key's arrival to the send of what it made

  void accept(const CallerKind& kind) { ++accepted[metricKind(kind.name)]; }
  void refuse(const CallerKind& kind, RefusedFor reason) {
    ++refused[metricKind(kind.name)][static_cast<size_t>(reason)];
  }
  void login(LoginOutcome outcome) { ++logins[static_cast<size_t>(outcome)]; }
};

struct MetricGauges {
  std::array<std::array<uint64_t, static_cast<size_t>(CallerWhere::Count)>, METRIC_KINDS> callers{};
  uint64_t bansInForce = 0;
  uint64_t passwordChecksWaiting = 0;
  uint64_t logLinesLost = 0;
  uint64_t recordedBytesLost = 0;
  uint64_t residentBytes = 0;
  uint64_t openDescriptors = 0;
};

// The whole text a scrape gets.
std::string metricsText(const MetricCounters& counters, const MetricGauges& gauges);

// This process's resident memory (/proc/self/statm) and open descriptors
// (/proc/self/fd); 0 where the system does not tell.
uint64_t residentMemoryBytes();
uint64_t openDescriptorCount();
