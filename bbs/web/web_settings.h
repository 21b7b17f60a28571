// What the sysop sets for callers from a browser (serve --web and its
// companions). Free of Asio and Beast, so that the server's header stays light.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct WebSettings {
  std::string host = "127.0.0.1";   // where the page and its WebSocket listen
  uint16_t port = 0;                // 0 picks a free port
  std::string certFile;             // with keyFile: HTTPS and WSS; both "" for plain HTTP
  std::string keyFile;
  std::vector<std::string> origins; // host names a browser may call the BBS by, beside host and localhost
  std::string trustedProxy;         // the one address whose X-Forwarded-For is believed; "" for none
  // How long a kept-alive HTTP connection lives, whatever it asks: a page
  // loads in seconds, and one that keeps asking must not hold its place.
  std::chrono::milliseconds keepAliveLifetime = std::chrono::seconds(60);
  // How long a logged-in caller's call is held after its connection
  // dropped, for the page to take up again; 0: never held.
  std::chrono::milliseconds resumeTime = std::chrono::seconds(60);
};
