// Secrets held in strings (passwords as typed, output on its way out) are
// zeroed before the string lets its memory go: a freed block must not
// keep them for whoever is given it next.
#pragma once

#include <sodium.h>

#include <string>

inline void wipeText(std::string& text) {
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  text.clear();
}
