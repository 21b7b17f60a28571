/*
 * Passes one channel's call on to its live view and, while a recording runs, to the recording as
 * well. A nonzero recording_ marks that state and implies a non-null writer_, so the other methods
 * test only the id. Calls come in the order began, loggedIn, callEnded, and the object then serves
 * the next call.
 */
#include "bbs/server/call_observer.h"

#include <algorithm>

#include "bbs/screen/screen_state.h"

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

// A window's size as a caller's terminal claims it, held to what a screen
// can be (bbs/screen/screen_state.h), so that no recording's header asks a
// player for a terminal of 65535 columns.
WindowSize held(WindowSize size) {
  // One missing dimension voids both: 132x0 becomes the empty size, not 132 columns with a guessed
  // height.
  if (size.columns <= 0 || size.rows <= 0) return {};
  return {std::min(size.columns, ScreenState::kMaxColumns), std::min(size.rows, ScreenState::kMaxRows)};
}

}  // namespace

std::string callEndText(CallEnd how) {
  return how == CallEnd::HungUp ? "the caller hung up" : "the BBS ended the call";
}

void CallObserver::began(WindowSize window) {
  window = held(window);
  window_ = window;
  screens_.callBegan(channel_);
  if (window.columns > 0 && window.rows > 0) screens_.resize(channel_, window.columns, window.rows);
}

void CallObserver::loggedIn(RecordingStart start) {
  // A repeated login keeps the recording already running.
  if (writer_ == nullptr || recording_ != 0) return;
  start.channel = channel_;
  start.columns = window_.columns > 0 ? window_.columns : kDefaultColumns;
  start.rows = window_.rows > 0 ? window_.rows : kDefaultRows;
  recording_ = writer_->begin(start);
}

void CallObserver::mark(std::string_view text) {
  if (recording_ != 0) writer_->marker(recording_, text);
}

void CallObserver::output(std::string_view bytes, Charset charset) {
  bool cp437 = charset == Charset::Cp437;
  screens_.output(channel_, bytes, cp437);
  if (recording_ != 0) writer_->output(recording_, bytes, cp437);
}

void CallObserver::windowChanged(WindowSize size) {
  size = held(size);
  // Stored even when empty, so a recording begun later falls back to 80x25, while the live view
  // keeps its last size.
  window_ = size;
  if (size.columns <= 0 || size.rows <= 0) return;
  screens_.resize(channel_, size.columns, size.rows);
  if (recording_ != 0) writer_->resize(recording_, size.columns, size.rows);
}

void CallObserver::callEnded(CallEnd how) {
  std::string text = callEndText(how);
  screens_.callEnded(channel_, text);
  if (recording_ != 0) writer_->end(recording_, text);
  // Without this reset, the channel's next loggedIn would return early and begin no recording.
  recording_ = 0;
  window_ = {};
}
