#include "text/replace.h"

#include <cstring>

namespace {

// Only a to z have an upper-case form: the game's texts are code page 437,
// whose letters above 127 the C locale would not map anyway.
char upperCase(char character) {
  return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
}

// The length of text, or limit when text is at least that long; reads no
// further than limit bytes.
size_t boundedLength(const char* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != '\0') length++;
  return length;
}

void upperCaseCopy(const char* text, char* copy) {
  size_t i = 0;
  for (; text[i] != '\0'; i++) copy[i] = upperCase(text[i]);
  copy[i] = '\0';
}

// Scans once from the start. Returns the end position of the first complete
// occurrence, or -1. A dropped partial match is not gone back over.
long findOccurrence(const char* text, const char* upperFind, size_t findLength, char* replacement) {
  size_t matched = 0;
  for (size_t i = 0; text[i] != '\0'; i++) {
    char character = upperCase(text[i]);
    if (matched > 0) {
      if (character == upperFind[matched]) {
        if (matched + 1 == findLength) return static_cast<long>(i);
        matched++;
        continue;
      }
      matched = 0;
    }
    if (character == upperFind[0]) {
      if (static_cast<unsigned char>(text[i]) < 'a') replacement[0] = upperCase(replacement[0]);
      matched = 1;
      if (findLength == 1) return static_cast<long>(i);
    }
  }
  return -1;
}

}  // namespace

void replaceAll(const char* find, char* replacement, char* text) {
  size_t findLength = boundedLength(find, REPLACE_FIND_SIZE);
  size_t textLength = boundedLength(text, REPLACE_TEXT_SIZE);
  if (findLength == 0 || findLength >= REPLACE_FIND_SIZE) return;
  if (textLength >= REPLACE_TEXT_SIZE) return;

  char upperFind[REPLACE_FIND_SIZE];
  char upperText[REPLACE_TEXT_SIZE];
  char work[REPLACE_TEXT_SIZE];
  upperCaseCopy(find, upperFind);

  // Every pass either shortens the text, lengthens it towards the limit, or
  // keeps its length; a pass that leaves the text as it was would repeat
  // forever (a replacement equal to the search text but for case), so it ends.
  for (;;) {
    upperCaseCopy(text, upperText);
    if (std::strstr(upperText, upperFind) == nullptr) return;

    long end = findOccurrence(text, upperFind, findLength, replacement);
    if (end < 0) return;

    size_t start = static_cast<size_t>(end) + 1 - findLength;
    size_t replacementLength = std::strlen(replacement);
    size_t tailLength = textLength - static_cast<size_t>(end) - 1;
    size_t newLength = start + replacementLength + tailLength;
    if (newLength >= REPLACE_TEXT_SIZE) return;

    std::memcpy(work, text, start);
    std::memcpy(work + start, replacement, replacementLength);
    std::memcpy(work + start + replacementLength, text + end + 1, tailLength);
    work[newLength] = '\0';
    if (newLength == textLength && std::memcmp(work, text, textLength) == 0) return;

    std::memcpy(text, work, newLength + 1);
    textLength = newLength;
  }
}
