/*
 * Runs one step for each input event: the channel's stored key is lower-cased in place, then an
 * escape key wins over any sub-state, and otherwise the sub-state picks the handler.
 */
#include "frame/dispatch.h"

#include <cstdint>

#include "frame/channel_state.h"
#include "frame/keystroke.h"
#include "host/host.h"
#include "shop/buying.h"
#include "shop/menu.h"
#include "shop/selling.h"

namespace {

// ASCII letters only: the upper half of code page 437 passes unchanged.
uint8_t lowerKey(uint8_t key) {
  return key >= 'A' && key <= 'Z' ? static_cast<uint8_t>(key - 'A' + 'a') : key;
}

}  // namespace

int onInput() {
  hostSelectMessages(messageHandle);
  const int channel = hostChannel;
  uint8_t key = 0;
  if (channel >= 0 && channel < KEY_SLOT_COUNT) {
    key = lowerKey(keySlots[channel]);
    keySlots[channel] = key;
  }
  if (channel < 0 || channel >= hostChannelCount) return 1;

  // A line typed during an escape cannot match here, because lineEscape cleared the slot and
  // removed the interceptor that fills it.
  if (key == '/' || key == '-') {
    lineEscape();
    return 1;
  }
  switch (hostUser->subState) {
    case SUB_ENTRY:
      return enterShop();
    case SUB_MENU:
      return mainMenu();
    case SUB_SELL_CONFIRM:
      return sellConfirm();
    case SUB_BUY_CHOICE:
      buyChoice();
      return 1;
    case SUB_BUY_CONFIRM:
      return buyConfirm();
    case SUB_LINE_ESCAPE:
      // Restore first: the event that redispatch injects runs whatever sub-state is then set.
      hostUser->subState = visits[channel].savedSubState;
      redispatch();
      return 1;
    default:
      return 1;
  }
}
