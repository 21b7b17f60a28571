// Line-based text files (the users file, the lists of the BBS directory,
// the message file, the scripts) split into their lines, and a line into
// its words. The reading of the bytes, with its size cap, stays with each
// file's reader; each file keeps its own rules for comments and blank
// lines, and says which carriage returns are not part of a line.
#pragma once

#include <string_view>
#include <vector>

struct TextLine {
  std::string_view text;  // without its line feed
  int number = 0;         // from 1, for the sysop's error messages
  bool fed = false;       // ended by a line feed (the last line may not be)
};

// Which carriage returns end a line's text with its line feed.
enum class LineEnds {
  AsWritten,                 // none: a carriage return is the line's
  CarriageReturnBeforeFeed,  // one just before the line feed (CR LF)
  CarriageReturnAtEnd,       // one at the end of any line, the last one too
};

// The lines of `bytes`, split at line feeds: a last line without one is a
// line, and a text that ends with one has no empty line after it.
std::vector<TextLine> textLines(std::string_view bytes, LineEnds ends);

// The words of a line: the runs of characters between `blanks`.
std::vector<std::string_view> splitWords(std::string_view line, std::string_view blanks = " \t");
