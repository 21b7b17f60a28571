/*
 * Decides from the time of the last key whether a silent caller is left alone, warned or sent
 * away; keyTyped() moves that time on, and idleStep() reads it and gives the next delay.
 */
#include "bbs/terminal/idle.h"

#include <algorithm>

using std::chrono::milliseconds;

bool countsAsKey(char character) {
  auto byte = static_cast<unsigned char>(character);
  return byte >= 32 || byte == '\r' || byte == '\b' || byte == 27;
}

void keyTyped(IdleClock& clock, IdleTime now) {
  clock.lastKey = now;
  clock.warned = false;
}

milliseconds warningLead(milliseconds idleTime, milliseconds lead) {
  return std::min(lead, idleTime / 2);
}

IdleStep idleStep(IdleClock& clock, IdleTime now, milliseconds idleTime, milliseconds lead) {
  const IdleTime end = clock.lastKey + idleTime;
  const IdleTime warnAt = end - warningLead(idleTime, lead);
  // Rounded up, so that the next look is never a moment early.
  auto until = [now](IdleTime when) {
    return std::chrono::ceil<milliseconds>(when - now);
  };
  // The end is tested before the warning, so a timer that fires late disconnects without a Warn
  // first.
  if (now >= end) return {IdleAction::Disconnect, milliseconds(0)};
  if (now >= warnAt && !clock.warned) {
    clock.warned = true;
    return {IdleAction::Warn, until(end)};
  }
  return {IdleAction::Wait, until(clock.warned ? end : warnAt)};
}
