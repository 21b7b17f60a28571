#include "text/colours.h"

#include <cstring>
#include <new>

namespace {

constexpr char COLOUR_ACCENT = '`';
constexpr size_t COLOUR_TEXT_MAX = COLOUR_TEXT_SIZE - 1;

// The sequence for the code character after an accent, or nullptr.
const char* foregroundSequence(char code) {
  switch (code) {
    case 'c': return "\x1b[2J\n\n";
    case '1': return "\x1b[0;34m";
    case '2': return "\x1b[0;32m";
    case '3': return "\x1b[0;36m";
    case '4': return "\x1b[0;31m";
    case '5': return "\x1b[0;35m";
    case '6': return "\x1b[0;33m";
    case '7': return "\x1b[0;37m";
    case '8': return "\x1b[1;30m";
    case '9': return "\x1b[1;34m";
    case '0': return "\x1b[1;32m";
    case '!': return "\x1b[1;36m";
    case '@': return "\x1b[1;31m";
    case '#': return "\x1b[1;35m";
    case '$': return "\x1b[1;33m";
    case '%': return "\x1b[1;37m";
    default: return nullptr;
  }
}

// The sequence for the digit after an accent and "r", or nullptr. The game's
// background order is not the foreground one: r3, r6 and r7 differ.
const char* backgroundSequence(char digit) {
  switch (digit) {
    case '0': return "\x1b[40m";
    case '1': return "\x1b[44m";
    case '2': return "\x1b[42m";
    case '3': return "\x1b[43m";
    case '4': return "\x1b[41m";
    case '5': return "\x1b[45m";
    case '6': return "\x1b[47m";
    case '7': return "\x1b[46m";
    default: return nullptr;
  }
}

// Appends a whole sequence at result + *length, or nothing when it would not
// fit: half an escape sequence would garble the user's terminal.
bool appendSequence(char* result, size_t* length, const char* sequence) {
  size_t sequenceLength = std::strlen(sequence);
  if (*length + sequenceLength > COLOUR_TEXT_MAX) return false;
  std::memcpy(result + *length, sequence, sequenceLength + 1);  // with its terminator
  *length += sequenceLength;
  return true;
}

}  // namespace

void appendChar(char* text, char character) {
  size_t length = std::strlen(text);
  text[length] = character;
  text[length + 1] = '\0';
}

char* translateColours(const char* text) {
  // No exceptions in the module: storage that cannot be taken is a null.
  char* result = new (std::nothrow) char[COLOUR_TEXT_SIZE];
  if (result == nullptr) return nullptr;
  result[0] = '\0';
  size_t length = 0;  // appends go at result + length, so each is O(1)

  for (size_t i = 0; text[i] != '\0'; i++) {
    if (text[i] != COLOUR_ACCENT) {
      if (length + 1 > COLOUR_TEXT_MAX) break;
      result[length++] = text[i];
      result[length] = '\0';
      continue;
    }
    char code = text[++i];
    if (code == '\0') break;  // a trailing accent ends the translation
    const char* sequence = nullptr;
    if (code == 'r') {
      char digit = text[++i];
      if (digit == '\0') break;  // so does a trailing accent and "r"
      sequence = backgroundSequence(digit);
    } else {
      sequence = foregroundSequence(code);
    }
    if (sequence != nullptr && !appendSequence(result, &length, sequence)) break;
  }
  return result;
}
