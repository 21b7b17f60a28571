// The control socket on the event loop: accepts the sysop's connections on
// GUNMO.SOCK (bbs/control/control_socket.h), checks each peer, reads one
// JSON request a line (bbs/control/control_commands.h) and writes its reply.
// A peer that is neither this user nor root is refused and logged; a line
// past the size cap gets an error and the connection ends; a connection
// that says nothing for a while is closed; at most a few are open at once.
// A watch turns the connection into a stream of the caller's screen until
// the view ends (bbs/control/control_commands.h).
//
// Ownership: the server owns the ControlServer and its target; close() at
// shutdown stops accepting and closes every control connection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bbs/control/control_target.h"
#include "bbs/net/asio.h"

constexpr int CONTROL_CONNECTION_LIMIT = 8;
constexpr std::chrono::seconds CONTROL_IDLE_TIME{30};
// Bytes of a watch's lines waiting for the sysop's side, at most.
// A redraw always gets through; what follows is a caller's sends, small.
constexpr size_t WATCH_QUEUE_LIMIT = 256 * 1024;

class ControlServer {
 public:
  using Log = std::function<void(std::string_view line)>;
  // Takes the listening descriptor.
  ControlServer(asio::io_context& io, int listener, ControlTarget& target, Log log);
  ~ControlServer();
  void start();
  void close();

  struct Session;

 private:
  void accept();
  void readRequest(const std::shared_ptr<Session>& session);
  void writeReply(const std::shared_ptr<Session>& session, const nlohmann::json& reply, bool last);
  void end(const std::shared_ptr<Session>& session);
  void startWatch(const std::shared_ptr<Session>& session, int channel);
  void pump(const std::shared_ptr<Session>& session);
  void readDuringWatch(const std::shared_ptr<Session>& session);

  asio::io_context& io_;
  asio::local::stream_protocol::acceptor acceptor_;
  ControlTarget& target_;
  Log log_;
  std::set<std::shared_ptr<Session>> sessions_;
  bool closed_ = false;
};
