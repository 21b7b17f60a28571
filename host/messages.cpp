/*
 * Turns message files into numbered texts and yes/no options, and fills the texts' placeholders
 * when they are shown. readMessageFile hands the bytes of a file to parseMessageFile, which
 * converts UTF-8 to code page 437 first and then goes line by line, either inside a text or
 * between messages. addTextLine decodes a text line and starts a new piece at each %s, so that
 * formatMessage only has to put the arguments between the pieces. The first fault ends the parse
 * without a result, and the caller gets its line number. formatLiteral fills in a format that did
 * not go through the parser.
 */
#include "host/messages.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/byte_order_mark.h"
#include "common/cp437.h"
#include "common/text_lines.h"

namespace {

// Compared exactly, case included. "@charset UTF-8" or a blank at the end does not match and is
// refused later as an unknown charset.
constexpr std::string_view kUtf8Line = "@charset utf-8";

constexpr int kHighestNumber = 9999;

// Digits only, 0 to 9999.
std::optional<int> parseNumber(std::string_view text) {
  // Six characters at most keep the value at 999999 or less, so the sum cannot overflow before the
  // range check. Leading zeros count as characters: "000042" is 42, but "0000042" is refused.
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kHighestNumber) return std::nullopt;
  return value;
}

// Only A to Z are folded, whatever the locale, so "Yes" matches "yes" while bytes above 127 must
// be equal.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Gives -1 for anything that is no hex digit, which callers test for before they use the value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string shown(char c) {
  // Where char is signed, bytes above 127 would be negative and pass for control characters, with
  // a bad index into the digits. A tab is shown as \x09.
  unsigned char u = static_cast<unsigned char>(c);
  if (u < 32 || u == 127) {
    static const char* digits = "0123456789ABCDEF";
    return std::string("\\x") + digits[u >> 4] + digits[u & 15];
  }
  return std::string(1, c);
}

// Adds one line of a text to `text`; returns the fault or "".
std::string addTextLine(MessageText& text, std::string_view line) {
  // The text must already hold a piece, since characters go to pieces.back(). "Hi %s!" gives the
  // pieces "Hi " and "!". After a fault the text is left half filled, so the caller has to give it
  // up.
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      if (i + 1 >= line.size()) return "a backslash ends the line (write \\\\ for one)";
      char next = line[++i];
      if (next == 'e') {
        text.pieces.back() += '\x1b';
      } else if (next == '\\') {
        text.pieces.back() += '\\';
      } else if (next == 'x') {
        // i stands on the x here, and both digits are checked against the end of the line before
        // they are read. "\x1B" gives 1 * 16 + 11 = 27. The byte is taken as it is, because the
        // conversion to code page 437 is already done.
        int high = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
        int low = i + 2 < line.size() ? hexDigit(line[i + 2]) : -1;
        if (high < 0 || low < 0) return "bad escape \\x: two hex digits must follow";
        text.pieces.back() += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        return "bad escape \\" + shown(next);
      }
    } else if (c == '%') {
      if (i + 1 >= line.size()) return "a % ends the line (write %% for one)";
      char next = line[++i];
      if (next == 's') {
        // A new piece is opened even if nothing follows, so a text with n placeholders has n + 1
        // pieces, some perhaps empty.
        text.pieces.emplace_back();
      } else if (next == '%') {
        text.pieces.back() += '%';
      } else {
        return "bad placeholder %" + shown(next) + " (only %s and %% are known)";
      }
    } else {
      text.pieces.back() += c;
    }
  }
  return "";
}

}  // namespace

namespace {

// The directive a line inside a text reads as, if it reads as one.
std::optional<TextDirective> directiveIn(std::string_view line, int lineNumber, int message) {
  // Such a line hints at a forgotten or misspelt @end. It is only noted and remains part of the
  // text, and a line whose number does not parse is not noted at all.
  std::vector<std::string_view> words = splitWords(line);
  if (words.empty()) return std::nullopt;
  TextDirective found{lineNumber, message, std::string(line), -1, false};
  if (words.size() == 1 && words[0] == "@end") {
    found.endWithBlanks = true;  // not exactly "@end", or it would have ended the text
    return found;
  }
  if (words[0] == "@message" && words.size() == 2) {
    std::optional<int> number = parseNumber(words[1]);
    if (!number) return std::nullopt;
    found.swallowedMessage = *number;
    return found;
  }
  if (words[0] == "@option" && words.size() == 3 && parseNumber(words[1])) return found;
  return std::nullopt;
}

}  // namespace

