#include "bbs/screen/call_screens.h"

#include <algorithm>

namespace {

constexpr std::string_view kClearScreen = "\x1b[2J";

}  // namespace

CallScreens::CallScreens(int channels, size_t keepBytes)
    : channels_(static_cast<size_t>(std::max(channels, 0))), keepBytes_(keepBytes) {}

CallScreens::Channel* CallScreens::at(int channel) {
  if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return nullptr;
  return &channels_[static_cast<size_t>(channel)];
}

void CallScreens::callBegan(int channel) {
  Channel* here = at(channel);
  if (here == nullptr) return;
  here->recent.clear();
  here->recentBytes = 0;
  here->columns = 80;
  here->rows = 25;
  if (here->screen) here->screen = screenFrom(*here);
  here->live = Utf8Stream();
}

void CallScreens::output(int channel, std::string_view bytes, bool cp437) {
  Channel* here = at(channel);
  if (here == nullptr || bytes.empty()) return;
  // What came before a clear of the whole screen draws nothing now.
  size_t clear = bytes.rfind(kClearScreen);
  if (clear != std::string_view::npos) {
    here->recent.clear();
    here->recentBytes = 0;
    bytes.remove_prefix(clear);
  }
  if (bytes.size() > keepBytes_) bytes.remove_prefix(bytes.size() - keepBytes_);
  here->recent.push_back({cp437, std::string(bytes)});
  here->recentBytes += bytes.size();
  while (here->recentBytes > keepBytes_) {
    here->recentBytes -= here->recent.front().bytes.size();
    here->recent.pop_front();
  }
  if (here->viewers.empty()) return;
  std::string text = cp437 ? here->live.takeCp437(bytes) : here->live.take(bytes);
  here->screen->feed(text);
  // A viewer's callback may end views (its own too): go by ids, not by
  // the list it may change.
  std::vector<ViewerId> ids;
  for (const Viewer& viewer : here->viewers) ids.push_back(viewer.id);
  for (ViewerId id : ids) {
    auto found = std::find_if(here->viewers.begin(), here->viewers.end(),
                              [id](const Viewer& viewer) { return viewer.id == id; });
    if (found == here->viewers.end()) continue;
    Send send = found->send;
    if (!send(text)) drop(*here, id, "too slow");
  }
}

void CallScreens::resize(int channel, int columns, int rows) {
  Channel* here = at(channel);
  if (here == nullptr) return;
  here->columns = columns;
  here->rows = rows;
  if (here->screen) here->screen->resize(rows, columns);
}

void CallScreens::callEnded(int channel, std::string_view how) {
  Channel* here = at(channel);
  if (here == nullptr) return;
  std::vector<Viewer> viewers = std::move(here->viewers);
  here->viewers.clear();
  here->screen.reset();
  here->recent.clear();
  here->recentBytes = 0;
  for (const Viewer& viewer : viewers) viewer.ended(how);
}

std::unique_ptr<ScreenState> CallScreens::screenFrom(const Channel& channel) const {
  auto screen = std::make_unique<ScreenState>(channel.rows, channel.columns);
  Utf8Stream text;
  for (const Chunk& chunk : channel.recent) {
    screen->feed(chunk.cp437 ? text.takeCp437(chunk.bytes) : text.take(chunk.bytes));
  }
  return screen;
}

CallScreens::ViewerId CallScreens::watch(int channel, Send send, Ended ended) {
  Channel* here = at(channel);
  if (here == nullptr) return 0;
  if (!here->screen) {
    here->screen = screenFrom(*here);
    here->live = Utf8Stream();
  }
  ViewerId id = nextViewer_++;
  here->viewers.push_back({id, send, std::move(ended)});
  if (!send(here->screen->redraw())) drop(*here, id, "too slow");
  return id;
}

void CallScreens::drop(Channel& channel, ViewerId id, std::string_view why) {
  auto found = std::find_if(channel.viewers.begin(), channel.viewers.end(),
                            [id](const Viewer& viewer) { return viewer.id == id; });
  if (found == channel.viewers.end()) return;
  Ended ended = std::move(found->ended);
  channel.viewers.erase(found);
  if (channel.viewers.empty()) channel.screen.reset();
  if (ended && !why.empty()) ended(why);
}

void CallScreens::unwatch(ViewerId viewer) {
  for (Channel& channel : channels_) drop(channel, viewer, "");
}

void CallScreens::endAll(std::string_view why) {
  for (Channel& channel : channels_) {
    std::vector<Viewer> viewers = std::move(channel.viewers);
    channel.viewers.clear();
    channel.screen.reset();
    for (const Viewer& viewer : viewers) viewer.ended(why);
  }
}

std::string CallScreens::redraw(int channel) {
  Channel* here = at(channel);
  if (here == nullptr) return {};
  if (here->screen) return here->screen->redraw();
  return screenFrom(*here)->redraw();
}

const ScreenState* CallScreens::screen(int channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return nullptr;
  return channels_[static_cast<size_t>(channel)].screen.get();
}

size_t CallScreens::keptBytes(int channel) const {
  if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return 0;
  return channels_[static_cast<size_t>(channel)].recentBytes;
}
