// The idle clock of a caller: only keys count.
//
// A caller is sent away after the idle time without typing. Bytes that are
// not keys (telnet commands such as IAC NOP, option negotiation, a NUL)
// leave the clock as it is: a bot could otherwise hold every line for ever
// with one such byte a minute. A warning goes out a while before the end.
//
// The clock keeps the time of the last key and nothing else: a key does not
// re-arm the timer (that would cost a system call a key); the timer, when
// it fires, reads the clock and waits again for what is left.
//
// Ownership: one IdleClock per connection, in it; plain data.
#pragma once

#include <chrono>

using IdleTime = std::chrono::steady_clock::time_point;

struct IdleClock {
  IdleTime lastKey{};   // the last key the caller typed (or the call's start)
  bool warned = false;  // the warning for this stretch of idleness went out
};

// Whether a character handed to the host is a key the caller typed: any
// printable character, and Enter, Backspace, Delete and Escape. NUL and the
// other control characters are what terminals and bots send by themselves.
bool countsAsKey(char character);

// A key: the clock starts again, the warning may come again.
void keyTyped(IdleClock& clock, IdleTime now);

// How long before the end of the idle time the warning goes out: the lead
// asked, but at most half the idle time.
std::chrono::milliseconds warningLead(std::chrono::milliseconds idleTime,
                                      std::chrono::milliseconds lead);

enum class IdleAction {
  Wait,        // nothing yet: wait `wait` and look again
  Warn,        // tell the caller, then wait `wait`
  Disconnect,  // the idle time is over
};

struct IdleStep {
  IdleAction action = IdleAction::Wait;
  std::chrono::milliseconds wait{0};  // until the timer should fire next
};

// What the timer does when it fires at `now`. Marks the clock warned when
// the step is Warn.
IdleStep idleStep(IdleClock& clock, IdleTime now, std::chrono::milliseconds idleTime,
                  std::chrono::milliseconds lead);
