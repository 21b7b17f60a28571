// Secrets held in strings (passwords as typed, output on its way out) are
// zeroed before the string lets its memory go: a freed block must not
// keep them for whoever is given it next.
#pragma once

#include <cstddef>
#include <string>

// Written through a volatile pointer, so the compiler may not leave the
// stores out as dead before the free.
inline void wipeText(std::string& text) {
  volatile char* bytes = text.data();
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}
