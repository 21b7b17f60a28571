// The sysop's console in a browser and the metrics (bbs/console/): the
// listeners, and what they ask of the server.
#include <string>

#include "bbs/console/metrics_token.h"
#include "bbs/control/control_commands.h"
#include "bbs/server/server_impl.h"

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
  gauges.residentBytes = residentMemoryBytes();
  gauges.openDescriptors = openDescriptorCount();
  return ::metricsText(counters, gauges);
}

std::unique_ptr<ScreenWatch> Server::Impl::watchScreen(int channel, Output, std::function<void()>,
                                                       std::string& error) {
  error = "no live view of channel " + std::to_string(channel) + " in this build";
  return nullptr;
}

nlohmann::json Server::Impl::recordings() { return nullptr; }

std::optional<std::string> Server::Impl::recording(const std::string&, std::string& error) {
  error = "calls are not recorded";
  return std::nullopt;
}
