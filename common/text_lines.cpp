/*
 * Splits text into lines and lines into words without copying: the results are views, so the
 * caller's bytes must outlive them.
 */
#include "common/text_lines.h"

std::vector<TextLine> textLines(std::string_view bytes, LineEnds ends) {
  std::vector<TextLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    TextLine line;
    line.fed = end != std::string_view::npos;
    if (!line.fed) end = bytes.size();
    line.text = bytes.substr(start, end - start);
    line.number = static_cast<int>(lines.size()) + 1;
    bool dropReturn = ends == LineEnds::CarriageReturnAtEnd ||
                      (ends == LineEnds::CarriageReturnBeforeFeed && line.fed);
    // At most one carriage return goes: a line of "a", CR, CR and a line feed keeps its first CR.
    if (dropReturn && !line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
    lines.push_back(line);
    // After an unfed last line this is one past the size, which ends the loop.
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> splitWords(std::string_view line, std::string_view blanks) {
  std::vector<std::string_view> words;
  size_t at = line.find_first_not_of(blanks);
  while (at != std::string_view::npos) {
    size_t end = line.find_first_of(blanks, at);
    words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) break;
    at = line.find_first_not_of(blanks, end);
  }
  return words;
}
