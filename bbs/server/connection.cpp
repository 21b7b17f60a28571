#include "bbs/server/connection.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

const CallerKind LOCAL_CALLER{"local"};

// ---- The call's course.

void Connection::beginEnding() {
  if (state_ != State::Open) return;
  state_ = State::Ending;
  endedBy_ = CallEnd::EndedByBbs;
}

void Connection::close(bool orderly) {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  stream->close(orderly);
  timer.cancel();
  loginTimer.cancel();
}

// ---- The output queue.

CallerLink::WireSink Connection::wireSink() {
  // Not a shared pointer: the link is the connection's own, and would keep it alive.
  return [this](std::string_view bytes) { queue(bytes); };
}

void Connection::queue(std::string_view wire) {
  if (state_ == State::Closed) return;
  if (waiting_.size() + writing_.size() + wire.size() > outputLimit_) {
    // A caller who never reads cannot grow the server's memory.
    waiting_.clear();
    tell(OutputEvent::Overflow);
    return;
  }
  waiting_.append(wire);
  if (writing_.empty() && !holding_) startWrite();
}

void Connection::holdOutput() {
  holding_ = true;
  keyOutputStart_ = waiting_.size();
}

void Connection::writeHeld() {
  holding_ = false;
  keyOutputStart_ = std::string::npos;
  if (state_ != State::Closed && writing_.empty() && !waiting_.empty()) startWrite();
}

void Connection::discardQueued() {
  waiting_.clear();
  syncHeldWire_.clear();
}

// ---- The sync hold.

void Connection::beginSyncHold() {
  syncHeld_ = true;
  syncHeldSince_ = std::chrono::steady_clock::now();
  // Outside a key nothing it sent is still queued (an overflow may have
  // emptied the queue since the mark).
  const size_t mark = std::min(keyOutputStart_, waiting_.size());
  syncHeldWire_.append(waiting_, mark);
  waiting_.resize(mark);
}

void Connection::endSyncHold() {
  syncHeld_ = false;
  holding_ = true;  // the held output and what follows it, in one write
  std::string held = std::move(syncHeldWire_);
  syncHeldWire_.clear();
  queue(held);
}

void Connection::dropSyncHold() {
  syncHeld_ = false;
  syncHeldWire_.clear();
}

void Connection::startWrite() {
  writing_.swap(waiting_);
  // Most answers fit the socket at once: written now, they need no
  // completion to come back through the loop (which costs a call).
  size_t done = stream->writeNow(asio::buffer(writing_));
  if (done == writing_.size()) {
    writing_.clear();
    // Its end, if it is ending, never inside a call into the host.
    if (state_ == State::Ending) {
      asio::post(io_, [self = shared_from_this()] {
        if (!self->closed() && !self->outputWaiting()) self->tell(OutputEvent::Flushed);
      });
    }
    return;
  }
  writing_.erase(0, done);
  stream->writeAll(asio::buffer(writing_), [self = shared_from_this()](const error_code& error,
                                                                       size_t) {
    self->written(error);
  });
}

void Connection::written(const error_code& error) {
  writing_.clear();
  if (state_ == State::Closed) return;
  if (error) {
    tell(OutputEvent::WriteFailed, error);
  } else if (!waiting_.empty()) {
    startWrite();
  } else if (state_ == State::Ending) {
    tell(OutputEvent::Flushed);
  }
}

void Connection::tell(OutputEvent event, const error_code& error) {
  if (outputEvents_) outputEvents_(event, error);
}

// ---- The one way to the caller's terminal, and its observers.

// The terminal's bytes go into a buffer that keeps its room from send to
// send (moved out meanwhile: an observer may send to this connection).
void Connection::send(std::string_view bytes) {
  std::string terminal = std::move(terminal_);
  terminal.clear();
  link->terminalBytes(bytes, terminal);
  if (!observers_.empty()) {
    const Charset set = charset.charset();
    tellObservers([&terminal, set](OutputObserver& observer) { observer.output(terminal, set); });
  }
  link->transmit(terminal);
  terminal_ = std::move(terminal);
}

void Connection::attach(OutputObserver& observer) {
  if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) {
    observers_.push_back(&observer);
  }
}

void Connection::detach(OutputObserver& observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
}

void Connection::windowChanged(WindowSize size) {
  if (size == window_) return;
  window_ = size;
  tellObservers([size](OutputObserver& observer) { observer.windowChanged(size); });
}

void Connection::tellCallEnded(CallEnd how) {
  tellObservers([how](OutputObserver& observer) { observer.callEnded(how); });
  observers_.clear();
}

template <class Notice>
void Connection::tellObservers(const Notice& notice) {
  if (observers_.empty()) return;
  const std::vector<OutputObserver*> attached = observers_;
  for (OutputObserver* observer : attached) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
      notice(*observer);
    }
  }
}
