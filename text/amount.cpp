/*
 * Counts the commas first, then builds the grouped text in a local array and copies it back.
 */
#include "text/amount.h"

#include <cstring>

char* groupThousands(char* text) {
  size_t length = std::strlen(text);
  size_t start = text[0] == '-' ? 1 : 0;  // the sign stays in front of the groups
  size_t digits = length - start;
  // Seven digits need (7 - 1) / 3 = 2 commas; the guard keeps an empty text from wrapping around.
  size_t commas = digits > 0 ? (digits - 1) / 3 : 0;
  if (length + commas > static_cast<size_t>(AMOUNT_TEXT_SIZE) - 1) return text;

  char grouped[AMOUNT_TEXT_SIZE];
  size_t out = 0;
  for (size_t i = 0; i < length; i++) {
    grouped[out++] = text[i];
    if (i < start) continue;
    size_t after = length - i - 1;
    if (after > 0 && after % 3 == 0) grouped[out++] = ',';
  }
  grouped[out] = '\0';
  std::memcpy(text, grouped, out + 1);
  return text;
}
