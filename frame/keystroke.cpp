/*
 * Switches a channel between single keys and whole lines by arming or removing the interceptor.
 * The escape saves the sub-state and goes to line mode; redispatch comes back, with an empty slot.
 */
#include "frame/keystroke.h"

#include "frame/channel_state.h"
#include "host/host.h"

namespace {

constexpr int CARRIAGE_RETURN = 13;
constexpr int INJECTED_STATUS = 3;
constexpr int LINE_ESCAPE_PROMPT = 7;

int isKeySlot(int channel) { return channel >= 0 && channel < KEY_SLOT_COUNT; }

}  // namespace

int interceptKey(int channel, int key) {
  if (isKeySlot(channel)) keySlots[channel] = static_cast<uint8_t>(key);
  commsPassKey(channel, key);
  return CARRIAGE_RETURN;
}

void redispatch() {
  // Clear before injecting, or the resumed sub-state would take the old key as a new one.
  clearKeySlot();
  commsSetInterceptor(hostChannel, interceptKey);
  commsInject(hostChannel, INJECTED_STATUS);
}

void lineEscape() {
  hostMessage(LINE_ESCAPE_PROMPT);
  hostSend(hostChannel);
  // Saving the escape's own state would make its end re-dispatch into
  // itself for ever.
  if (hostUser->subState != SUB_LINE_ESCAPE) {
    visits[hostChannel].savedSubState = hostUser->subState;
  }
  hostUser->subState = SUB_LINE_ESCAPE;
  clearKeySlot();
  // With no interceptor, keys gather into a line.
  commsSetInterceptor(hostChannel, nullptr);
}

void clearKeySlot() {
  if (isKeySlot(hostChannel)) keySlots[hostChannel] = 0;
}
