/*
 * Turns the counters and gauges into the Prometheus text, and reads two process figures from
 * /proc. metricsText appends one family after another to a single Exposition, which it empties at
 * the end. Loops over an enum run up to its Count and get each label from the matching name
 * function, so the arrays, the enums and the names must agree. Series are written at zero too, so
 * they are there from the first scrape on.
 */
#include "bbs/console/metrics.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>

namespace {

using Labels = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A number as Prometheus reads it, in its shortest exact form: integers
// without a point, 0.0005 as it is written.
std::string numberText(double value) {
  char text[400];  // the largest double, written out
  // The fixed format keeps exponents out: 2 becomes "2", and 0.0005 stays "0.0005". to_chars
  // writes no terminating null, so the string is cut at written.ptr.
  std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

// Builds the text in the order of the calls: family() has to come before the samples of that name,
// and those samples have to follow together, as the format groups them.
class Exposition {
 public:
  void family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP " + std::string(name) + ' ' + std::string(help) + '\n';
    out_ += "# TYPE " + std::string(name) + ' ' + std::string(type) + '\n';
  }
  // Label values are fixed names, which need no escaping.
  void sample(std::string_view name, Labels labels, double value) {
    out_ += name;
    // Without labels the braces are left out altogether: "gunmo_bans_in_force 4".
    if (labels.size() != 0) {
      out_ += '{';
      bool first = true;
      for (const auto& [label, text] : labels) {
        if (!first) out_ += ',';
        first = false;
        out_ += std::string(label) + "=\"" + std::string(text) + '"';
      }
      out_ += '}';
    }
    out_ += ' ' + numberText(value) + '\n';
  }
  void single(std::string_view name, std::string_view type, std::string_view help, double value) {
    family(name, type, help);
    sample(name, {}, value);
  }
  // Moves the text out, so this is the last call on the object.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// The kind must be below METRIC_KINDS; the index is not checked.
std::string_view kindName(size_t kind) { return METRIC_KIND_NAMES[kind]; }

// Adds up the separate buckets, since the format wants each one to include all those below it: 2,
// 0, 0, 1 in the first four are written as 2, 2, 2, 3.
void histogram(Exposition& out, std::string_view name, std::string_view help, const Histogram& h) {
  out.family(name, "histogram", help);
  std::string bucket = std::string(name) + "_bucket";
  uint64_t below = 0;
  for (size_t i = 0; i < Histogram::BOUNDS.size(); ++i) {
    below += h.inBucket[i];
    // The label is a view into numberText's temporary string, which lives until the end of this
    // statement; Labels must not be kept longer.
    out.sample(bucket, {{"le", numberText(Histogram::BOUNDS[i])}}, static_cast<double>(below));
  }
  // Taken from count and not from the running total, because observations above the last bound are
  // in no bucket.
  out.sample(bucket, {{"le", "+Inf"}}, static_cast<double>(h.count));
  out.sample(std::string(name) + "_sum", {}, h.sum);
  out.sample(std::string(name) + "_count", {}, static_cast<double>(h.count));
}

}  // namespace

// The loop leaves out the last name, "other", whose index is the answer for whatever matches none
// before it: "web" gives 1, an unknown name 5.
size_t metricKind(std::string_view kindName) {
  for (size_t kind = 0; kind + 1 < METRIC_KINDS; ++kind) {
    if (METRIC_KIND_NAMES[kind] == kindName) return kind;
  }
  return METRIC_KINDS - 1;
}

// These words are label values: changing one ends the old series and begins a new one in the
// monitoring system. Count is the number of reasons and not a reason, so it falls through to
// "other".
std::string_view refusedForName(RefusedFor reason) {
  switch (reason) {
    case RefusedFor::Banned: return "banned";
    case RefusedFor::PerAddress: return "per_address";
    case RefusedFor::Busy: return "busy";
    case RefusedFor::Host: return "host";
    case RefusedFor::Origin: return "origin";
    case RefusedFor::ForwardedFor: return "forwarded_for";
    case RefusedFor::TooMany: return "too_many";
    case RefusedFor::LoggingIn: return "logging_in";
    case RefusedFor::NotListed: return "not_listed";
    case RefusedFor::ResumeCode: return "resume_code";
    case RefusedFor::Stopping: return "stopping";
    case RefusedFor::Count: break;
  }
  return "other";
}

std::string_view loginOutcomeName(LoginOutcome outcome) {
  switch (outcome) {
    case LoginOutcome::Known: return "known";
    case LoginOutcome::NewPlayer: return "new_player";
    case LoginOutcome::WrongPassword: return "wrong_password";
    case LoginOutcome::Count: break;
  }
  return "other";
}

std::string_view callerWhereName(CallerWhere where) {
  switch (where) {
    case CallerWhere::Login: return "login";
    case CallerWhere::Game: return "game";
    case CallerWhere::Shop: return "shop";
    case CallerWhere::Count: break;
  }
  return "other";
}

// lower_bound finds the first bound not below the value, so a value equal to a bound falls in that
// bound's bucket, as "le" (less or equal) asks. 0.0005 goes in the first bucket, 0.7 in the one
// for 1, and 9.0 in none: it shows only in count and sum.
void Histogram::observe(double seconds) {
  auto bound = std::lower_bound(BOUNDS.begin(), BOUNDS.end(), seconds);
  if (bound != BOUNDS.end()) ++inBucket[static_cast<size_t>(bound - BOUNDS.begin())];
  ++count;
  sum += seconds;
}

// Counts are passed as double, which holds whole numbers exactly up to 2^53.
std::string metricsText(const MetricCounters& counters, const MetricGauges& gauges) {
  Exposition out;
  out.family("gunmo_callers", "gauge", "Callers on a channel, by kind of connection and where they are.");
  for (size_t kind = 0; kind < METRIC_KINDS; ++kind) {
    // Every pair is written, 6 kinds by 3 places, so 18 samples whoever is on.
    for (size_t where = 0; where < static_cast<size_t>(CallerWhere::Count); ++where) {
      out.sample("gunmo_callers",
                 {{"kind", kindName(kind)}, {"where", callerWhereName(static_cast<CallerWhere>(where))}},
                 static_cast<double>(gauges.callers[kind][where]));
    }
  }
  out.family("gunmo_connections_accepted_total", "counter", "Connections accepted, by kind.");
  for (size_t kind = 0; kind < METRIC_KINDS; ++kind) {
    out.sample("gunmo_connections_accepted_total", {{"kind", kindName(kind)}},
               static_cast<double>(counters.accepted[kind]));
  }
  out.family("gunmo_connections_refused_total", "counter",
             "Connections turned away before a channel, by kind and reason.");
  for (size_t kind = 0; kind < METRIC_KINDS; ++kind) {
    for (size_t reason = 0; reason < static_cast<size_t>(RefusedFor::Count); ++reason) {
      out.sample("gunmo_connections_refused_total",
                 {{"kind", kindName(kind)}, {"reason", refusedForName(static_cast<RefusedFor>(reason))}},
                 static_cast<double>(counters.refused[kind][reason]));
    }
  }
  out.family("gunmo_logins_total", "counter", "Logins, by outcome.");
  for (size_t outcome = 0; outcome < static_cast<size_t>(LoginOutcome::Count); ++outcome) {
    out.sample("gunmo_logins_total", {{"outcome", loginOutcomeName(static_cast<LoginOutcome>(outcome))}},
               static_cast<double>(counters.logins[outcome]));
  }
  out.single("gunmo_bans_in_force", "gauge", "Bans in force.", static_cast<double>(gauges.bansInForce));
  out.single("gunmo_visits_begun_total", "counter", "Visits to the shop begun.",
             static_cast<double>(counters.visitsBegun));
  out.single("gunmo_visits_written_back_total", "counter",
             "Visits that wrote the player's record back.", static_cast<double>(counters.visitsWrittenBack));
  out.single("gunmo_visits_failed_total", "counter", "Visits whose hand-back failed.",
             static_cast<double>(counters.visitsFailed));
  out.single("gunmo_log_lines_lost_total", "counter", "Log lines dropped (a full queue, a failed write).",
             static_cast<double>(gauges.logLinesLost));
  out.single("gunmo_recorded_bytes_lost_total", "counter", "Bytes of call recordings dropped.",
             static_cast<double>(gauges.recordedBytesLost));
  histogram(out, "gunmo_key_answer_seconds",
            "Time from a caller's key arriving to the send of the answer it made.", counters.keyAnswer);
  out.single("gunmo_password_checks_waiting", "gauge", "Password checks waiting for a worker.",
             static_cast<double>(gauges.passwordChecksWaiting));
  out.single("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
             static_cast<double>(gauges.residentBytes));
  out.single("process_open_fds", "gauge", "Number of open file descriptors.",
             static_cast<double>(gauges.openDescriptors));
  return out.take();
}

// The second field of statm is the resident size in pages: 1280 pages of 4096 bytes make 5242880.
// A file that cannot be opened or parsed gives 0.
uint64_t residentMemoryBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  long page = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 on failure, which would become a huge number if cast.
  return page > 0 ? resident * static_cast<uint64_t>(page) : 0;
}

uint64_t openDescriptorCount() {
  std::error_code error;
  uint64_t count = 0;
  // The error_code forms do not throw: if the directory cannot be opened, the loop does not run
  // and the result is 0.
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error)) {
    ++count;
  }
  // The iterator's own descriptor is one of them.
  return count > 0 ? count - 1 : 0;
}
