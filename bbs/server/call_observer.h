// What the server attaches to each connection's output (bbs/server/output_observer.h):
// every send goes to the channel's live view (bbs/screen/call_screens.h)
// and, from the login to the end of the call, to its recording
// (bbs/recording/recording_writer.h) when calls are recorded.
//
// Ownership: the server owns one CallObserver per channel, alive as long
// as the server; it is attached to the channel's connection from the call's
// start and let go with the call's end. Used on the event loop only.
#pragma once

#include <string>
#include <string_view>

#include "bbs/server/output_observer.h"
#include "bbs/recording/recording_writer.h"
#include "bbs/screen/call_screens.h"

// "the caller hung up", "the BBS ended the call": the end marker and what
// a watcher is told.
std::string callEndText(CallEnd how);

class CallObserver : public OutputObserver {
 public:
  // `writer` is nullptr when calls are not recorded.
  CallObserver(int channel, CallScreens& screens, RecordingWriter* writer)
      : channel_(channel), screens_(screens), writer_(writer) {}

  // A caller came on the channel, with this window (0 when not told).
  void began(WindowSize window);
  // The caller is logged in: the recording begins (with the window as it is).
  void loggedIn(RecordingStart start);
  // A marker in the recording ("handed to the shop"); nothing when none.
  void mark(std::string_view text);
  bool recording() const { return recording_ != 0; }

  void output(std::string_view bytes, Charset charset) override;
  void windowChanged(WindowSize size) override;
  void callEnded(CallEnd how) override;

 private:
  int channel_;
  CallScreens& screens_;
  RecordingWriter* writer_;
  RecordingWriter::Id recording_ = 0;
  WindowSize window_;
};
