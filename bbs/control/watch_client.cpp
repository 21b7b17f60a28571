/*
 * Sends one watch request over the control socket, then reads JSON lines and copies the screen
 * text in them to the terminal. The first line is the reply that accepts or refuses the request;
 * later ones carry a screen or the end of the call. Whatever ends the loop sets both a status and
 * the last words, which are printed once the socket is closed.
 */
#include "bbs/control/watch_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <nlohmann/json.hpp>

#include "bbs/control/control_client.h"
#include "bbs/control/control_socket.h"

namespace {

// Goes on after a short write or an interrupted one. A write of 0 bytes counts as failure, since
// repeating it might never end.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The terminal back to plain, on a line of its own, before the last word.
void plainAgain(int screen) { writeAll(screen, "\x1b[0m\x1b[?25h\r\n"); }

}  // namespace

int watchCall(const std::filesystem::path& directory, const std::string& channel, const TerminalText& text,
              int screen, std::ostream& err, const std::atomic<bool>& stop) {
  const std::string prefix = "gunmo-bbs watch: ";
  std::string error;
  int socket = connectControlSocket(directory, error);
  if (socket < 0) {
    err << prefix << error << '\n';
    return 1;
  }
  std::string request =
      nlohmann::json{{"command", "watch"}, {"channel", channelField(channel)}}.dump() + '\n';
  // The channel as the BBS named it in its first reply ("03" is 3).
  std::string named = channel;
  // MSG_NOSIGNAL turns a connection the BBS has closed into an error here, where SIGPIPE would end
  // the program without a message.
  if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(socket);
    err << prefix << "the BBS in " << directory.string() << " did not take the request\n";
    return 1;
  }
  std::string pending;
  // True until the reply is in. Nothing has been drawn before that, so a stop or a close then
  // leaves the terminal alone.
  bool first = true;
  // Negative means keep watching; 0 or 1 ends both loops and becomes the exit status.
  int status = -1;
  std::string last;
  while (status < 0) {
    if (stop) {
      if (!first) plainAgain(screen);
      last = "stopped watching channel " + named + " (Ctrl-C)";
      status = 0;
      break;
    }
    pollfd waiting{socket, POLLIN, 0};
    // Waits without a time limit, so a quiet channel costs nothing and a signal is what wakes it
    // for the stop.
    int ready = ::poll(&waiting, 1, -1);
    if (ready < 0) continue;  // EINTR: the stop is looked at above
    char buffer[65536];
    ssize_t got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) {
      if (!first) plainAgain(screen);
      last = "the BBS closed the view of channel " + named;
      status = 1;
      break;
    }
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    // One read may bring several lines or part of one; an unfinished line stays in pending for the
    // next read. Once status is set, the lines left over are not handled.
    while (status < 0 && (end = pending.find('\n')) != std::string::npos) {
      // With exceptions off, bad JSON becomes a value that is no object: as the reply it ends the
      // watch, later it is skipped.
      nlohmann::json line = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      if (first) {
        first = false;
        if (!line.is_object() || line.value("ok", false) != true) {
          last = line.is_object() && line.contains("error") && line["error"].is_string()
                     ? line["error"].get<std::string>()
                     : "the BBS answered something that is not a reply";
          status = 1;
        } else if (line.contains("channel") && line["channel"].is_number_integer()) {
          named = line["channel"].dump();
        }
      } else if (line.is_object() && line.contains("screen") && line["screen"].is_string()) {
        if (!writeAll(screen, text.fromUtf8(line["screen"].get_ref<const std::string&>()))) {
          last = "the terminal took no more";
          status = 1;
        }
      } else if (line.is_object() && line.contains("ended") && line["ended"].is_string()) {
        plainAgain(screen);
        last = "the call on channel " + named + " ended: " +
               text.fromUtf8(line["ended"].get_ref<const std::string&>());
        status = 0;
      }
    }
    // The complete lines are gone by now, so pending is one unfinished line, and the limit keeps
    // it from growing without end.
    if (status < 0 && pending.size() > WATCH_LINE_LIMIT) {
      plainAgain(screen);
      last = "the BBS sent a line longer than " + std::to_string(WATCH_LINE_LIMIT) + " bytes";
      status = 1;
    }
  }
  ::close(socket);
  err << prefix << last << '\n';
  return status;
}