std::optional<MessageFile> parseMessageFile(std::string_view bytes, MessageFileError* error) {
  MessageFile file;
  auto fail = [&](int line, std::string what) -> std::optional<MessageFile> {
    if (error) *error = MessageFileError{line, std::move(what)};
    return std::nullopt;
  };

  // A UTF-8 file is converted whole before anything of it is used, so that
  // no half-converted text can reach a caller.
  const bool byteOrderMark = startsWithByteOrderMark(bytes);
  bytes = withoutByteOrderMark(bytes);
  // Without a line feed find returns npos, and substr then takes all the bytes as the first line.
  std::string_view firstLine = bytes.substr(0, bytes.find('\n'));
  if (!firstLine.empty() && firstLine.back() == '\r') firstLine.remove_suffix(1);
  const bool charsetLine = firstLine == kUtf8Line;
  const bool utf8 = charsetLine || byteOrderMark;
  std::string converted;
  if (utf8) {
    Utf8Fault fault;
    std::optional<std::string> text = utf8ToCp437(bytes, &fault);
    if (!text) {
      const auto feeds = std::count(bytes.begin(), bytes.begin() + static_cast<long>(fault.offset), '\n');
      return fail(static_cast<int>(feeds) + 1, fault.what + " (the file says @charset utf-8)");
    }
    converted = std::move(*text);
    // From here on bytes points into converted, which is declared outside this block so that it
    // lives as long as the loop reads from it.
    bytes = converted;
  }

  int openNumber = -1;  // the message being read, -1 between messages
  int openLine = 0;
  MessageText openText;
  bool firstTextLine = true;

  for (const TextLine& each : textLines(bytes, LineEnds::CarriageReturnBeforeFeed)) {
    std::string_view line = each.text;
    int lineNumber = each.number;
    file.lineCount = lineNumber;

    if (openNumber >= 0) {
      // Only the bare word ends a text. "@end" with blanks around it stays in the text and is
      // noted by directiveIn.
      if (line == "@end") {
        file.texts[openNumber] = std::move(openText);
        openNumber = -1;
        continue;
      }
      // Line ends go between lines and not after the last one: "a" and "b" give "a\nb". A text
      // that should end in a line end needs an empty line before its @end.
      if (!firstTextLine) openText.pieces.back() += '\n';
      firstTextLine = false;
      if (std::optional<TextDirective> found = directiveIn(line, lineNumber, openNumber)) {
        file.directivesInText.push_back(std::move(*found));
      }
      std::string fault = addTextLine(openText, line);
      if (!fault.empty()) return fail(lineNumber, fault);
      continue;
    }

    if (charsetLine && lineNumber == 1) continue;
    std::vector<std::string_view> words = splitWords(line);
    // The check for no words comes first because front() may not be called on an empty line. The
    // '#' and '@' must stand in the first column, so an indented comment or directive is refused
    // as text outside a message.
    if (words.empty() || line.front() == '#') continue;
    if (line.front() != '@') return fail(lineNumber, "text outside a message");

    std::string_view directive = words[0];
    if (directive == "@message") {
      std::optional<int> number = words.size() == 2 ? parseNumber(words[1]) : std::nullopt;
      if (!number) return fail(lineNumber, "@message takes one number from 0 to 9999");
      // A text enters the map at its @end. That is soon enough for this check, since an @message
      // inside an open text is taken as text and does not get here.
      if (file.texts.count(*number)) {
        return fail(lineNumber, "message " + std::to_string(*number) + " is given twice");
      }
      openNumber = *number;
      openLine = lineNumber;
      file.textLines[*number] = lineNumber;
      openText = MessageText();
      firstTextLine = true;
    } else if (directive == "@option") {
      std::optional<int> number = words.size() == 3 ? parseNumber(words[1]) : std::nullopt;
      bool yes = words.size() == 3 && sameWord(words[2], "yes");
      bool no = words.size() == 3 && sameWord(words[2], "no");
      if (!number || !(yes || no)) {
        return fail(lineNumber, "@option takes a number from 0 to 9999 and yes or no");
      }
      if (file.options.count(*number)) {
        return fail(lineNumber, "option " + std::to_string(*number) + " is given twice");
      }
      file.options[*number] = yes;
      file.optionLines[*number] = lineNumber;
    } else if (directive == "@charset") {
      return fail(lineNumber, "only \"@charset utf-8\" is known, and only as the first line");
    } else if (directive == "@end") {
      return fail(lineNumber, "@end outside a message");
    } else {
      return fail(lineNumber, "unknown directive " + std::string(directive));
    }
  }
  if (openNumber >= 0) {
    // Names the line of the @message that was left open, as the end of the file would say little
    // about where to look.
    return fail(openLine, "message " + std::to_string(openNumber) + " has no @end");
  }
  return file;
}

std::optional<MessageFile> readMessageFile(const std::filesystem::path& path,
                                           std::string* error) {
  // Binary mode keeps the bytes as they are in the file, as the parser deals with carriage returns
  // itself.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot be read";
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MessageFileError fault;
  std::optional<MessageFile> file = parseMessageFile(bytes, &fault);
  if (!file && error) *error = "line " + std::to_string(fault.line) + ": " + fault.what;
  return file;
}

void formatMessage(std::string& out, const MessageText& text, int argumentCount,
                   const char* const* arguments) {
  // Piece i follows argument i - 1: "You have " and " left" with "3" give "You have 3 left". A
  // missing or null argument adds nothing, and out is added to, not cleared.
  for (size_t i = 0; i < text.pieces.size(); ++i) {
    if (i > 0) {
      int index = static_cast<int>(i) - 1;
      if (arguments && index < argumentCount && arguments[index]) out += arguments[index];
    }
    out += text.pieces[i];
  }
}

void formatLiteral(std::string& out, std::string_view format, int argumentCount,
                   const char* const* arguments) {
  int next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == 's') {
        if (arguments && next < argumentCount && arguments[next]) out += arguments[next];
        // Counted even when the argument is missing or null, so that later placeholders keep their
        // own arguments.
        ++next;
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
    }
    // Unlike in a message file, a % before another character or at the end is no fault and is
    // copied as it stands. Inserted arguments are not scanned again, so a "%s" inside one appears
    // literally.
    out += format[i];
  }
}
