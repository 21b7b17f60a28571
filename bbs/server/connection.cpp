#include "bbs/server/connection.h"

#include <algorithm>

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

void Connection::writeHeld() {
  holding_ = false;
  if (state_ != State::Closed && writing_.empty() && !waiting_.empty()) startWrite();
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

void Connection::send(std::string_view bytes) {
  if (observers_.empty()) {
    link->transmit(link->terminalBytes(bytes));
    return;
  }
  std::string terminal = link->terminalBytes(bytes);
  const Charset set = charset.charset();
  tellObservers([&terminal, set](OutputObserver& observer) { observer.output(terminal, set); });
  link->transmit(terminal);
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
