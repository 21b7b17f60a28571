// One browser caller's bytes: a WebSocket as the server's ByteStream.
// What the caller types arrives in text frames (any frame is taken); what
// the host says leaves in binary frames, since the page's terminal is fed
// raw UTF-8, and what the server tells the page itself (its call's resume
// code) in text frames. A message over MAX_WEB_MESSAGE closes the socket
// (Beast answers it with the close code "too big").
//
// The page's closing handshake with the code "normal" is its hang-up, and
// reads as the end of the stream. A socket that ends any other way (no
// handshake, "going away" as a reload says it, a silence past the pings)
// is a drop: once the call may be held (allowHold: the caller has logged
// in), the stream outlives its socket for the hold's time. The connection
// above sees nothing meanwhile: its read and its write stay pending. When
// the page comes back with the call's code, takeUp() puts the call on the
// new socket; when the time runs out, the read ends as a hang-up.
//
// Ownership: the connection owns the ByteStream; each socket is shared with
// the handlers in flight on it and with a closing handshake, which may
// outlive the stream. Every handler checks that the stream is still there
// and that its socket is still the stream's (a socket given up is stale).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "bbs/server/connection.h"
#include "bbs/web/beast.h"
#include "bbs/web/recent_output.h"

constexpr size_t MAX_WEB_MESSAGE = 4096;
// How long the opening or closing handshake may take before the socket is
// simply closed: a browser that goes silent cannot hold a socket longer.
constexpr std::chrono::seconds WEB_HANDSHAKE_TIME{5};
// A page that sends nothing for half this is pinged; one that answers
// nothing by the end of it has dropped (a sleeping laptop, a phone that
// lost its network), and its call may be held.
constexpr std::chrono::seconds WEB_SILENCE_TIME{30};
// The close codes the server ends a page's call with, beside "normal": the
// page dials no more on any of them.
constexpr uint16_t WEB_CLOSE_NO_SUCH_CALL = 4404;  // a resume code the server does not hold
constexpr uint16_t WEB_CLOSE_TAKEN_OVER = 4409;    // the call went on on another socket
constexpr uint16_t WEB_CLOSE_GO_ON_THERE = 4301;   // take up the held call whose code was just sent

// What the web asks of a call's stream, whichever its socket's kind.
class WebCallStream : public ByteStream {
 public:
  // A message to the page itself, in a text frame of its own, between the
  // terminal's output; with `thenClose`, the socket is closed with that
  // code once it is sent, whatever else comes.
  virtual void sendToPage(std::string text, uint16_t thenClose = 0) = 0;
  // From the caller's login on: a drop holds the call for `time` (0: never).
  virtual void allowHold(std::chrono::milliseconds time) = 0;
  // What the caller's terminal was sent last; attached to the connection.
  RecentOutput& recentOutput() { return recent_; }

 private:
  RecentOutput recent_;
};

template <class Next>
class WebSocketByteStream : public WebCallStream {
 public:
  using Socket = websocket::stream<Next>;

  explicit WebSocketByteStream(std::shared_ptr<Socket> socket)
      : socket_(std::move(socket)), holdTimer_(socket_->get_executor()) {
    socket_->binary(true);
  }
  ~WebSocketByteStream() override { *alive_ = false; }

  void readSome(asio::mutable_buffer buffer, Handler handler) override {
    readBuffer_ = buffer;
    readHandler_ = std::move(handler);
    if (lost_) return failPending();
    if (socket_ && !reading_) readFromSocket();
  }

  void writeAll(asio::const_buffer buffer, Handler handler) override {
    writeBuffer_ = buffer;
    writeHandler_ = std::move(handler);
    if (lost_) return failPending();
    if (socket_ && !writing_) writeToSocket();
  }

  void close(bool orderly) override {
    if (closed_) return;
    closed_ = true;
    holdTimer_.cancel();
    readHandler_ = nullptr;
    writeHandler_ = nullptr;
    // A message that closes the socket itself is on its way.
    if (socket_ && closingWith_ == 0) {
      closeSocket(socket_, orderly && !writing_, websocket::close_code::normal);
    }
    socket_ = nullptr;
  }

  bool held() const override { return held_; }

  void sendToPage(std::string text, uint16_t thenClose = 0) override {
    if (thenClose != 0) closingWith_ = thenClose;
    queueFrame(std::move(text), true, thenClose);
  }

  void allowHold(std::chrono::milliseconds time) override { holdTime_ = time; }

  // The call goes on on `socket`: first the page's message (the call's new
  // code) and the screen drawn again, then what the connection writes. The
  // connection's write under way is done as far as it is concerned: its
  // bytes are in the screen drawn again. A socket the call still had is
  // closed with WEB_CLOSE_TAKEN_OVER. False when the call has ended.
  bool takeUp(std::shared_ptr<Socket> socket, std::string pageMessage, std::string screen) {
    if (closed_ || lost_) return false;
    if (socket_) closeSocket(socket_, !writing_, WEB_CLOSE_TAKEN_OVER);
    leaveSocket();
    held_ = false;
    holdTimer_.cancel();
    socket_ = std::move(socket);
    frames_.clear();
    queueFrame(std::move(pageMessage), true);
    queueFrame(std::move(screen), false);
    if (writeHandler_) {
      Handler done = std::move(writeHandler_);
      writeHandler_ = nullptr;
      size_t size = writeBuffer_.size();
      asio::post(socket_->get_executor(), [done = std::move(done), size] { done({}, size); });
    }
    if (readHandler_) readFromSocket();
    return true;
  }

