// Keystroke mode and the line escape: the routines that the dispatch and
// the shop both use to switch a channel between single keys and lines.
#pragma once

// The interceptor armed in keystroke mode: stores the key in keySlots and
// hands the host a carriage return, so that every key is one input event.
int interceptKey(int channel, int key);

// Runs the current sub-state again at once, with no key: clears the slot,
// arms the interceptor and injects an input event.
void redispatch();

// "/" or "-" in keystroke mode: one line in line mode, then back.
void lineEscape();

// Clears the current channel's key slot.
void clearKeySlot();
