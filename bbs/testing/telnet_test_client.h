// A caller for the server's tests: a loopback socket that speaks just enough
// telnet (it agrees to the server's echo, go-ahead suppression and binary
// mode, refuses the rest, and takes the commands out of what it reads).
// Told to, it names a terminal type and answers the character set probe
// as a terminal would.
// Every wait is bounded, so a test that goes wrong fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr std::chrono::milliseconds TEST_CLIENT_WAIT{20000};

class TelnetTestClient {
 public:
  static constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                           SE = 240;
  static constexpr uint8_t BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24;

  // receiveBuffer > 0 shrinks the socket's receive buffer (a slow reader).
  explicit TelnetTestClient(uint16_t port, int receiveBuffer = 0) {
    connect(port, receiveBuffer, nullptr);
  }
  // Calls from `source`, an address of 127.0.0.0/8 (every one of them is
  // this machine's), as a caller from elsewhere would.
  TelnetTestClient(uint16_t port, const char* source) { connect(port, 0, source); }
  ~TelnetTestClient() { hangUp(); }
  TelnetTestClient(const TelnetTestClient&) = delete;
  TelnetTestClient& operator=(const TelnetTestClient&) = delete;

  // Bytes as they go on the wire (an IAC in them must be doubled already).
  void send(std::string_view bytes) { EXPECT_TRUE(trySend(bytes)) << "send failed"; }
  bool trySend(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t written = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
    return true;
  }

  // Reads until `text` has arrived after the point of the last expect;
  // returns what arrived up to its end. Fails the test after the bound.
  std::string expect(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (data_.find(text, consumed_) == std::string::npos) {
      if (!readSome(deadline)) {
        ADD_FAILURE() << "never got \"" << printable(text) << "\"; after the last match got: \""
                      << printable(data_.substr(consumed_)) << "\"";
        return "";
      }
    }
    size_t end = data_.find(text, consumed_) + text.size();
    std::string got = data_.substr(consumed_, end - consumed_);
    consumed_ = end;
    return got;
  }

  // As expect, for whichever of the texts arrives first; its index, or -1
  // (and the test fails) when none has after the bound.
  int expectOneOf(std::initializer_list<std::string_view> texts) {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    for (;;) {
      size_t earliest = std::string::npos, length = 0;
      int found = -1, index = 0;
      for (std::string_view text : texts) {
        size_t at = data_.find(text, consumed_);
        if (at < earliest) earliest = at, length = text.size(), found = index;
        ++index;
      }
      if (found >= 0) {
        consumed_ = earliest + length;
        return found;
      }
      if (!readSome(deadline)) {
        ADD_FAILURE() << "never got any of the texts; after the last match got: \""
                      << printable(data_.substr(consumed_)) << "\"";
        return -1;
      }
    }
  }

  // Reads until the server closes the connection; false after the bound.
  bool waitForClose() {
    auto deadline = std::chrono::steady_clock::now() + TEST_CLIENT_WAIT;
    while (!closed_) {
      if (!readSome(deadline) && !closed_) return false;
    }
    return true;
  }

  void hangUp() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // From now on: each cursor position question is answered, the second
  // `columns` to the right of the first (1 for UTF-8, 2 for code page 437).
  void answerProbe(int columns) { probeColumns_ = columns; }
  // From now on: agrees to send its terminal type, and sends this.
  void nameTerminal(std::string type) { terminalType_ = std::move(type); }

  const std::string& data() const { return data_; }  // every data byte so far
  uint16_t localPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
  }
  const std::vector<std::pair<uint8_t, uint8_t>>& negotiations() const { return negotiations_; }
  bool connected() const { return connected_; }
  bool closed() const { return closed_; }

  static std::string printable(std::string_view bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
      if (c >= 32 && c < 127 && c != '\\') {
        shown += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        shown += hex;
      }
    }
    return shown;
  }

 private:
  void connect(uint16_t port, int receiveBuffer, const char* source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      ::inet_pton(AF_INET, source, &from.sin_addr);
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from), 0)
          << "cannot call from " << source;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    EXPECT_TRUE(connected_) << "cannot connect to port " << port;
  }

  // One read within the deadline; false when nothing came (or the end).
  bool readSome(std::chrono::steady_clock::time_point deadline) {
    if (closed_ || fd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[8192];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      closed_ = true;
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) take(static_cast<uint8_t>(buffer[i]));
    return true;
  }

  void take(uint8_t byte) {
    switch (state_) {
      case State::Data:
        if (byte == IAC) {
          state_ = State::Command;
        } else {
          data_ += static_cast<char>(byte);
          answerCursorQuestion();
        }
        break;
      case State::Command:
        if (byte == IAC) {
          data_ += static_cast<char>(IAC);
          state_ = State::Data;
        } else if (byte >= WILL && byte <= DONT) {
          command_ = byte;
          state_ = State::Option;
        } else if (byte == SB) {
          state_ = State::Sub;
          sub_.clear();
        } else {
          state_ = State::Data;
        }
        break;
      case State::Option:
        negotiations_.emplace_back(command_, byte);
        answer(command_, byte);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == IAC) {
          state_ = State::SubIac;
        } else {
          sub_ += static_cast<char>(byte);
        }
        break;
      case State::SubIac:
        state_ = byte == SE ? State::Data : State::Sub;
        if (byte == SE && sub_ == std::string{static_cast<char>(TTYPE), 1} &&
            !terminalType_.empty()) {
          trySend(std::string{static_cast<char>(IAC), static_cast<char>(SB),
                              static_cast<char>(TTYPE), 0} +
                  terminalType_ + std::string{static_cast<char>(IAC), static_cast<char>(SE)});
        }
        break;
    }
  }

  void answerCursorQuestion() {
    constexpr std::string_view question = "\x1B[6n";
    if (probeColumns_ == 0 || data_.size() < question.size() ||
        data_.compare(data_.size() - question.size(), question.size(), question) != 0) {
      return;
    }
    int column = 1 + (cursorQuestions_++ % 2 == 1 ? probeColumns_ : 0);
    trySend("\x1B[3;" + std::to_string(column) + "R");
  }

  void answer(uint8_t command, uint8_t option) {
    bool known = option == BINARY || option == ECHO || option == SGA ||
                 (option == TTYPE && command == DO && !terminalType_.empty());
    uint8_t reply = 0;
    if (command == WILL) reply = known ? DO : DONT;
    if (command == DO) reply = known && option != ECHO ? WILL : WONT;
    if (reply == 0) return;  // WONT and DONT need no answer here
    char bytes[3] = {static_cast<char>(IAC), static_cast<char>(reply), static_cast<char>(option)};
    trySend(std::string_view(bytes, 3));  // the server may be gone
  }

  enum class State { Data, Command, Option, Sub, SubIac };
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  State state_ = State::Data;
  uint8_t command_ = 0;
  std::string data_;
  size_t consumed_ = 0;
  std::vector<std::pair<uint8_t, uint8_t>> negotiations_;
  std::string sub_;  // the subnegotiation being read
  int probeColumns_ = 0;
  int cursorQuestions_ = 0;
  std::string terminalType_;
};
