// Text for the sysop's terminal in its character set: the locale's (UTF-8
// as it is, any other set through iconv, with "?" for what it cannot show).
// What `play` and `watch` write.
#pragma once

#include <string>
#include <string_view>

// Text for a terminal of the locale's character set (the CODESET of
// LC_CTYPE as the program set it).
class TerminalText {
 public:
  explicit TerminalText(std::string codeset);
  ~TerminalText();
  TerminalText(const TerminalText&) = delete;
  TerminalText& operator=(const TerminalText&) = delete;
  std::string fromUtf8(std::string_view utf8) const;

 private:
  std::string codeset_;
  void* conversion_ = nullptr;  // iconv_t; none for UTF-8
};

// The locale's character set after setlocale(LC_CTYPE, "").
std::string terminalCodeset();

