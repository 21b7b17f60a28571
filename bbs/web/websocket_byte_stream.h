// One browser caller's bytes: a WebSocket as the server's ByteStream.
// What the caller types arrives in text frames (any frame is taken); what
// the host says leaves in binary frames, since the page's terminal is fed
// raw UTF-8. A message over MAX_WEB_MESSAGE closes the socket (Beast
// answers it with the close code "too big").
//
// Ownership: the connection owns the ByteStream; the WebSocket is shared
// with the handler of a closing handshake, which may outlive the connection.
#pragma once

#include <chrono>
#include <memory>

#include "bbs/server/connection.h"
#include "bbs/web/beast.h"

constexpr size_t MAX_WEB_MESSAGE = 4096;
// How long the opening or closing handshake may take before the socket is
// simply closed: a browser that goes silent cannot hold a socket longer.
constexpr std::chrono::seconds WEB_HANDSHAKE_TIME{5};

template <class Next>
class WebSocketByteStream : public ByteStream {
 public:
  using Socket = websocket::stream<Next>;

  explicit WebSocketByteStream(std::shared_ptr<Socket> socket) : socket_(std::move(socket)) {
    socket_->binary(true);
  }

  void readSome(asio::mutable_buffer buffer, Handler handler) override {
    socket_->async_read_some(buffer, [handler = std::move(handler)](error_code error, size_t count) {
      // The browser's closing handshake is its hang-up.
      if (error == websocket::error::closed) error = asio::error::eof;
      handler(error, count);
    });
  }

  void writeAll(asio::const_buffer buffer, Handler handler) override {
    writing_ = true;
    // The connection, which owns this stream, is held by the handler.
    socket_->async_write(buffer, [this, handler = std::move(handler)](error_code error,
                                                                      size_t count) {
      writing_ = false;
      handler(error, count);
    });
  }

  void close(bool orderly) override {
    if (closed_) return;
    closed_ = true;
    // A closing handshake waits for a write in flight, whose reader may be
    // gone: then the socket is closed outright.
    if (orderly && !writing_ && socket_->is_open()) {
      socket_->async_close(websocket::close_code::normal, [socket = socket_](error_code) {});
      return;
    }
    beast::get_lowest_layer(*socket_).close();
  }

 private:
  std::shared_ptr<Socket> socket_;
  bool writing_ = false;
  bool closed_ = false;
};