  // Closes the socket with the code, the call being over for the page.
  void closeWith(uint16_t code) {
    if (closed_ || !socket_) return;
    closeSocket(socket_, !writing_, code);
    leaveSocket();
  }

 private:
  struct Frame {
    std::string bytes;
    bool text;
    uint16_t thenClose = 0;  // the close code that follows it, or 0
  };

  void readFromSocket() {
    reading_ = true;
    socket_->async_read_some(readBuffer_, [this, socket = socket_, alive = std::weak_ptr<bool>(alive_)](
                                              error_code error, size_t count) {
      if (alive.expired() || socket != socket_) return;  // the stream, or this socket, is gone
      reading_ = false;
      if (!error) return deliverRead(error, count);
      bool hungUp = error == websocket::error::closed &&
                    socket->reason().code == websocket::close_code::normal;
      if (hungUp) return deliverRead(asio::error::eof, 0);
      dropped();
    });
  }

  void writeToSocket() {
    bool fromPage = !frames_.empty();
    if (!fromPage && !writeHandler_) return;
    writing_ = true;
    auto frame = fromPage ? std::make_shared<Frame>(std::move(frames_.front())) : nullptr;
    if (fromPage) frames_.pop_front();
    socket_->text(fromPage && frame->text);
    asio::const_buffer bytes = fromPage ? asio::buffer(frame->bytes) : writeBuffer_;
    socket_->async_write(bytes, [this, frame, socket = socket_, alive = std::weak_ptr<bool>(alive_)](
                                    error_code error, size_t count) {
      // Closed by this message, even once the stream is gone.
      if (frame && frame->thenClose != 0) closeSocket(socket, !error, frame->thenClose);
      if (alive.expired() || socket != socket_) return;
      if (frame && frame->thenClose != 0) {
        leaveSocket();
        return;
      }
      writing_ = false;
      if (error) return dropped();
      if (!frame && writeHandler_) {
        Handler done = std::move(writeHandler_);
        writeHandler_ = nullptr;
        done(error, count);
        if (alive.expired() || socket != socket_) return;
      }
      if (!writing_) writeToSocket();
    });
  }

  void queueFrame(std::string bytes, bool text, uint16_t thenClose = 0) {
    if (bytes.empty() || !socket_) return;
    frames_.push_back(Frame{std::move(bytes), text, thenClose});
    if (socket_ && !writing_) writeToSocket();
  }

  // The socket is gone without the page's hang-up: the call is held, or
  // ends as a hang-up.
  void dropped() {
    if (closed_) return;
    if (socket_) closeSocket(socket_, false, websocket::close_code::normal);
    leaveSocket();
    if (holdTime_.count() <= 0) return lose();
    held_ = true;
    holdTimer_.expires_after(holdTime_);
    holdTimer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const error_code& error) {
      if (alive.expired() || error || !held_ || closed_) return;
      held_ = false;
      lose();
    });
  }

  // The call is over for the stream: what the connection waits for, and
  // asks for from now on, fails as a hang-up.
  void lose() {
    lost_ = true;
    failPending();
  }

  void failPending() {
    auto fail = [alive = std::weak_ptr<bool>(alive_)](Handler handler) {
      return [alive, handler = std::move(handler)] {
        if (!alive.expired()) handler(asio::error::connection_aborted, 0);
      };
    };
    asio::any_io_executor executor = holdTimer_.get_executor();
    if (readHandler_) asio::post(executor, fail(std::exchange(readHandler_, nullptr)));
    if (writeHandler_) asio::post(executor, fail(std::exchange(writeHandler_, nullptr)));
  }

  // This socket is no longer the call's; its handlers in flight are stale.
  void leaveSocket() {
    socket_ = nullptr;
    reading_ = false;
    writing_ = false;
    frames_.clear();
  }

  void deliverRead(const error_code& error, size_t count) {
    if (!readHandler_) return;
    Handler done = std::move(readHandler_);
    readHandler_ = nullptr;
    done(error, count);
  }

  // A closing handshake waits for a write in flight, whose reader may be
  // gone: then the socket is closed outright.
  static void closeSocket(const std::shared_ptr<Socket>& socket, bool handshake,
                          websocket::close_reason reason) {
    if (handshake && socket->is_open()) {
      socket->async_close(reason, [socket](error_code) {});
      return;
    }
    beast::get_lowest_layer(*socket).close();
  }

  std::shared_ptr<Socket> socket_;  // null while held, and once closed
  asio::steady_timer holdTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  asio::mutable_buffer readBuffer_;
  Handler readHandler_;   // the connection's read, pending
  asio::const_buffer writeBuffer_;
  Handler writeHandler_;  // the connection's write, pending
  std::deque<Frame> frames_;  // to the page, before the connection's next write
  std::chrono::milliseconds holdTime_{0};
  uint16_t closingWith_ = 0;  // a message on its way closes the socket with this code
  bool reading_ = false;  // a read is under way on socket_
  bool writing_ = false;  // a write is under way on socket_
  bool held_ = false;
  bool lost_ = false;     // dropped and not held, or held past its time
  bool closed_ = false;
};
