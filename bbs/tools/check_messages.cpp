/*
 * Holds the shop's message file to the table of messages the shop shows, and looks for a usable
 * Description in the module description file. Message bytes that are absent or cannot be parsed
 * give one fault and end that check. A parsed file goes through checkDirectivesInText and then
 * checkShopTable, and their findings are merged by line. Both use the parser's record of
 * directives caught inside a text, so that one lost @end is not reported twice. The description is
 * read here line by line, without a parser from elsewhere.
 */
#include "bbs/tools/check_messages.h"

#include <algorithm>

#include "common/log_text.h"
#include "bbs/tools/shop_messages.h"
#include "host/messages.h"

namespace {

// The host's own cut of a description: the descriptor holds 24 characters.
constexpr size_t DESCRIPTION_LIMIT = 24;

Finding fault(const char* file, int line, std::string what) {
  return Finding{FindingKind::Fault, file, line, std::move(what)};
}

Finding warning(const char* file, int line, std::string what) {
  return Finding{FindingKind::Warning, file, line, std::move(what)};
}

// The same form serves what a message holds and what the shop fills: 0 gives "no %s", 2 gives "2
// %s".
std::string percentS(int count) {
  return count == 0 ? std::string("no %s") : std::to_string(count) + " %s";
}

void checkDirectivesInText(const MessageFile& file, std::vector<Finding>& findings) {
  for (const TextDirective& found : file.directivesInText) {
    const std::string message = "message " + std::to_string(found.message);
    // The quoted piece is raw text from the file, so it is made fit for a terminal before it
    // enters the finding.
    const std::string quoted = '"' + outsideLogText(found.text) + '"';
    if (found.endWithBlanks) {
      findings.push_back(fault(SHOP_MESSAGE_FILE, found.line,
                               quoted + " is not \"@end\" (blanks after it), so " + message +
                                   " runs on past it"));
    } else {
      // Names two lines: the finding stands at the stray directive, and the text gives the line of
      // the message that took it in. at() relies on textLines having that message.
      findings.push_back(fault(SHOP_MESSAGE_FILE, found.line,
                               quoted + " is inside the text of " + message + " (line " +
                                   std::to_string(file.textLines.at(found.message)) +
                                   "), which has no @end before it"));
    }
  }
}

// Whether a "@message N" line was taken into another message's text.
bool swallowed(const MessageFile& file, int number) {
  return std::any_of(file.directivesInText.begin(), file.directivesInText.end(),
                     [&](const TextDirective& found) { return found.swallowedMessage == number; });
}

// Compares in both directions. What the table wants and the file lacks or gets wrong is a fault;
// what the file has beyond the table is only a warning.
void checkShopTable(const MessageFile& file, std::vector<Finding>& findings) {
  const int end = std::max(file.lineCount, 1);
  // Only the presence of the option is looked at, not its value.
  if (!file.options.count(SHOP_ADMISSION_OPTION)) {
    findings.push_back(fault(SHOP_MESSAGE_FILE, end,
                             "option 1 is missing (yes lets callers into the shop): add "
                             "\"@option 1 yes\""));
  }
  for (const ShopMessage& used : shopMessages()) {
    auto text = file.texts.find(used.number);
    const std::string message = "message " + std::to_string(used.number);
    if (text == file.texts.end()) {
      // A swallowed message is already reported at its own "@message" line, with the real cause.
      // Calling it missing as well would send the sysop to add a second copy.
      if (!swallowed(file, used.number)) {
        findings.push_back(fault(SHOP_MESSAGE_FILE, end,
                                 message + " is missing (" + used.shown + ")"));
      }
      continue;
    }
    const int holds = text->second.placeholderCount();
    // Too many and too few are both faults; the counts must be equal.
    if (holds != used.arguments) {
      findings.push_back(fault(SHOP_MESSAGE_FILE, file.textLines.at(used.number),
                               message + " has " + percentS(holds) + ", but the shop fills " +
                                   percentS(used.arguments) + " (" + used.shown + ")"));
    }
  }
  auto usedNumber = [](int number) {
    auto table = shopMessages();
    return std::any_of(table.begin(), table.end(),
                       [&](const ShopMessage& used) { return used.number == number; });
  };
  for (const auto& [number, text] : file.texts) {
    if (!usedNumber(number)) {
      // The range in this text is written out by hand: a change to the shop's table must change it
      // too.
      findings.push_back(warning(SHOP_MESSAGE_FILE, file.textLines.at(number),
                                 "message " + std::to_string(number) +
                                     " is not one the shop shows (3 to 20)"));
    }
  }
  for (const auto& [number, yes] : file.options) {
    if (number != SHOP_ADMISSION_OPTION) {
      findings.push_back(warning(SHOP_MESSAGE_FILE, file.optionLines.at(number),
                                 "option " + std::to_string(number) +
                                     " is not one the shop asks (only option 1)"));
    }
  }
}

// Returns a view into the caller's bytes, not a copy, so it must not outlive them. A CR is dropped
// only at the end, where CRLF files leave one.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool sameLetters(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal trusts b to be as long as a. Only
  // A to Z are folded, 'D' (68) to 'd' (100); other bytes must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::vector<Finding> checkShopMessageFile(const std::optional<std::string>& bytes) {
  std::vector<Finding> findings;
  if (!bytes) {
    findings.push_back(fault(SHOP_MESSAGE_FILE, 0,
                             "missing or cannot be read: the shop does not open without it"));
    return findings;
  }
  MessageFileError error;
  std::optional<MessageFile> file = parseMessageFile(*bytes, &error);
  if (!file) {
    // What follows a fault cannot be read with any certainty: one at a time.
    findings.push_back(fault(SHOP_MESSAGE_FILE, error.line, error.what));
    return findings;
  }
  checkDirectivesInText(*file, findings);
  checkShopTable(*file, findings);
  // The two checks each add findings in an order of their own. The sort must be stable: several
  // missing things share the last line, and they keep the order of the option first, then the
  // table.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}

// As the host reads it: the first line "Description: TEXT" that is no
// comment, its name in any case.
std::vector<Finding> checkDescriptionFile(const std::optional<std::string>& bytes) {
  std::vector<Finding> findings;
  if (!bytes) {
    findings.push_back(fault(SHOP_DESCRIPTION_FILE, 0,
                             "missing or cannot be read: the shop has no name in the host's list"));
    return findings;
  }
  std::string_view text = *bytes;
  int lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Takes the line and its newline away; a last line without a newline empties the text, which
    // ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    // A comment needs its '#' in the first column.
    if (line.empty() || line.front() == '#') continue;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !sameLetters(trimmed(line.substr(0, colon)), "Description")) {
      continue;
    }
    // Only the first colon divides name and text, so "Description: A: B" keeps "A: B".
    std::string_view description = trimmed(line.substr(colon + 1));
    // Exactly 24 bytes pass without a finding; 25 bring the warning. The size is taken after
    // trimming, so blanks around the text do not count.
    if (description.empty()) {
      findings.push_back(fault(SHOP_DESCRIPTION_FILE, lineNumber, "the Description is empty"));
    } else if (description.size() > DESCRIPTION_LIMIT) {
      findings.push_back(warning(SHOP_DESCRIPTION_FILE, lineNumber,
                                 "the Description is cut to its first 24 characters: \"" +
                                     cp437LogText(description.substr(0, DESCRIPTION_LIMIT)) + '"'));
    }
    // The first Description line decides, even an empty one; later ones are not looked at.
    return findings;
  }
  // The mark's three bytes would count as part of the first line's name, making 14 bytes where
  // "Description" has 11, so that line never matches.
  const bool byteOrderMark = bytes->rfind("\xEF\xBB\xBF", 0) == 0;
  findings.push_back(fault(SHOP_DESCRIPTION_FILE, 0,
                           byteOrderMark ? "no Description line: the byte-order mark at its start "
                                           "hides the first one (save it without)"
                                         : "no Description line (\"Description: Cuban Gunmonger\")"));
  return findings;
}
