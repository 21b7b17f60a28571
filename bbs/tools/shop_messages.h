// What the shop asks of its message file gunmo.mcv: the option and the
// messages it uses, each with the number of %s it fills. The shop runs on
// whatever the file holds; a message missing or with another number of %s
// shows up only when a caller reaches it ("You have 300 and  gold."), so
// the check of a BBS directory holds the file to this table first.
#pragma once

#include <span>

struct ShopMessage {
  int number;
  int arguments;      // the %s the shop fills, in order
  const char* shown;  // when the caller sees it, for the sysop
};

// Option 1 and messages 3 to 20, by number.
std::span<const ShopMessage> shopMessages();

// The option the shop asks at every entry: yes admits, no turns away.
constexpr int SHOP_ADMISSION_OPTION = 1;
