// The load's and the abuse's caller: a raw telnet client on a blocking
// socket. Negotiation is read and ignored (the server works with a client
// that agrees to nothing), the rest is text. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace loopback {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds REPLY_WAIT{15000};  // for any one answer of the server

// A raw telnet client: negotiation is read and ignored (the server works
// with a client that agrees to nothing), the rest is text.
class Caller {
 public:
  Caller() = default;
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  ~Caller() { hangUp(); }

  // From `source` (an address of 127.0.0.0/8) when given.
  bool connect(uint16_t port, const char* source = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return fail("socket: " + std::string(std::strerror(errno)));
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        return fail("bind: " + std::string(std::strerror(errno)));
      }
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return fail("connect: " + std::string(std::strerror(errno)));
    }
    return true;
  }

  void hangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Sends everything, or fails when the server has gone.
  bool send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t done = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return fail("send: " + std::string(std::strerror(errno)));
      sent += static_cast<size_t>(done);
    }
    return true;
  }

  // Sends what fits now without waiting; false once the server has gone.
  bool sendSome(std::string_view bytes, size_t& sent) {
    ssize_t done = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      sent = 0;
      return true;
    }
    if (done <= 0) return fail("send: " + std::string(std::strerror(errno)));
    sent = static_cast<size_t>(done);
    return true;
  }

  // Reads until the text shows `wanted` after the last thing expected.
  bool expect(const std::string& wanted, milliseconds wait = REPLY_WAIT) {
    Clock::time_point deadline = Clock::now() + wait;
    while (true) {
      size_t at = text_.find(wanted, mark_);
      if (at != std::string::npos) {
        text_.erase(0, at + wanted.size());
        mark_ = 0;
        return true;
      }
      // Keep only what a later match could still start in.
      if (text_.size() > 4 * wanted.size() + 65536) {
        mark_ = text_.size() - wanted.size();
      }
      if (!readSome(deadline)) {
        return fail("waited for \"" + printable(wanted) + "\"; last seen \"" +
                    printable(text_.substr(text_.size() > 200 ? text_.size() - 200 : 0)) + "\": " +
                    error_);
      }
    }
  }

  // Reads until the server closes the connection.
  bool closedByServer(milliseconds wait = REPLY_WAIT) {
    Clock::time_point deadline = Clock::now() + wait;
    while (readSome(deadline)) {
      if (text_.size() > 65536) text_.erase(0, text_.size() - 1024);
    }
    return error_ == "closed" || error_.rfind("recv", 0) == 0;
  }

  // Takes what has arrived, without waiting.
  bool drain() {
    char chunk[8192];
    while (true) {
      ssize_t got = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        take(chunk, static_cast<size_t>(got));
        if (text_.size() > 65536) text_.erase(0, text_.size() - 1024);
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
  }

  const std::string& lastError() const { return error_; }
  const std::string& text() const { return text_; }

 private:
  bool readSome(Clock::time_point deadline) {
    Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return fail("no answer in time");
    pollfd wait{fd_, POLLIN, 0};
    int ready = poll(&wait, 1, static_cast<int>(std::chrono::duration_cast<milliseconds>(left).count()) + 1);
    if (ready == 0) return fail("no answer in time");
    if (ready < 0) return fail("poll: " + std::string(std::strerror(errno)));
    char chunk[8192];
    ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got == 0) return fail("closed");
    if (got < 0) return fail("recv: " + std::string(std::strerror(errno)));
    take(chunk, static_cast<size_t>(got));
    return true;
  }

  void take(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      unsigned char c = static_cast<unsigned char>(bytes[i]);
      switch (state_) {
        case State::Data:
          if (c == 255) state_ = State::Command;
          else text_ += static_cast<char>(c);
          break;
        case State::Command:
          if (c == 255) {
            text_ += static_cast<char>(c);
            state_ = State::Data;
          } else if (c == 250) {
            state_ = State::Sub;
          } else if (c >= 251) {
            state_ = State::Option;
          } else {
            state_ = State::Data;
          }
          break;
        case State::Option: state_ = State::Data; break;
        case State::Sub: if (c == 255) state_ = State::SubCommand; break;
        case State::SubCommand: state_ = c == 240 ? State::Data : State::Sub; break;
      }
    }
  }

  bool fail(const std::string& why) {
    error_ = why;
    return false;
  }

  static std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (c >= 32 && c < 127) out += static_cast<char>(c);
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else out += '.';
    }
    return out;
  }

  enum class State { Data, Command, Option, Sub, SubCommand };
  int fd_ = -1;
  State state_ = State::Data;
  std::string text_;
  size_t mark_ = 0;
  std::string error_;
};

}  // namespace loopback
