// The sysop's console in a browser and the metrics (bbs/console/): the
// listeners, and what they ask of the server.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "bbs/console/metrics_token.h"
#include "bbs/control/control_commands.h"
#include "bbs/recording/cast_format.h"
#include "bbs/recording/recordings_list.h"
#include "bbs/server/server_impl.h"
#include "common/beneath.h"
#include "common/time_text.h"

void Server::Impl::openConsole() {
  if (!config.console && !config.metrics) return;
  std::string error;
  std::optional<MetricsToken> token = loadOrMakeMetricsToken(config.directory, error);
  if (!token) throw std::runtime_error("metrics: " + error);
  if (token->made) log(std::string("made the metrics token ") + METRICS_TOKEN_FILE_NAME);
  if (config.console) {
    ConsoleSettings settings = *config.console;
    settings.metricsOnly = false;
    settings.metricsToken = token->token;
    consoleSignIns.setCodeLifetime(std::chrono::seconds(settings.codeSeconds));
    console = std::make_unique<ConsoleListener>(*this, settings);
  }
  if (config.metrics) {
    ConsoleSettings settings = *config.metrics;
    settings.metricsOnly = true;
    settings.metricsToken = token->token;
    metricsOnly = std::make_unique<ConsoleListener>(*this, settings);
  }
}

nlohmann::json Server::Impl::consoleRequest(const nlohmann::json& request, std::string_view actor) {
  return controlReply(request, *this, actor);
}

std::string Server::Impl::metricsText() {
  MetricGauges gauges;
  for (const CallerSummary& caller : callers()) {
    CallerWhere where = caller.where == "shop"   ? CallerWhere::Shop
                        : caller.where == "game" ? CallerWhere::Game
                                                 : CallerWhere::Login;
    ++gauges.callers[metricKind(caller.kind)][static_cast<size_t>(where)];
  }
  gauges.bansInForce = defence.bans().bans().size();
  gauges.passwordChecksWaiting = pool.hashesWaiting();
  gauges.logLinesLost = config.logLinesLost ? config.logLinesLost() : 0;
  gauges.recordedBytesLost = recorder ? recorder->bytesLost() : 0;
  gauges.residentBytes = residentMemoryBytes();
  gauges.openDescriptors = openDescriptorCount();
  return ::metricsText(counters, gauges);
}

namespace {

// A console page's live view of one channel, let go with it.
class ChannelWatch : public ScreenWatch {
 public:
  ChannelWatch(ControlTarget& server, uint64_t view, std::weak_ptr<int> screensAlive)
      : server_(server), view_(view), screensAlive_(std::move(screensAlive)) {}
  ~ChannelWatch() override {
    if (screensAlive_.lock()) server_.unwatch(view_);
  }

 private:
  ControlTarget& server_;
  uint64_t view_;
  std::weak_ptr<int> screensAlive_;
};

// The newest recordings the page lists; the rest are there for
// recordings list and play.
constexpr size_t CONSOLE_RECORDINGS = 200;
// A recording larger than this is not played in the page (it would be read
// whole on the event loop, and sent whole): gunmo-bbs play shows it.
constexpr uint64_t CONSOLE_RECORDING_BYTES = 32 * 1024 * 1024;

// The file's first `size` bytes, up to its last whole line: a call being
// recorded may be mid-line.
std::optional<std::string> wholeLines(int fd, size_t size, std::string& error) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t read = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      error = "the recording cannot be read";
      return std::nullopt;
    }
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  bytes.resize(got);
  bytes.resize(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n') + 1);
  return bytes;
}

}  // namespace

std::unique_ptr<ScreenWatch> Server::Impl::watchScreen(int channel, Output output, Ended ended,
                                                       std::string& error) {
  // The page's socket has its own bound (a page that does not read is
  // closed, and its watch with it), so the view never says "too slow".
  uint64_t view = watch(
      channel,
      [output = std::move(output)](std::string_view utf8) {
        output(utf8);
        return true;
      },
      std::move(ended), error);
  if (view == 0) return nullptr;
  return std::make_unique<ChannelWatch>(*this, view, screensAlive);
}

nlohmann::json Server::Impl::recordings() {
  if (!config.record) return nullptr;
  std::vector<RecordingListing> listings = listRecordings(config.directory, RecordingFilter{});
  nlohmann::json list = nlohmann::json::array();
  const std::string prefix = std::string(RECORDS_FOLDER) + "/";
  for (auto listing = listings.rbegin(); listing != listings.rend() && list.size() < CONSOLE_RECORDINGS;
       ++listing) {
    if (!listing->path.starts_with(prefix)) continue;
    std::string title = listing->name.empty() ? std::string("(no title)") : listing->name;
    if (listing->channel >= 0) title += " on channel " + std::to_string(listing->channel);
    if (!listing->kind.empty()) title += " (" + listing->kind + ")";
    if (!listing->address.empty()) title += " from " + listing->address;
    list.push_back({{"path", listing->path.substr(prefix.size())},
                    {"title", title},
                    {"started", utcTimeText(listing->start)},
                    {"seconds", listing->seconds},
                    {"bytes", listing->bytes},
                    {"ended", listing->ended ? nlohmann::json(*listing->ended) : nlohmann::json()}});
  }
  return list;
}

std::optional<std::string> Server::Impl::recording(const std::string& path, std::string& error) {
  if (!config.record) {
    error = "calls are not recorded";
    return std::nullopt;
  }
  HeldDirectory directory(config.directory);
  int fd = directory.valid() ? directory.openFile(std::string(RECORDS_FOLDER) + "/" + path, O_RDONLY) : -1;
  if (fd < 0) {
    error = "no such recording";
    return std::nullopt;
  }
  std::optional<std::string> bytes;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    error = "no such recording";
  } else if (static_cast<uint64_t>(status.st_size) > CONSOLE_RECORDING_BYTES) {
    error = "the recording is too large to play here: play it with gunmo-bbs play";
  } else {
    bytes = wholeLines(fd, static_cast<size_t>(status.st_size), error);
  }
  ::close(fd);
  return bytes;
}
