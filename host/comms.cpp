// The module's calls into the host that are not about one call's I/O:
// its registration at start-up and the communications services it uses on
// a channel (an interceptor for its keys, an injected event).
#include <cstdint>
#include <string>

#include "host/host_impl.h"

int16_t hostRegister(const ModuleDescriptor* descriptor) {
  Host::Impl* h = currentHost;
  if (!h) return 0;
  if (!h->starting) {
    h->log("hostRegister outside a module's start-up: refused");
    return 0;
  }
  if (!descriptor) {
    h->log("module " + h->starting->module.key + " registered no descriptor: refused");
    return 0;
  }
  HostModuleRow& row = *h->starting;
  if (row.state == 0) {
    if (h->nextState > INT16_MAX) {
      h->log("no state number left for module " + row.module.key);
      return 0;
    }
    row.state = h->nextState++;
  }
  row.descriptor = *descriptor;
  row.descriptor.description[sizeof row.descriptor.description - 1] = '\0';
  row.running = true;
  return static_cast<int16_t>(row.state);
}

void commsSetInterceptor(int channel, CommsInterceptor routine) {
  Host::Impl* h = currentHost;
  if (!h) return;
  if (channel < 0 || channel >= static_cast<int>(h->channels.size())) {
    h->log("commsSetInterceptor for channel " + std::to_string(channel) + ": no such channel");
    return;
  }
  h->channels[static_cast<size_t>(channel)].interceptor = routine;
}

void commsInject(int channel, int status) {
  (void)status;  // every event is handled alike: as an empty finished line
  Host::Impl* h = currentHost;
  if (!h) return;
  if (channel < 0 || channel >= static_cast<int>(h->channels.size())) {
    h->log("commsInject for channel " + std::to_string(channel) + ": no such channel");
    return;
  }
  h->injected.push_back(channel);
}

// The stand-in host has no connection-level key handling to pass a key to:
// nothing happens and nothing can be seen. The result is always 0.
int commsPassKey(int channel, int key) {
  (void)channel, (void)key;
  return 0;
}
