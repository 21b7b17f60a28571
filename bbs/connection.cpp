/*
 * Passes output to the caller's link and tells attached observers of that output, of window
 * changes and of the call's end. Observers are held as plain pointers, so one must detach before
 * it is destroyed, unless tellCallEnded() has already let it go.
 */
#include "bbs/connection.h"

#include <algorithm>

std::string_view callerKindName(CallerKind kind) {
  switch (kind) {
    case CallerKind::Telnet: return "telnet";
    case CallerKind::Web: return "web";
    case CallerKind::Ssh: return "ssh";
    case CallerKind::Rlogin: return "rlogin";
    case CallerKind::Local: return "local";
  }
  return "unknown";
}

void Connection::send(std::string_view bytes) {
  if (observers_.empty()) {
    link->transmit(link->terminalBytes(bytes));
    return;
  }
  // Converted once, so the observers see the very bytes the link transmits.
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
  // Walks a copy, since a notice may attach or detach observers; the search below skips one that
  // an earlier notice detached.
  const std::vector<OutputObserver*> attached = observers_;
  for (OutputObserver* observer : attached) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) {
      notice(*observer);
    }
  }
}
