#include "bbs/server/service_notice.h"

#include <systemd/sd-daemon.h>

#include "common/plural.h"

namespace {

// Controls would end the line early; systemd shows the status as it is.
std::string statusLine(const std::string& status) {
  std::string line = "STATUS=";
  for (char c : status) line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
  return line;
}

void notice(const std::string& state) {
  // Without NOTIFY_SOCKET this returns 0 and sends nothing; a failure to
  // reach systemd is no reason to stop serving.
  (void)sd_notify(0, state.c_str());
}

}  // namespace

void noticeReady(const std::string& status) { notice("READY=1\n" + statusLine(status)); }

void noticeStatus(const std::string& status) { notice(statusLine(status)); }

void noticeStopping(const std::string& status) { notice("STOPPING=1\n" + statusLine(status)); }

std::string callersStatus(int callers, int channels) {
  return counted(callers, "caller", "callers") + " on " +
         counted(channels, "channel", "channels");
}
