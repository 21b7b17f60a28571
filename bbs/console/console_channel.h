// What one signed-in console page and the server say to each other over
// its WebSocket, apart from the socket itself: one JSON object a text
// frame each way.
// To the page:
//   {"type":"hello","session":ID}                     first
//   {"type":"log","lines":[...]}                      the last 500, then each new line
//   {"type":"callers","callers":[...]}                as `who` gives them, when they change
//   {"type":"bans","bans":[{"network","until","reason"}]}
//   {"type":"recordings","recordings":[...] or null}
//   {"type":"screen","channel":N,"data":TEXT}         a live view's output
//   {"type":"screen_end","channel":N,"why":TEXT}
//   {"type":"reply","id":N,"reply":{...}}             the answer to a request
//   {"type":"signed_out"}                             the session ended; the socket closes
// From the page, each with an "id" its reply repeats:
//   {"command":"kick"|"say"|"ban"|"unban",...}        as on the control socket
//   {"command":"watch","channel":N}, {"command":"unwatch"}
//   {"command":"recordings"}
//
// Lives on the event loop. Ownership: the console socket owns its
// channel; the channel's timer and log follow end with it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bbs/console/console_backend.h"

constexpr std::chrono::seconds CONSOLE_REFRESH{1};

class ConsoleChannel {
 public:
  using Send = std::function<void(std::string text)>;
  using Close = std::function<void()>;

  ConsoleChannel(ConsoleBackend& backend, std::string session, Send send, Close close);
  ~ConsoleChannel();
  ConsoleChannel(const ConsoleChannel&) = delete;
  ConsoleChannel& operator=(const ConsoleChannel&) = delete;

  // Says hello and what there is to show; then refreshes each second.
  void start();
  // One text frame from the page.
  void received(std::string_view text);
  // The socket is going: nothing more is sent.
  void stop();

 private:
  void refresh();
  void schedule();
  void answer(const nlohmann::json& request);
  nlohmann::json watch(const nlohmann::json& request);
  void sendJson(const nlohmann::json& message);
  void sendIfChanged(const char* type, const char* field, const nlohmann::json& value, std::string& last);

  ConsoleBackend& backend_;
  std::string session_;
  Send send_;
  Close close_;
  asio::steady_timer timer_;
  int following_ = 0;
  std::unique_ptr<ScreenWatch> watch_;
  int watched_ = -1;
  std::string lastCallers_, lastBans_;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
