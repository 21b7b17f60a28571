// Each caller's screen for whoever looks at it: the sysop's `watch`, the
// browser's console.
//  - A channel keeps its recent output: the sends since the last one that
//    cleared the screen, at most keepBytes (the oldest go first). That is
//    enough to draw again what the shop and the game draw, and costs a copy
//    of each send.
//  - A viewer who comes gets the screen at once: a terminal emulator
//    (bbs/screen/screen_state.h) is fed that output, draws the screen
//    (ScreenState::redraw) and is let go. From then on the viewer is sent
//    every send as it is (in UTF-8), which its own terminal draws; no
//    emulator runs while a call goes on, watched or not.
//  - A viewer's send returns false when it cannot take more (a slow
//    sysop's socket): that viewer is dropped and told "too slow", and the
//    caller never waits for it.
//
// Ownership: the server owns one CallScreens for its channels, on the
// event loop; viewers' callbacks are called there, never after unwatch().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bbs/screen/utf8_stream.h"

class CallScreens {
 public:
  // UTF-8 for the viewer; false when it could not be taken.
  using Send = std::function<bool(std::string_view utf8)>;
  // The watch is over: the call ended ("the call ended: ..."), the viewer
  // was too slow, or the server stops.
  using Ended = std::function<void(std::string_view why)>;
  using ViewerId = uint64_t;

  explicit CallScreens(int channels, size_t keepBytes = 64 * 1024);

  // A caller came on the channel: nothing of the last one is kept.
  void callBegan(int channel);
  // What the channel's caller was sent, in the caller's set.
  void output(int channel, std::string_view bytes, bool cp437);
  void resize(int channel, int columns, int rows);
  // Every viewer of the channel is told `how` and let go.
  void callEnded(int channel, std::string_view how);

  // Starts a view of the channel: its current screen goes to send at
  // once. 0 when there is no such channel.
  ViewerId watch(int channel, Send send, Ended ended);
  void unwatch(ViewerId viewer);
  // Every viewer told `why` and let go (the server stops).
  void endAll(std::string_view why);

  // The channel's current screen, drawn for a terminal of its size.
  std::string redraw(int channel) const;
  // Bytes kept for the channel (for tests and the bench).
  size_t keptBytes(int channel) const;

 private:
  struct Chunk {
    bool cp437 = false;
    std::string bytes;
  };
  struct Viewer {
    ViewerId id = 0;
    Send send;
    Ended ended;
  };
  struct Channel {
    std::deque<Chunk> recent;
    size_t recentBytes = 0;
    int columns = 80, rows = 25;
    Utf8Stream live;  // the sends to the viewers, whole characters each
    std::vector<Viewer> viewers;
  };

  Channel* at(int channel);
  const Channel* at(int channel) const;
  // The screen drawn from the channel's kept output, taken through `text`.
  std::string redrawOf(const Channel& channel, Utf8Stream& text) const;
  void drop(Channel& channel, ViewerId id, std::string_view why);

  std::vector<Channel> channels_;
  size_t keepBytes_;
  ViewerId nextViewer_ = 1;
};
