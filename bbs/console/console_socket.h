// The console page's WebSocket: a ConsoleChannel (bbs/console/console_channel.h)
// over Beast's stream, text frames each way, one write at a time from a
// queue. A page that does not read what it is sent (more than
// MAX_CONSOLE_QUEUE bytes waiting) is closed, so a stalled browser cannot
// make the server hold the log for it without end.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "bbs/console/console_channel.h"
#include "bbs/console/console_site.h"

// A longer message from the page makes the read fail, which ends the socket.
constexpr size_t MAX_CONSOLE_MESSAGE = 64 * 1024;
constexpr size_t MAX_CONSOLE_QUEUE = 8 * 1024 * 1024;
constexpr std::chrono::seconds CONSOLE_HANDSHAKE_TIME{5};

// Each pending operation's handler holds a shared_ptr to the socket; when the last one is gone the
// socket is destroyed and the destructor takes it out of the site's peers. So it must be owned by
// a shared_ptr, as startConsoleSocket sees to.
template <class Stream>
class ConsoleSocket : public ConsolePeer, public std::enable_shared_from_this<ConsoleSocket<Stream>> {
 public:
  ConsoleSocket(std::shared_ptr<ConsoleSite> site, Stream stream)
      : site_(std::move(site)), socket_(std::move(stream)) {
    site_->peers.insert(this);
  }
  ~ConsoleSocket() override { site_->peers.erase(this); }

  void accept(http::request<http::string_body> request, std::string session) {
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = CONSOLE_HANDSHAKE_TIME;
    // With pings on, Beast sends one after half of this, 30 seconds without traffic, and gives up
    // the connection after 60.
    timeouts.idle_timeout = std::chrono::seconds(60);
    timeouts.keep_alive_pings = true;  // a page that went away without a word is found
    socket_.set_option(timeouts);
    socket_.read_message_max(MAX_CONSOLE_MESSAGE);
    socket_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "gunmo-bbs");
    }));
    // The channel belongs to this socket, so a shared_ptr in its callbacks would make a cycle and
    // the socket would never be freed.
    std::weak_ptr<ConsoleSocket> weak = this->shared_from_this();
    channel_ = std::make_unique<ConsoleChannel>(
        site_->backend, session,
        [weak](std::string text) {
          if (auto self = weak.lock()) self->queue(std::move(text));
        },
        [weak] {
          if (auto self = weak.lock()) self->closeSoon();
        });
    socket_.async_accept(request, [self = this->shared_from_this()](const error_code& error) {
      // The site may have closed while the handshake ran; the channel must not start then.
      if (error || self->site_->closed) return self->end();
      self->socket_.text(true);
      self->channel_->start();
      self->read();
    });
  }

  // The channel is stopped first; closing the connection then makes the pending read and write
  // fail, and their handlers let go of the socket.
  void closeNow() override {
    end();
    beast::get_lowest_layer(socket_).close();
  }

 private:
  void read() {
    socket_.async_read(buffer_, [self = this->shared_from_this()](const error_code& error, size_t) {
      if (error) return self->end();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->channel_) self->channel_->received(text);
      // What was received may have ended the socket, and another read would only keep it alive.
      if (!self->ended_) self->read();
    });
  }

  void queue(std::string text) {
    if (ended_) return;
    queued_ += text.size();
    // The text being written still counts. Exactly 8388608 bytes pass, one more closes the page.
    if (queued_ > MAX_CONSOLE_QUEUE) {
      site_->backend.log("console: a page that reads nothing was closed");
      return closeNow();
    }
    waiting_.push_back(std::move(text));
    if (!writing_) writeNext();
  }

  void writeNext() {
    if (waiting_.empty() || ended_) {
      if (closing_ && !ended_) closeSoon();
      return;
    }
    writing_ = true;
    // The buffer points into the front string, which must stay until the handler pops it;
    // push_back on a deque does not move the elements already there.
    socket_.async_write(asio::buffer(waiting_.front()),
                        [self = this->shared_from_this()](const error_code& error, size_t) {
                          self->writing_ = false;
                          if (error) return self->end();
                          self->queued_ -= self->waiting_.front().size();
                          self->waiting_.pop_front();
                          self->writeNext();
                        });
  }

  // After what is queued has gone.
  void closeSoon() {
    // With text still waiting this only sets the flag: writeNext comes back here once the queue is
    // empty.
    closing_ = true;
    if (writing_ || !waiting_.empty() || ended_) return;
    end();
    socket_.async_close(websocket::close_code::policy_error,
                        [self = this->shared_from_this()](const error_code&) {});
  }

  void end() {
    if (ended_) return;
    // Set before stop(), so that queue() drops whatever the channel sends while it stops.
    ended_ = true;
    if (channel_) channel_->stop();
  }

  std::shared_ptr<ConsoleSite> site_;
  websocket::stream<Stream> socket_;
  beast::flat_buffer buffer_;
  std::unique_ptr<ConsoleChannel> channel_;
  std::deque<std::string> waiting_;
  size_t queued_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool ended_ = false;
};

template <class Stream>
void startConsoleSocket(const std::shared_ptr<ConsoleSite>& site, Stream stream,
                        http::request<http::string_body> request, const std::string& session) {
  auto socket = std::make_shared<ConsoleSocket<Stream>>(site, std::move(stream));
  socket->accept(std::move(request), session);
}
