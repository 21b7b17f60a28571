#include "bbs/control/control_server.h"

#include <string>

#include "bbs/control/control_commands.h"
#include "bbs/control/control_socket.h"

using stream_protocol = asio::local::stream_protocol;

struct ControlServer::Session : std::enable_shared_from_this<Session> {
  Session(stream_protocol::socket given, asio::io_context& io)
      : socket(std::move(given)), timer(io), input(CONTROL_REQUEST_LIMIT + 1) {}

  stream_protocol::socket socket;
  asio::steady_timer timer;  // closes a connection that says nothing
  asio::streambuf input;     // its cap is the request limit, and one byte for the line end
  // async_write reads from this string, so it must not change until the write's handler has run.
  std::string reply;
  bool answering = false;    // from a request read to its reply written

  // A watch: its lines wait in `outbox` while `reply` is being written.
  uint64_t view = 0;         // the view while it is on
  int watched = -1;          // its channel
  bool watching = false;
  bool writing = false;
  bool closing = false;      // the view is over: end once the outbox is out
  bool starting = false;     // the view is being asked for: its lines wait
  std::string outbox;
  char ignored[256];         // what the sysop's side sends during a watch
};

ControlServer::ControlServer(asio::io_context& io, int listener, ControlTarget& target, Log log)
    : io_(io), acceptor_(io, stream_protocol(), listener), target_(target), log_(std::move(log)) {}

ControlServer::~ControlServer() { close(); }

void ControlServer::start() { accept(); }

void ControlServer::close() {
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  // A reply on its way (the stop that brought the shutdown about) is
  // written first; its session ends then.
  std::set<std::shared_ptr<Session>> open = sessions_;
  for (const std::shared_ptr<Session>& session : open) {
    if (!session->answering || (session->watching && !session->closing)) end(session);
  }
}

void ControlServer::accept() {
  acceptor_.async_accept([this](const error_code& error, stream_protocol::socket socket) {
    if (closed_) return;
    if (error) {
      if (error != asio::error::operation_aborted) {
        log_("control: accept failed: " + error.message());
        // Not at once: a failure that repeats (no descriptors left) must not spin.
        auto retry = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
        // The handler holds `retry`, which keeps the timer alive until it fires.
        retry->async_wait([this, retry](const error_code&) {
          if (!closed_) accept();
        });
      }
      return;
    }
    PeerCredentials peer;
    // A refused peer gets no reply: its socket closes when this handler returns.
    if (!peerMayControl(socket.native_handle(), peer)) {
      log_("control: refused a connection from uid " + std::to_string(peer.uid) + " (pid " +
           std::to_string(peer.pid) + "): only this user or root may give orders");
    } else if (sessions_.size() >= static_cast<size_t>(CONTROL_CONNECTION_LIMIT)) {
      log_("control: refused a connection: " + std::to_string(CONTROL_CONNECTION_LIMIT) +
           " are open already");
    } else {
      auto session = std::make_shared<Session>(std::move(socket), io_);
      sessions_.insert(session);
      readRequest(session);
    }
    accept();
  });
}

void ControlServer::end(const std::shared_ptr<Session>& session) {
  if (session->view != 0) {
    uint64_t view = session->view;
    session->view = 0;
    target_.unwatch(view);
    log_("control: a watch of channel " + std::to_string(session->watched) + " ended: the sysop stopped it");
  }
  error_code ignored;
  session->socket.close(ignored);
  session->timer.cancel();
  sessions_.erase(session);
}

void ControlServer::readRequest(const std::shared_ptr<Session>& session) {
  session->timer.expires_after(CONTROL_IDLE_TIME);
  session->timer.async_wait([this, session](const error_code& error) {
    if (!error) end(session);
  });
  asio::async_read_until(
      session->socket, session->input, '\n',
      [this, session](const error_code& error, size_t length) {
        if (closed_ || !session->socket.is_open()) return;
        session->timer.cancel();
        if (error == asio::error::not_found) {
          // The cap was reached without a line end.
          session->answering = true;
          writeReply(session, controlError("the request is too long"), true);
          return;
        }
        if (error) {
          end(session);
          return;
        }
        std::string line(asio::buffers_begin(session->input.data()),
                         asio::buffers_begin(session->input.data()) +
                             static_cast<std::ptrdiff_t>(length - 1));
        session->input.consume(length);
        session->answering = true;
        if (std::optional<WatchRequest> watch = watchRequestOf(line, target_)) {
          if (watch->error) {
            writeReply(session, *watch->error, false);
          } else {
            startWatch(session, watch->channel);
          }
          return;
        }
        writeReply(session, controlReply(line, target_), false);
      });
}

