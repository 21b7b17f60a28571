/*
 * Sends one JSON request line over the control socket of a BBS directory and reads one JSON line
 * back, on a connection of its own for each request. runControlCommand wraps askBbs for the
 * command line and turns a failure or a refusal into a message and exit code 1. Sending and
 * receiving share one deadline.
 */
#include "bbs/control/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "bbs/control/control_socket.h"

namespace {

// Waits for the descriptor until the deadline; false when it passed.
bool waitFor(int socket, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as passed.
    if (left.count() <= 0) return false;
    pollfd waiting{socket, events, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    // An error or a hang-up also makes poll return above 0; the send or recv that follows then
    // meets it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::optional<nlohmann::json> askBbs(const std::filesystem::path& directory,
                                     const nlohmann::json& request, std::string& error) {
  int socket = connectControlSocket(directory, error);
  if (socket < 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + CONTROL_REPLY_WAIT;
  // Bytes that are not UTF-8 are replaced, as dump would throw on them by default. Line ends
  // inside strings are escaped, so the '\n' added here is the only one and ends the request.
  std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  std::string_view left = line;
  while (!left.empty()) {
    if (!waitFor(socket, POLLOUT, deadline)) break;
    ssize_t sent = ::send(socket, left.data(), left.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) break;
    left.remove_prefix(static_cast<size_t>(sent));
  }
  std::string reply;
  // Reading starts only once the whole request is sent. The size is tested before each read, so
  // the reply can pass the limit by less than one buffer.
  while (left.empty() && reply.find('\n') == std::string::npos && reply.size() < CONTROL_REPLY_LIMIT) {
    if (!waitFor(socket, POLLIN, deadline)) break;
    char buffer[65536];
    ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    reply.append(buffer, static_cast<size_t>(got));
  }
  ::close(socket);
  size_t end = reply.find('\n');
  if (!left.empty() || end == std::string::npos) {
    error = "the BBS in " + directory.string() + " did not answer";
    return std::nullopt;
  }
  nlohmann::json parsed = nlohmann::json::parse(reply.substr(0, end), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok") ||
      !parsed["ok"].is_boolean()) {
    error = "the BBS in " + directory.string() + " answered something that is not a reply";
    return std::nullopt;
  }
  return parsed;
}

nlohmann::json channelField(const std::string& typed) {
  // 18 digits reach at most 999999999999999999, which fits 64 bits, so stoll cannot throw. "007"
  // becomes 7, while "-1" and "abc" stay text.
  if (!typed.empty() && typed.size() <= 18 &&
      typed.find_first_not_of("0123456789") == std::string::npos) {
    return std::stoll(typed);
  }
  return typed;
}

int runControlCommand(const std::string& command, const std::filesystem::path& directory,
                      const nlohmann::json& request,
                      const std::function<void(const nlohmann::json&)>& show) {
  std::string error;
  std::optional<nlohmann::json> reply = askBbs(directory, request, error);
  if (!reply) {
    std::cerr << "gunmo-bbs " << command << ": " << error << '\n';
    return 1;
  }
  if (!(*reply)["ok"].get<bool>()) {
    // A reply without "error" gives null here, which is printed as "refused".
    const nlohmann::json& why = (*reply)["error"];
    std::cerr << "gunmo-bbs " << command << ": "
              << (why.is_string() ? why.get<std::string>() : std::string("refused")) << '\n';
    return 1;
  }
  show(*reply);
  return 0;
}
