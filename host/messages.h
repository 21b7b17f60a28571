// Message files: the host's numbered texts and options of a module.
//
// The format, for sysops
// ----------------------
// A message file (such as gunmo.mcv) is plain text, made in any text
// editor, in one of two forms:
//   - its first line is exactly "@charset utf-8", or it starts with a UTF-8
//     byte-order mark (as many editors save UTF-8), or both: the file is
//     UTF-8, and it is converted to code page 437 as it is read. A character that code
//     page 437 has no form for, or bytes that are not UTF-8, are an error
//     on their line, and none of the file is used.
//   - any other first line: the file is code page 437, byte for byte.
// Lines end with a line feed; a carriage return before it is dropped, so
// files saved with DOS line ends read the same.
//
//   # A comment: outside a message, lines starting with # are ignored,
//   # and so are blank lines.
//   @option 1 yes
//   @message 5
//   First line of the text
//   second line
//   @end
//
// @option N yes|no    sets option N (0 to 9999) to yes or no.
// @message N          starts message N (0 to 9999). Its text is every line
//                     up to the next line that is exactly "@end", the lines
//                     joined by line feeds. The line feed in front of "@end"
//                     is not part of the text: to end a text with a line
//                     feed, put an empty line before "@end". Inside a text,
//                     "#" and "@" are ordinary characters.
//
// Inside a text:
//   \e     ESC (byte 27), which starts an ANSI sequence: \e[1;33m
//   \\     a backslash
//   \xHH   any byte by its two hex digits: \xDB is the full block
//   %s     the next argument the module gives (a player's name, an amount)
//   %%     a percent sign
// Any other backslash or percent sequence is an error. The code page 437
// line and block characters may be typed as they are: as bytes 128 to 255
// in a code page 437 file, as the Unicode characters (such as U+2588 for
// the full block) in a UTF-8 one. \xHH is a code page 437 byte in both.
//
// A file with an error is not used at all: the host's log then names the
// file, the line and the fault ("gunmo.mcv line 12: bad escape \q"), and
// the module runs without its texts. Errors: an unknown or malformed
// directive, text outside a message, a message without its "@end", a
// message or option number given twice, a bad escape, "@charset" anywhere
// but as a UTF-8 file's first line.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One message: literal runs with a placeholder between each two, so that
// an argument can never be taken for format text.
struct MessageText {
  std::vector<std::string> pieces{std::string()};  // never empty

  int placeholderCount() const { return static_cast<int>(pieces.size()) - 1; }
};

// A line inside a message's text that reads as a directive: most likely
// the text's @end was lost (or has a blank after it), and the message took
// in what was meant to follow it. The text stands as written; a check
// (gunmo-bbs check) reports the line.
struct TextDirective {
  int line = 0;               // from 1
  int message = 0;            // the message whose text holds the line
  std::string text;           // the line as written
  int swallowedMessage = -1;  // N for "@message N", else -1
  bool endWithBlanks = false; // "@end" with blanks around it, which ends nothing
};

struct MessageFile {
  std::map<int, bool> options;         // by option number
  std::map<int, MessageText> texts;    // by message number
  std::map<int, int> optionLines;      // the line of each "@option N", by number
  std::map<int, int> textLines;        // the line of each "@message N", by number
  std::vector<TextDirective> directivesInText;
  int lineCount = 0;
};

struct MessageFileError {
  int line = 0;      // 1-based line of the fault
  std::string what;  // what is wrong, for the sysop
};

// Parses the bytes of a message file. On a fault returns nullopt and, when
// `error` is given, fills it.
std::optional<MessageFile> parseMessageFile(std::string_view bytes,
                                            MessageFileError* error = nullptr);

// Reads and parses a file of the real disk: for tests and tools that check
// shipped files. `error` gets "line N: what", or why it could not be read.
std::optional<MessageFile> readMessageFile(const std::filesystem::path& path,
                                           std::string* error = nullptr);

// Appends the message with the arguments in place of its placeholders. A
// placeholder with no argument left (or a null argument) yields nothing.
void formatMessage(std::string& out, const MessageText& text, int argumentCount,
                   const char* const* arguments);

// Appends a literal format text: "%s" takes the next argument, "%%" is a
// percent sign, anything else (another "%" too) stands as it is.
void formatLiteral(std::string& out, std::string_view format, int argumentCount,
                   const char* const* arguments);
