// Where the sysop's console, or the metrics alone, listen (serve --console
// and --metrics). Free of Asio and Beast, so that the server's header
// stays light.
#pragma once

#include <cstdint>
#include <string>

struct ConsoleSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 0;       // 0 picks a free one
  std::string certFile;    // with keyFile: HTTPS; both "" for plain HTTP
  std::string keyFile;
  bool metricsOnly = false;     // serve --metrics: /metrics alone
  int codeSeconds = 300;        // a sign-in code's life
  std::string metricsToken;     // METRICS.TOKEN's, set by the server when it starts
};
