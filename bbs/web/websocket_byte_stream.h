// One browser caller's bytes: a WebSocket as the server's ByteStream.
// What the caller types arrives in text frames (any frame is taken); what
// the host says leaves in binary frames, since the page's terminal is fed
// raw UTF-8, and what the server tells the page itself (its call's resume
// code) in text frames. A message over MAX_WEB_MESSAGE closes the socket
// (Beast answers it with the close code "too big").
//
// The page's closing handshake with the code "normal" is its hang-up, and
// reads as the end of the stream; a socket that ends any other way (no
// handshake, "going away" as a reload says it, a silence past the pings)
// reads as connection_aborted: a drop, after which a call may be held.
//
// Ownership: the connection owns the ByteStream; the WebSocket is shared
// with the handler of a closing handshake, which may outlive the connection.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <memory>

#include "bbs/connection.h"
#include "bbs/web/beast.h"

constexpr size_t MAX_WEB_MESSAGE = 4096;
// The close codes the server ends a page's call with, beside "normal": the
// page stops dialling again on any of them.
constexpr uint16_t WEB_CLOSE_NO_SUCH_CALL = 4404;  // a resume code the server does not hold
constexpr uint16_t WEB_CLOSE_TAKEN_OVER = 4409;    // the call went on in another connection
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
    socket_->async_read_some(buffer, [socket = socket_, handler = std::move(handler)](
                                         error_code error, size_t count) {
      if (error && error != asio::error::operation_aborted) {
        bool hungUp = error == websocket::error::closed &&
                      socket->reason().code == websocket::close_code::normal;
        error = hungUp ? error_code(asio::error::eof) : error_code(asio::error::connection_aborted);
      }
      handler(error, count);
    });
  }

  void writeAll(asio::const_buffer buffer, Handler handler) override {
    if (writing_) {
      // After a message to the page; the connection writes one at a time.
      waitingWrite_ = buffer;
      waitingHandler_ = std::move(handler);
      return;
    }
    writing_ = true;
    socket_->binary(true);
    // The connection, which owns this stream, is held by the handler.
    socket_->async_write(buffer, [this, handler = std::move(handler)](error_code error,
                                                                      size_t count) {
      writing_ = false;
      handler(error, count);
    });
  }

  // A message to the page itself, in a text frame of its own, between the
  // terminal's output; sent when no write is under way.
  void sendToPage(std::string text) {
    messages_.push_back(std::move(text));
    if (!writing_) sendNextMessage();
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
  void sendNextMessage() {
    if (messages_.empty() || closed_) return;
    writing_ = true;
    socket_->text(true);
    auto text = std::make_shared<std::string>(std::move(messages_.front()));
    messages_.pop_front();
    // No handler of the connection's holds this stream while a message is
    // sent, so the message's own handler checks that it is still there.
    socket_->async_write(asio::buffer(*text), [this, text, socket = socket_,
                                               alive = std::weak_ptr<bool>(alive_)](error_code error,
                                                                                    size_t) {
      if (alive.expired() || error == asio::error::operation_aborted) return;
      writing_ = false;
      if (!messages_.empty()) return sendNextMessage();
      if (waitingHandler_) {
        Handler handler = std::move(waitingHandler_);
        waitingHandler_ = nullptr;
        writeAll(waitingWrite_, std::move(handler));
      }
    });
  }

  std::shared_ptr<Socket> socket_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<std::string> messages_;  // to the page, not yet sent
  asio::const_buffer waitingWrite_;   // the connection's write, behind a message
  Handler waitingHandler_;
  bool writing_ = false;
  bool closed_ = false;
};
