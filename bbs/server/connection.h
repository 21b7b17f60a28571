// One caller's connection as the server keeps it, whatever brought it:
// the bytes under it (a ByteStream), what it speaks on them (a CallerLink),
// the character set between the link and the host (found per caller:
// bbs/terminal/caller_charset.h), its output queue, which it writes itself, and the
// call's one state. The server decides when a call ends (Server::Impl's
// endCall); the connection tells it what its writing met.
//
// Every byte for the caller passes send(), where observers may be attached
// (bbs/server/output_observer.h).
//
// Ownership: the server's set of connections owns each one from its
// admission to its close; handlers in flight hold it too (shared_ptr), so
// it outlives its last callback. The stream and the link are its own; its
// observers are not.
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
#include <vector>

#include "bbs/terminal/caller_link.h"
#include "bbs/terminal/screen_line.h"
#include "bbs/terminal/caller_charset.h"
#include "bbs/terminal/charset.h"
#include "bbs/defence/defence.h"
#include "bbs/defence/pre_login.h"
#include "bbs/terminal/typed_line.h"
#include "bbs/terminal/idle.h"
#include "bbs/login/known_caller.h"
#include "bbs/terminal/line_sending.h"
#include "bbs/net/asio.h"
#include "bbs/server/output_observer.h"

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
  // The stream's connection dropped and the call is held for its caller to
  // take up again: its reads and writes wait meanwhile (the web's).
  virtual bool held() const { return false; }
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


