/*
 * Runs the control connections as chains of callbacks on the event loop. accept checks a peer and
 * starts its Session; readRequest and writeReply then take turns, so a session has one request in
 * hand at a time. Handlers keep their session alive by shared_ptr, while `sessions_` lists the
 * open ones for the limit and for close. Handlers also capture `this`, so the ControlServer must
 * still exist when they run.
 */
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
};

ControlServer::ControlServer(asio::io_context& io, int listener, ControlTarget& target, Log log)
    : io_(io), acceptor_(io, stream_protocol(), listener), target_(target), log_(std::move(log)) {}

ControlServer::~ControlServer() { close(); }

void ControlServer::start() { accept(); }

void ControlServer::close() {
  // The destructor calls this too, after an owner may have done so; the second call does nothing.
  if (closed_) return;
  closed_ = true;
  error_code ignored;
  acceptor_.close(ignored);
  // A reply on its way (the stop that brought the shutdown about) is
  // written first; its session ends then.
  std::set<std::shared_ptr<Session>> open = sessions_;
  // Walks a copy because end() erases from `sessions_`, which would invalidate the iterator.
  for (const std::shared_ptr<Session>& session : open) {
    if (!session->answering) end(session);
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

// `session` must not refer to the pointer inside `sessions_`, which the erase destroys; callers
// pass one from a copy or from a handler's capture.
void ControlServer::end(const std::shared_ptr<Session>& session) {
  error_code ignored;
  session->socket.close(ignored);
  session->timer.cancel();
  sessions_.erase(session);
}

void ControlServer::readRequest(const std::shared_ptr<Session>& session) {
  session->timer.expires_after(CONTROL_IDLE_TIME);
  session->timer.async_wait([this, session](const error_code& error) {
    // A cancelled wait arrives with an error, so only a timer that ran out ends the session.
    if (!error) end(session);
  });
  // A further line already in `input` completes this without another read, so a peer may send
  // several requests at once.
  asio::async_read_until(
      session->socket, session->input, '\n',
      [this, session](const error_code& error, size_t length) {
        // A read cancelled by end() still delivers its handler, which must stop here.
        if (closed_ || !session->socket.is_open()) return;
        session->timer.cancel();
        if (error == asio::error::not_found) {
          // The cap was reached without a line end.
          session->answering = true;
          // The rest of the long line could not be told from a new request, so this reply is the
          // last.
          writeReply(session, controlError("the request is too long"), true);
          return;
        }
        if (error) {
          end(session);
          return;
        }
        // `length` includes the line end, and a later request may follow it: "{}\n" gives a length
        // of 3 and a line of 2 bytes.
        std::string line(asio::buffers_begin(session->input.data()),
                         asio::buffers_begin(session->input.data()) +
                             static_cast<std::ptrdiff_t>(length - 1));
        session->input.consume(length);
        // Set before controlReply runs: a stop may lead to close(), which ends sessions that are
        // not answering.
        session->answering = true;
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
