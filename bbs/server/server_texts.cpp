/*
 * Builds the caller texts that carry a number or a reason, as strings with bare \n line ends and
 * without shared state; the idle warning takes its time from leadText(), and the sysop's reason is
 * wrapped because its length varies.
 */
#include "bbs/server/server_texts.h"

#include "bbs/terminal/text_wrap.h"

std::string busyText(int channels) {
  return (channels == 1 ? std::string("\nThe one line of this BBS is busy.")
                        : "\nAll " + std::to_string(channels) + " lines of this BBS are busy.") +
         " Please call again later.\n";
}

std::string idleWarningText(std::chrono::milliseconds lead) {
  return "\n\nAre you still there? Without a key from you the call ends in " + leadText(lead) + ".\n";
}

std::string endedBySysopText(std::string_view whyCp437) {
  if (whyCp437.empty()) return "\n\nThe sysop has ended your call.\n";
  return "\n\n" + wrapText("The sysop has ended your call: " + std::string(whyCp437)) + "\n";
}

std::string leadText(std::chrono::milliseconds lead) {
  auto plural = [](long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
  };
  // The largest unit that divides evenly wins: 120000 gives "2 minutes", 90000 gives "90 seconds"
  // and 1500 gives "1500 ms".
  if (lead.count() % 60000 == 0) return plural(lead.count() / 60000, "minute");
  if (lead.count() % 1000 == 0) return plural(lead.count() / 1000, "second");
  return std::to_string(lead.count()) + " ms";
}
