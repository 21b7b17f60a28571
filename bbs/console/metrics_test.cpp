/*
 * Checks the metrics text against figures set by hand, then the two figures read from the running
 * process. someCounters and someGauges supply the same known state to both text tests: one looks
 * for exact lines and for stray label values, the other has promtool judge the format where it is
 * installed.
 */
#include "bbs/console/metrics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "bbs/testing/process_test_support.h"
#include "bbs/testing/test_support.h"

namespace {

MetricCounters someCounters() {
  MetricCounters counters;
  // The last kind is not among the fixed names, so its connection must be counted under "other".
  const CallerKind telnet{"telnet"}, web{"web"}, strange{"a-new-way-in"};
  counters.accept(telnet);
  counters.accept(telnet);
  counters.accept(web);
  counters.accept(strange);
  counters.refuse(telnet, RefusedFor::Banned);
  counters.login(LoginOutcome::NewPlayer);
  counters.login(LoginOutcome::WrongPassword);
  counters.login(LoginOutcome::WrongPassword);
  counters.visitsBegun = 3;
  counters.visitsWrittenBack = 2;
  counters.visitsFailed = 1;
  // The first two fall in the 0.0005 bucket, 0.003 in 0.005, 0.7 in 1, and 9.0 lies past the last
  // bound.
  for (double seconds : {0.0002, 0.0005, 0.003, 0.7, 9.0}) counters.keyAnswer.observe(seconds);
  return counters;
}

MetricGauges someGauges() {
  MetricGauges gauges;
  // The other pairs stay at zero, which lets the test check that zeros are written as well.
  gauges.callers[metricKind("ssh")][static_cast<size_t>(CallerWhere::Shop)] = 2;
  gauges.bansInForce = 4;
  gauges.passwordChecksWaiting = 1;
  gauges.logLinesLost = 7;
  gauges.recordedBytesLost = 1234;
  // 5 MiB, which must come out as 5242880, without an exponent.
  gauges.residentBytes = 5u << 20;
  gauges.openDescriptors = 12;
  return gauges;
}

TEST(MetricsTest, TheTextHoldsEachFigureUnderItsFixedLabels) {
  std::string text = metricsText(someCounters(), someGauges());
  // The newline belongs to each expected line: without it, "gunmo_bans_in_force 4" would also be
  // found in a line ending in 42.
  for (const char* line : {
           "gunmo_callers{kind=\"ssh\",where=\"shop\"} 2\n",
           "gunmo_callers{kind=\"telnet\",where=\"login\"} 0\n",
           "gunmo_connections_accepted_total{kind=\"telnet\"} 2\n",
           "gunmo_connections_accepted_total{kind=\"web\"} 1\n",
           "gunmo_connections_accepted_total{kind=\"other\"} 1\n",
           "gunmo_connections_refused_total{kind=\"telnet\",reason=\"banned\"} 1\n",
           "gunmo_connections_refused_total{kind=\"web\",reason=\"busy\"} 0\n",
           "gunmo_logins_total{outcome=\"new_player\"} 1\n",
           "gunmo_logins_total{outcome=\"wrong_password\"} 2\n",
           "gunmo_bans_in_force 4\n",
           "gunmo_visits_begun_total 3\n",
           "gunmo_visits_written_back_total 2\n",
           "gunmo_visits_failed_total 1\n",
           "gunmo_log_lines_lost_total 7\n",
           "gunmo_recorded_bytes_lost_total 1234\n",
           "gunmo_password_checks_waiting 1\n",
           "process_resident_memory_bytes 5242880\n",
           "process_open_fds 12\n",
           "# TYPE gunmo_key_answer_seconds histogram\n",
           // Cumulative: 0.0005 holds both of the first two, +Inf all five.
           "gunmo_key_answer_seconds_bucket{le=\"0.0005\"} 2\n",
           "gunmo_key_answer_seconds_bucket{le=\"0.001\"} 2\n",
           "gunmo_key_answer_seconds_bucket{le=\"0.005\"} 3\n",
           "gunmo_key_answer_seconds_bucket{le=\"1\"} 4\n",
           "gunmo_key_answer_seconds_bucket{le=\"2.5\"} 4\n",
           "gunmo_key_answer_seconds_bucket{le=\"+Inf\"} 5\n",
           "gunmo_key_answer_seconds_count 5\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line;
  }
  // Every label value is one of the fixed names.
  std::set<std::string> values;
  // The group captures what stands between the quotes; the set keeps each value once.
  std::regex label("[a-z]+=\"([^\"]*)\"");
  for (std::sregex_iterator it(text.begin(), text.end(), label), end; it != end; ++it) {
    values.insert((*it)[1]);
  }
  for (const std::string& value : values) {
    // regex_match needs the whole value to fit: a fixed name, a bucket's bound or +Inf.
    // "a-new-way-in" would fail on its hyphens.
    EXPECT_TRUE(std::regex_match(value, std::regex("[a-z_]+|[0-9.]+|\\+Inf"))) << value;
  }
}

TEST(MetricsTest, PromtoolPassesTheText) {
  std::optional<std::filesystem::path> promtool = findOnPath("promtool");
  if (!promtool) GTEST_SKIP() << "no promtool (Debian's prometheus) on the PATH";
  TempDir temp;
  writeFile(temp.path() / "metrics.txt", metricsText(someCounters(), someGauges()));
  // promtool reads the metrics from standard input; its output and errors go to a file, shown if
  // the check fails.
  std::string command = promtool->string() + " check metrics <'" + (temp.path() / "metrics.txt").string() +
                        "' >'" + (temp.path() / "out").string() + "' 2>&1";
  int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << readFile(temp.path() / "out");
}

// The bounds are loose because the true figures vary: more than 1 MiB resident, and at least three
// descriptors, for standard input, output and error.
TEST(MetricsTest, TheProcessFiguresAreRead) {
  EXPECT_GT(residentMemoryBytes(), 1u << 20);
  uint64_t before = openDescriptorCount();
  EXPECT_GE(before, 3u);
  // Opens one more descriptor, so the second count must be exactly one higher; nothing else may
  // open or close one in between.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(openDescriptorCount(), before + 1);
  std::fclose(file);
}

}  // namespace
