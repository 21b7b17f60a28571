/*
 * Runs one signed-in page's conversation with the server. start() sends the opening state and
 * follows the log; refresh() then polls callers and bans on a timer and sends what changed.
 * received() checks a message and the session, and answer() passes it to the backend or handles it
 * here. Messages leave through sendJson(), which falls silent after stop(), and callbacks that may
 * run late check the shared alive_ flag before touching the channel.
 */
#include "bbs/console/console_channel.h"

#include "bbs/console/console_auth.h"
#include "bbs/console/log_tail.h"

using nlohmann::json;

namespace {

// What the page may ask the control protocol for; the rest (stop, and
// whatever comes later) stays with the shell's tools.
bool consoleCommand(const std::string& command) {
  return command == "kick" || command == "say" || command == "ban" || command == "unban";
}

// The reply to a request that is not a reply's.
json error(const std::string& why) { return {{"ok", false}, {"error", why}}; }

}  // namespace

ConsoleChannel::ConsoleChannel(ConsoleBackend& backend, std::string session, Send send, Close close)
    : backend_(backend),
      session_(std::move(session)),
      send_(std::move(send)),
      close_(std::move(close)),
      timer_(backend.io()) {}

ConsoleChannel::~ConsoleChannel() { stop(); }

// Runs once, whether called directly or from the destructor. The flags are set first, so callbacks
// already queued do nothing when they run.
void ConsoleChannel::stop() {
  if (stopped_) return;
  stopped_ = true;
  *alive_ = false;
  timer_.cancel();
  // The log callback holds a bare this, so it must be withdrawn before the channel goes. Zero
  // means start() never followed the log.
  if (following_ != 0) backend_.logTail().unfollow(following_);
  // Let go after this call returns: stop() may come from inside the watch.
  if (watch_) asio::post(backend_.io(), [watch = std::shared_ptr<ScreenWatch>(std::move(watch_))] {});
}

void ConsoleChannel::start() {
  sendJson({{"type", "hello"}, {"session", session_}});
  sendJson({{"type", "log"}, {"lines", backend_.logTail().lines()}});
  following_ = backend_.logTail().follow([this](std::string_view line) {
    sendJson({{"type", "log"}, {"lines", json::array({std::string(line)})}});
  });
  // Sent here and when the page asks; refresh() does not poll the recordings.
  sendJson({{"type", "recordings"}, {"recordings", backend_.recordings()}});
  refresh();
}

void ConsoleChannel::schedule() {
  timer_.expires_after(CONSOLE_REFRESH);
  // The handler holds its own reference to the flag, so it can still read it after the channel is
  // destroyed. Cancelling the timer arrives as an error and ends that wait.
  timer_.async_wait([this, alive = alive_](const error_code& error) {
    if (!error && *alive) refresh();
  });
}

void ConsoleChannel::refresh() {
  if (stopped_) return;
  // open() leaves the idle time alone, so polling does not keep an unattended page signed in.
  // Returning without schedule() ends the polling.
  if (!backend_.consoleAuth().open(session_)) {
    sendJson({{"type", "signed_out"}});
    close_();
    return;
  }
  json who = backend_.consoleRequest({{"command", "who"}}, "");
  // A failed request sends nothing, and the page keeps the list it has.
  if (who.value("ok", false)) sendIfChanged("callers", "callers", who["callers"], lastCallers_);
  json bans = backend_.consoleRequest({{"command", "bans"}}, "");
  if (bans.value("ok", false)) sendIfChanged("bans", "bans", bans["bans"], lastBans_);
  schedule();
}

void ConsoleChannel::sendIfChanged(const char* type, const char* field, const json& value,
                                   std::string& last) {
  // The serialized text is what gets compared. It is never empty, so clearing last forces the next
  // send.
  std::string text = value.dump();
  if (text == last) return;
  last = std::move(text);
  sendJson({{"type", type}, {field, value}});
}

void ConsoleChannel::received(std::string_view text) {
  if (stopped_) return;
  // With exceptions off, bad JSON gives a discarded value, which is not an object and is refused
  // below.
  json request = json::parse(text, nullptr, false);
  if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer()) {
    return sendJson({{"type", "reply"}, {"id", nullptr}, {"reply", error("not a request")}});
  }
  // A page that acts is in use: its idle time starts again.
  if (!backend_.consoleAuth().touch(session_)) {
    sendJson({{"type", "signed_out"}});
    return close_();
  }
  answer(request);
}

void ConsoleChannel::answer(const json& request) {
  json id = request["id"];
  json asked = request;
  // The id only pairs the reply with its request on the page, so the backend does not get it.
  asked.erase("id");
  // A missing command is inserted as null here, and so fails the string test below.
  const json& command = asked["command"];
  json reply;
  if (!command.is_string()) {
    reply = error("the request has no \"command\"");
  } else if (consoleCommand(command.get<std::string>())) {
    // The short session id names the actor, as in "console 1a2b3c4d".
    reply = backend_.consoleRequest(asked, "console " + session_);
    lastCallers_.clear();  // shown again at once
    lastBans_.clear();
  } else if (command == "watch") {
    reply = watch(asked);
  } else if (command == "unwatch") {
    watch_.reset();
    watched_ = -1;
    reply = {{"ok", true}};
  } else if (command == "recordings") {
    sendJson({{"type", "recordings"}, {"recordings", backend_.recordings()}});
    reply = {{"ok", true}};
  } else {
    reply = error("the console has no command " + command.get<std::string>().substr(0, 40));
  }
  sendJson({{"type", "reply"}, {"id", id}, {"reply", reply}});
  // A command that cleared the lists brings the next refresh forward, after its reply. stopped_ is
  // checked again because handling the request may have stopped the channel.
  if (!stopped_ && (lastCallers_.empty() || lastBans_.empty())) {
    timer_.cancel();
    refresh();
  }
}

json ConsoleChannel::watch(const json& request) {
  const json& channel = request.value("channel", json());
  // The range is checked at 64 bits before narrowing to int: 255 passes, 256 and -1 are refused,
  // and a missing channel is null and fails the first test.
  if (!channel.is_number_integer() || channel.get<int64_t>() < 0 || channel.get<int64_t>() > 255) {
    return error("\"channel\" must be a channel number");
  }
  int number = channel.get<int>();
  // The old watch goes before the new one is tried, so a failed request leaves the page watching
  // nobody.
  watch_.reset();
  std::string why;
  // The screen is drawn during this call, so the page can get "screen" messages before the reply
  // to its request.
  watch_ = backend_.watchScreen(
      number,
      [this, number, alive = alive_](std::string_view bytes) {
        if (!*alive) return;
        sendJson({{"type", "screen"}, {"channel", number}, {"data", std::string(bytes)}});
      },
      [this, number, alive = alive_](std::string_view why) {
        if (!*alive) return;
        sendJson({{"type", "screen_end"}, {"channel", number}, {"why", std::string(why)}});
        // Let go after this call returns: the watch is what calls it.
        asio::post(backend_.io(), [this, alive] {
          if (*alive) watch_.reset();
        });
      },
      why);
  if (!watch_) return error(why);
  watched_ = number;
  return {{"ok", true}, {"channel", number}};
}

void ConsoleChannel::sendJson(const json& message) {
  if (stopped_) return;
  // Whatever a name or a log line holds, the page gets valid JSON.
  send_(message.dump(-1, ' ', false, json::error_handler_t::replace));
}
