/*
 * Keeps a bounded tail of what each channel sent and passes new output on to that channel's
 * viewers. Output is stored as chunks tagged with their character set; a newcomer's screen is
 * drawn by replaying those chunks through a temporary ScreenState, while later sends go through
 * the channel's live stream. Callbacks may re-enter this class, so viewer lists are copied or
 * moved out before calling them.
 */
#include "bbs/screen/call_screens.h"

#include <algorithm>

#include "bbs/screen/screen_state.h"

namespace {

constexpr std::string_view kClearScreen = "\x1b[2J";

}  // namespace

// A negative count gives no channels; cast to size_t unclamped, -1 would ask for a huge vector.
CallScreens::CallScreens(int channels, size_t keepBytes)
    : channels_(static_cast<size_t>(std::max(channels, 0))), keepBytes_(keepBytes) {}

CallScreens::Channel* CallScreens::at(int channel) {
  if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return nullptr;
  return &channels_[static_cast<size_t>(channel)];
}

const CallScreens::Channel* CallScreens::at(int channel) const {
  return const_cast<CallScreens*>(this)->at(channel);
}

void CallScreens::callBegan(int channel) {
  Channel* here = at(channel);
  if (here == nullptr) return;
  here->recent.clear();
  here->recentBytes = 0;
  here->columns = 80;
  here->rows = 25;
  // Half a character left by the previous call must not join the first bytes of this one.
  here->live = Utf8Stream();
}

void CallScreens::output(int channel, std::string_view bytes, bool cp437) {
  Channel* here = at(channel);
  if (here == nullptr || bytes.empty()) return;
  // What came before a clear of the whole screen draws nothing now.
  size_t clear = bytes.rfind(kClearScreen);
  // Only the last clear in this send counts, and the sequence itself is kept: "ab", clear, "cd"
  // keeps the clear and "cd". A clear split over two sends is not found, so the older chunks stay
  // until they age out.
  if (clear != std::string_view::npos) {
    here->recent.clear();
    here->recentBytes = 0;
    bytes.remove_prefix(clear);
  }
  if (bytes.size() > keepBytes_) bytes.remove_prefix(bytes.size() - keepBytes_);
  here->recent.push_back({cp437, std::string(bytes)});
  here->recentBytes += bytes.size();
  // The new chunk alone fits after the trim above, so the loop stops before it would remove it.
  while (here->recentBytes > keepBytes_) {
    here->recentBytes -= here->recent.front().bytes.size();
    here->recent.pop_front();
  }
  if (here->viewers.empty()) return;
  std::string text = cp437 ? here->live.takeCp437(bytes) : here->live.take(bytes);
  // A viewer's callback may end views (its own too): go by ids, not by
  // the list it may change.
  std::vector<ViewerId> ids;
  for (const Viewer& viewer : here->viewers) ids.push_back(viewer.id);
  for (ViewerId id : ids) {
    auto found = std::find_if(here->viewers.begin(), here->viewers.end(),
                              [id](const Viewer& viewer) { return viewer.id == id; });
    if (found == here->viewers.end()) continue;
    // Called through a copy, because the callback may unwatch itself, which erases the Viewer
    // holding the original.
    Send send = found->send;
    if (!send(text)) drop(*here, id, "too slow");
  }
}

void CallScreens::resize(int channel, int columns, int rows) {
  Channel* here = at(channel);
  if (here == nullptr) return;
  here->columns = columns;
  here->rows = rows;
}

void CallScreens::callEnded(int channel, std::string_view how) {
  Channel* here = at(channel);
  if (here == nullptr) return;
  // The list is emptied before the callbacks run, so one that calls unwatch() finds nothing and
  // cannot disturb this loop.
  std::vector<Viewer> viewers = std::move(here->viewers);
  here->viewers.clear();
  here->recent.clear();
  here->recentBytes = 0;
  for (const Viewer& viewer : viewers) viewer.ended(how);
}

std::string CallScreens::redrawOf(const Channel& channel, Utf8Stream& text) const {
  ScreenState screen(channel.rows, channel.columns);
  for (const Chunk& chunk : channel.recent) {
    screen.feed(chunk.cp437 ? text.takeCp437(chunk.bytes) : text.take(chunk.bytes));
  }
  return screen.redraw();
}

CallScreens::ViewerId CallScreens::watch(int channel, Send send, Ended ended) {
  Channel* here = at(channel);
  if (here == nullptr) return 0;
  // The first viewer's redraw goes through the stream the viewers' sends
  // take, so that a character cut by the last send is finished by the next.
  Utf8Stream scratch;
  bool first = here->viewers.empty();
  // The live stream does not advance while nobody watches, so it starts afresh and the replay
  // brings it up to date.
  if (first) here->live = Utf8Stream();
  std::string screen = redrawOf(*here, first ? here->live : scratch);
  ViewerId id = nextViewer_++;
  here->viewers.push_back({id, send, std::move(ended)});
  // The viewer is listed before its first send. If that fails it is told "too slow" before watch()
  // returns, and the id returned is already dead.
  if (!send(screen)) drop(*here, id, "too slow");
  return id;
}

void CallScreens::drop(Channel& channel, ViewerId id, std::string_view why) {
  auto found = std::find_if(channel.viewers.begin(), channel.viewers.end(),
                            [id](const Viewer& viewer) { return viewer.id == id; });
  if (found == channel.viewers.end()) return;
  // Taken out before the erase destroys the viewer; the callback then runs on a list that is
  // already consistent.
  Ended ended = std::move(found->ended);
  channel.viewers.erase(found);
  if (ended && !why.empty()) ended(why);
}

void CallScreens::unwatch(ViewerId viewer) {
  // Ids are unique across channels, so at most one matches. The empty reason makes drop() silent.
  for (Channel& channel : channels_) drop(channel, viewer, "");
}

void CallScreens::endAll(std::string_view why) {
  for (Channel& channel : channels_) {
    std::vector<Viewer> viewers = std::move(channel.viewers);
    channel.viewers.clear();
    for (const Viewer& viewer : viewers) viewer.ended(why);
  }
}

std::string CallScreens::redraw(int channel) const {
  const Channel* here = at(channel);
  Utf8Stream text;
  return here == nullptr ? std::string() : redrawOf(*here, text);
}

size_t CallScreens::keptBytes(int channel) const {
  const Channel* here = at(channel);
  return here == nullptr ? 0 : here->recentBytes;
}
