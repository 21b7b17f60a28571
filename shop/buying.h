// Buying: a typed weapon number, then a yes/no question.
#pragma once

// Handler of SUB_BUY_CHOICE (line mode).
void buyChoice();
// 1 when the line's one word names a shop row the player may buy.
int parseChoice();
// Handler of SUB_BUY_CONFIRM. Returns 1.
int buyConfirm();