void ControlServer::writeReply(const std::shared_ptr<Session>& session,
                               const nlohmann::json& reply, bool last) {
  // Bytes that are not UTF-8 are replaced, where dump would otherwise throw. It escapes line ends
  // inside strings, so the one added here is the only one.
  session->reply = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
  session->timer.expires_after(CONTROL_IDLE_TIME);
  session->timer.async_wait([this, session](const error_code& error) {
    if (!error) end(session);  // a reader that does not read its reply
  });
  asio::async_write(session->socket, asio::buffer(session->reply),
                    [this, session, last](const error_code& error, size_t) {
                      session->answering = false;
                      if (!session->socket.is_open()) return;
                      session->timer.cancel();
                      // When `closed_` is set, close() left this session open for its reply, and
                      // it ends here.
                      if (error || last || closed_) {
                        end(session);
                        return;
                      }
                      readRequest(session);
                    });
}

// The view's lines go out as fast as the sysop's side reads them, and wait
// in the outbox meanwhile; an outbox past WATCH_QUEUE_LIMIT means the side
// does not keep up, and the view ends rather than hold anything up.
void ControlServer::startWatch(const std::shared_ptr<Session>& session, int channel) {
  session->watching = true;
  session->watched = channel;
  session->timer.cancel();
  std::weak_ptr<Session> weak = session;
  // Nothing goes out before the target has said whether there is a view:
  // a refusal is then the only reply.
  session->starting = true;
  auto queue = [this, weak](const nlohmann::json& line) {
    std::shared_ptr<Session> held = weak.lock();
    if (!held || !held->socket.is_open() || held->closing) return false;
    if (held->outbox.size() > WATCH_QUEUE_LIMIT) return false;
    held->outbox += line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    if (!held->starting) pump(held);
    return true;
  };
  queue({{"ok", true}, {"channel", channel}});
  std::string error;
  const std::string name = "control: a watch of channel " + std::to_string(channel);
  uint64_t view = target_.watch(
      channel, [queue](std::string_view text) { return queue({{"screen", std::string(text)}}); },
      [this, weak, queue, name](std::string_view why) {
        std::shared_ptr<Session> held = weak.lock();
        if (!held) return;
        held->view = 0;
        if (why == "too slow") {
          log_(name + " was too slow: the sysop's side read too little, and the view ended");
          end(held);
          return;
        }
        log_(name + " ended: " + std::string(why));
        queue({{"ended", std::string(why)}});
        held->closing = true;
        // A side that reads nothing more is not waited for long.
        held->timer.expires_after(std::chrono::seconds(5));
        held->timer.async_wait([this, weak](const error_code& timeout) {
          std::shared_ptr<Session> late = weak.lock();
          if (!timeout && late) end(late);
        });
        pump(held);
      },
      error);
  session->starting = false;
  if (view == 0) {
    if (!session->socket.is_open()) return;
    session->watching = false;
    session->closing = false;
    session->outbox.clear();
    writeReply(session, controlError(error), false);
    return;
  }
  if (session->socket.is_open() && !session->closing) {
    session->view = view;
    log_(name + " began");
  }
  pump(session);
  readDuringWatch(session);
}

void ControlServer::pump(const std::shared_ptr<Session>& session) {
  if (session->writing || !session->socket.is_open()) return;
  if (session->outbox.empty()) {
    if (session->closing) end(session);
    return;
  }
  session->reply = std::move(session->outbox);
  session->outbox.clear();
  session->writing = true;
  asio::async_write(session->socket, asio::buffer(session->reply),
                    [this, session](const error_code& error, size_t) {
                      session->writing = false;
                      if (!session->socket.is_open()) return;
                      if (error || closed_) {
                        end(session);
                        return;
                      }
                      pump(session);
                    });
}

// The sysop's side says nothing during a watch; its hang-up (Ctrl-C) ends it.
void ControlServer::readDuringWatch(const std::shared_ptr<Session>& session) {
  if (!session->socket.is_open()) return;
  session->socket.async_read_some(asio::buffer(session->ignored),
                                  [this, session](const error_code& error, size_t) {
                                    if (!session->socket.is_open()) return;
                                    if (error) {
                                      end(session);
                                      return;
                                    }
                                    readDuringWatch(session);
                                  });
}
