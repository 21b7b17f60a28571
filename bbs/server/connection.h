// One caller's connection as the server keeps it, whatever brought it:
// the bytes under it (a ByteStream), what it speaks on them (a CallerLink)
// and the character set between the link and the host (found per caller:
// bbs/terminal/caller_charset.h).
//
// Ownership: the server's set of connections owns each one from its
// admission to its close; handlers in flight hold it too (shared_ptr), so
// it outlives its last callback. The stream and the link are its own.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "bbs/terminal/caller_link.h"
#include "bbs/terminal/screen_line.h"
#include "bbs/terminal/caller_charset.h"
#include "bbs/terminal/charset.h"
#include "bbs/defence/defence.h"
#include "bbs/terminal/typed_line.h"
#include "bbs/terminal/idle.h"
#include "bbs/login/known_caller.h"
#include "bbs/net/asio.h"

// How a caller came in. Each way in defines its own beside its listener
// (bbs/server/listeners.cpp opens them all); the server knows a kind by
// this alone.
struct CallerKind {
  std::string_view name;  // what `who` and the log show: "telnet", "web", ...
  // What a caller that the defence refuses at the accept is sent before
  // the close, made from the defence's text for them; nullptr: nothing.
  std::string (*refusalText)(std::string_view tell) = nullptr;
};
// The local console: the one connection that no listener brings.
extern const CallerKind LOCAL_CALLER;

// The bytes under a connection: a caller's socket, a WebSocket, an SSH
// channel, or the local terminal.
struct ByteStream {
  using Handler = std::function<void(const error_code&, size_t)>;
  virtual ~ByteStream() = default;
  virtual void readSome(asio::mutable_buffer buffer, Handler handler) = 0;
  // Calls the handler once every byte is written, or on failure.
  virtual void writeAll(asio::const_buffer buffer, Handler handler) = 0;
  // Writes what the stream takes at once, without waiting and without a
  // handler; the bytes written. 0 where the stream has no such write.
  virtual size_t writeNow(asio::const_buffer buffer) {
    (void)buffer;
    return 0;
  }
  // Closes at once; `orderly` tells the other end first.
  virtual void close(bool orderly) = 0;
};

template <class Stream>
struct AsioByteStream : ByteStream {
  static constexpr bool isSocket = std::is_same_v<Stream, asio::ip::tcp::socket>;

  explicit AsioByteStream(Stream given) : stream(std::move(given)) {
    if constexpr (isSocket) {
      error_code ignored;
      stream.non_blocking(true, ignored);  // writeNow never waits
    }
  }
  void readSome(asio::mutable_buffer buffer, Handler handler) override {
    stream.async_read_some(buffer, std::move(handler));
  }
  void writeAll(asio::const_buffer buffer, Handler handler) override {
    asio::async_write(stream, buffer, std::move(handler));
  }
  size_t writeNow(asio::const_buffer buffer) override {
    if constexpr (isSocket) {
      error_code error;  // a failure shows in the writeAll that follows
      return stream.write_some(buffer, error);
    }
    return 0;
  }
  void close(bool orderly) override {
    error_code ignored;
    if constexpr (std::is_same_v<Stream, asio::ip::tcp::socket>) {
      if (orderly) stream.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    }
    stream.close(ignored);
  }
  Stream stream;

};

constexpr size_t CONNECTION_READ_SIZE = 1024;
// Characters in the host's input line (HostConfig's default, which the
// server keeps).
constexpr size_t CALLER_LINE_LIMIT = 255;


struct Connection : std::enable_shared_from_this<Connection> {
  Connection(std::unique_ptr<ByteStream> given, asio::io_context& io)
      : stream(std::move(given)), timer(io), loginTimer(io), probeTimer(io) {}

  std::unique_ptr<ByteStream> stream;
  asio::steady_timer timer;          // the idle time; then the bound on the last words
  asio::steady_timer loginTimer;     // the time to give a name, then to finish the login
  IdleClock idle;                    // the caller's last key, read when the timer fires
  std::unique_ptr<CallerLink> link;  // what the stream speaks
  asio::steady_timer probeTimer;     // the character set probe's deadline
  CallerCharset charset;             // between the link and the host
  TypedLine typedLine{CALLER_LINE_LIMIT};  // the host's line as the caller typed it
  // Set by the listener before admit(): the terminal's type name, "" when
  // unknown (telnet's link learns it itself), and a set that its callers
  // always have, with no probe and no switch (the browser's UTF-8).
  std::string terminalType;
  std::optional<Charset> forcedCharset;
  bool discardTypedAhead = false;    // the login refused a name: drop the rest of the input
  const CallerKind* kind = &LOCAL_CALLER;  // set by newConnection
  bool local = false;                // the local console: its end is the server's
  int channel = -1;                  // the channel held, or -1
  std::string address;               // the caller's address alone, "" when unknown
  uint16_t port = 0;                 // the caller's port, 0 when unknown
  std::string peer;                  // the caller's address and port, for the log
  // The defence (bbs/server/caller_hub.h): the connection's place in its
  // address's count, held from the accept to the end.
  AddressPlace place;
  bool uncounted = false;            // a front BBS or a trusted proxy: never counted itself
  std::string limitAs;               // the caller's own address behind a proxy, set before admit
  std::deque<TypedCharacter> heldInput;  // not yet fed: the login awaits a password's answer
  bool readPaused = false;           // no read is pending while input is held
  std::optional<KnownCaller> known;  // set: the login begins in the game's menu
  std::string waiting;               // output not yet handed to the stream
  std::string writing;               // output the stream is writing now
  bool holdingOutput = false;        // a key is being taken: its output goes out in one write after it
  bool closing = false;              // takes no more input; closes once the output is out
  bool closed = false;
  bool endedByBbs = false;           // the server, not the caller, ends the call (for the log)
  std::chrono::system_clock::time_point since = std::chrono::system_clock::now();  // the call came
  ScreenLine screenLine;             // the caller's last screen line, to draw again after a message
  std::array<char, CONNECTION_READ_SIZE> input{};
};

using ConnectionPtr = std::shared_ptr<Connection>;