// How a connection's address counts against the defence's per-address
// limit (bbs/caller_hub.h).
enum class AddressCount { Counted, NotCounted };

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The call's course, one way only: Open while the caller is served;
  // Ending once the BBS has ended it (no more of its input reaches the host,
  // its last words go out for a bounded time); Closed once the stream is.
  enum class State { Open, Ending, Closed };

  // What the connection's own writing tells its owner: everything queued
  // has gone out while Ending (Flushed), a write failed (WriteFailed, with
  // the error), or the queue would pass its cap (Overflow: the caller does
  // not read, and what waited is thrown away).
  enum class OutputEvent { Flushed, WriteFailed, Overflow };
  using OutputEvents = std::function<void(OutputEvent event, const error_code& error)>;

  Connection(std::unique_ptr<ByteStream> given, asio::io_context& io, size_t outputLimit)
      : stream(std::move(given)), timer(io), loginTimer(io), probeTimer(io), io_(io),
        outputLimit_(outputLimit) {}

  std::unique_ptr<ByteStream> stream;
  asio::steady_timer timer;          // the idle time; then the bound on the last words
  asio::steady_timer loginTimer;     // the time to give a name, then to finish the login
  IdleClock idle;                    // the caller's last key, read when the timer fires
  std::unique_ptr<CallerLink> link;  // what the stream speaks
  asio::steady_timer probeTimer;     // the character set probe's deadline, then the negotiation's
  CallerCharset charset;             // between the link and the host
  LineSending sending;               // whether the client sends a line at a time
  bool linesTold = false;            // the host was told that it does
  bool secretTyping = false;         // the host's echo is off: a password is being typed
  // Until then the client may still agree to character-at-a-time.
  std::chrono::steady_clock::time_point negotiationEnds{};
  TypedLine typedLine{CALLER_LINE_LIMIT};  // the host's line as the caller typed it
  // Set by the listener before admit(): the terminal's type name, "" when
  // unknown (telnet's link learns it itself), and a set that its callers
  // always have, with no probe and no switch (the browser's UTF-8).
  std::string terminalType;
  std::optional<Charset> forcedCharset;
  bool discardTypedAhead = false;    // the login refused a name: drop the rest of the input
  const CallerKind* kind = &LOCAL_CALLER;  // set by newConnection
  int channel = -1;                  // the channel held, or -1
  std::string address;               // the caller's address alone, "" when unknown
  uint16_t port = 0;                 // the caller's port, 0 when unknown
  std::string peer;                  // the caller's address and port, for the log
  // The defence (bbs/server/caller_hub.h): the connection's place in its
  // address's count, held from the accept to the end.
  AddressPlace place;
  // Its place among the connections not yet logged in (bbs/defence/pre_login.h),
  // held from the admission (or the accept) to the login.
  PreLoginPlace preLogin;
  // NotCounted: a front BBS, which carries many callers from one address.
  AddressCount count = AddressCount::Counted;
  std::string limitAs;               // the caller's own address behind a proxy, set before admit
  std::deque<TypedCharacter> heldInput;  // not yet fed: the login awaits a password's answer
  bool readPaused = false;           // no read is pending while input is held
  std::optional<KnownCaller> known;  // set: the login begins in the game's menu
  // Set by the listener before admit(), for kinds whose calls can be held
  // after a drop (ByteStream::held): called when the caller has logged in;
  // and, when the caller logs in as the player of a held call, tells the
  // caller how to go on with that call instead (false when it cannot).
  std::function<void()> whenLoggedIn;
  std::function<bool(Connection& held)> goOnWith;
  std::chrono::system_clock::time_point since = std::chrono::system_clock::now();  // the call came
  ScreenLine screenLine;             // the caller's last screen line, to draw again after a message
  std::array<char, CONNECTION_READ_SIZE> input{};

  // ---- The call's course.
  State state() const { return state_; }
  bool open() const { return state_ == State::Open; }
  bool closed() const { return state_ == State::Closed; }
  // The local console: its end is the server's.
  bool local() const { return kind == &LOCAL_CALLER; }
  // From Open: the BBS ends the call. Its input stops reaching the host now.
  void beginEnding();
  // Who ended the call: the BBS once it began ending it, else the caller.
  CallEnd endedBy() const { return endedBy_; }
  // Closes the stream (orderly: telling the other end first) and stops the
  // timers; nothing more goes in or out. Once.
  void close(bool orderly);

  // ---- The output: the connection's own queue, which it writes itself.
  // Where the owner hears of the writing (set before the first byte).
  void onOutput(OutputEvents events) { outputEvents_ = std::move(events); }
  // Bytes for the stream, behind those before.
  void queue(std::string_view wire);
  // What the link writes its bytes to: queue(). Valid while the connection is.
  CallerLink::WireSink wireSink();
  // While held (a key is being taken), queued bytes wait; writeHeld() puts
  // them out in one write: a send costs a caller more than the call does.
  void holdOutput();
  void writeHeld();
  // Bytes queued and not yet written.
  bool outputWaiting() const { return !waiting_.empty() || !writing_.empty(); }
  // Throws away what is queued and not yet handed to the stream, and what
  // a sync hold set aside: a held call taken up again is drawn anew instead.
  void discardQueued();

  // ---- A key's call that waits for the sync of a file it wrote (the
  // host's hold): what the key sent so far waits aside, while what the
  // server says meanwhile (a kick, going down) goes out; the keys typed
  // since wait in heldInput.
  void beginSyncHold();
  // The output set aside goes back into the queue, held with what the
  // released call adds to it until writeHeld().
  void endSyncHold();
  // The call ended during its hold: what it set aside is never shown.
  void dropSyncHold();
  bool syncHeld() const { return syncHeld_; }
  // When the hold began: the idle clock stands still from there.
  std::chrono::steady_clock::time_point syncHeldSince() const { return syncHeldSince_; }

  // ---- The one way to the caller's terminal: bytes in the caller's set
  // (text already converted, or the probe's question), through the link's
  // line ends to every observer, then framed by the link into the queue.
  void send(std::string_view bytes);

  void attach(OutputObserver& observer);
  void detach(OutputObserver& observer);
  // The window the caller's terminal last told of; {0, 0} when none did.
  WindowSize window() const { return window_; }
  void windowChanged(WindowSize size);
  // Tells the observers that the call has ended, then forgets them. Once.
  void tellCallEnded(CallEnd how);

 private:
  void startWrite();
  void written(const error_code& error);
  void tell(OutputEvent event, const error_code& error = {});
  // Each notice goes to the observers attached when it began; one detached
  // meanwhile is skipped.
  template <class Notice>
  void tellObservers(const Notice& notice);

  asio::io_context& io_;
  const size_t outputLimit_;
  State state_ = State::Open;
  CallEnd endedBy_ = CallEnd::HungUp;
  OutputEvents outputEvents_;
  std::string waiting_;              // output not yet handed to the stream
  std::string writing_;              // output the stream is writing now
  std::string terminal_;             // send()'s terminal bytes, kept for their room
  bool holding_ = false;
  size_t keyOutputStart_ = std::string::npos;  // where the key's output begins in waiting_
  bool syncHeld_ = false;
  std::string syncHeldWire_;                    // the held key's output, set aside
  std::chrono::steady_clock::time_point syncHeldSince_{};
  std::vector<OutputObserver*> observers_;
  WindowSize window_;
};

using ConnectionPtr = std::shared_ptr<Connection>;
