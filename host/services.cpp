// The host's services to a module: output, message files, options, the
// description file, the log, storage and small text helpers.
#include <cstdlib>

#include "common/text_lines.h"
#include "host/host_impl.h"

namespace {

// Changes only A to Z, whatever the locale, so bytes from 128 up, such as code page 437 letters,
// compare as they are.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Above this a block is refused whatever the limit says: a request that
// size is a fault in the caller, not something to ask the allocator for.
constexpr size_t kLargestBlock = size_t{1} << 32;

// Blanks and tabs go from both ends, a carriage return only from the back: " Gunmo\r" gives
// "Gunmo".
std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(start, end - start + 1));
}

}  // namespace

// ---- Output ------------------------------------------------------------------

void hostMessageWith(int number, int argumentCount, const char* const* arguments) {
  Host::Impl* h = currentHost;
  if (!h) return;
  if (!h->selected) {
    h->log("message " + std::to_string(number) + " asked with no message file selected");
    return;
  }
  auto text = h->selected->texts.find(number);
  if (text == h->selected->texts.end()) {
    h->log("message " + std::to_string(number) + " is not in the selected message file");
    return;
  }
  // Only appended: the text gathers in output with whatever came before it until hostSend takes it
  // all.
  formatMessage(h->output, text->second, argumentCount, arguments);
}

// Needs no selected message file, and adds to the same output as hostMessageWith, so the two can
// be mixed in one send.
void hostTextWith(const char* format, int argumentCount, const char* const* arguments) {
  Host::Impl* h = currentHost;
  if (!h || !format) return;
  formatLiteral(h->output, format, argumentCount, arguments);
}

void hostSend(int channel) {
  Host::Impl* h = currentHost;
  if (!h) return;
  // A negative callChannel means no call is running. While one runs, text may go to that call's
  // channel and no other.
  if (h->callChannel < 0 || channel != h->callChannel) {
    h->log("hostSend(" + std::to_string(channel) + ") refused: " +
           (h->callChannel < 0 ? std::string("no call is running")
                               : "the call is for channel " + std::to_string(h->callChannel)) +
           "; its text is dropped");
    // Without this the refused text would stay in output and go out at the front of the next send.
    h->output.clear();
    return;
  }
  // The text leaves in its own buffer and output takes the spare one, so
  // both keep their room and a keystroke formats without allocating.
  std::string bytes;
  bytes.swap(h->spareOutput);
  bytes.swap(h->output);
  // Emptied before the send, so output is ready for new text while bytes still holds what is going
  // out.
  h->output.clear();
  h->send(channel, bytes);
  bytes.clear();
  h->spareOutput.swap(bytes);
}

// ---- Message files -----------------------------------------------------------

int32_t hostOpenMessages(const char* fileName) {
  Host::Impl* h = currentHost;
  if (!h || !fileName) return HOST_NO_MESSAGES;
  std::optional<std::string> bytes = hostReadWholeFile(*h, fileName);
  if (!bytes) {
    h->log(std::string(fileName) + ": message file cannot be read");
    return HOST_NO_MESSAGES;
  }
  MessageFileError error;
  std::optional<MessageFile> parsed = parseMessageFile(*bytes, &error);
  if (!parsed) {
    h->log(std::string(fileName) + " line " + std::to_string(error.line) + ": " + error.what);
    return HOST_NO_MESSAGES;
  }
  // Numbers count up and are not given back on close, so a stale handle finds nothing instead of a
  // file opened later.
  int32_t handle = h->nextMessageHandle++;
  h->messageFiles[handle] = std::make_shared<const MessageFile>(std::move(*parsed));
  return handle;
}

void hostSelectMessages(int32_t handle) {
  Host::Impl* h = currentHost;
  if (!h) return;
  auto file = h->messageFiles.find(handle);
  if (file == h->messageFiles.end()) {
    // A module whose file failed to open selects HOST_NO_MESSAGES at every
    // call; the failure was logged when it opened.
    if (handle != HOST_NO_MESSAGES) {
      h->log("hostSelectMessages(" + std::to_string(handle) + "): no such message file");
    }
    // An unknown handle also drops the earlier selection, so later messages are logged as having
    // no file and are not taken from the wrong one.
    h->selected.reset();
    return;
  }
  h->selected = file->second;
}

void hostCloseMessages(int32_t handle) {
  Host::Impl* h = currentHost;
  if (!h) return;
  auto file = h->messageFiles.find(handle);
  if (file == h->messageFiles.end()) return;
  // Compares the shared object, not the number: closing a file that is not selected leaves the
  // selection alone.
  if (h->selected == file->second) h->selected.reset();
  h->messageFiles.erase(file);
}

int hostYesNo(int option) {
  Host::Impl* h = currentHost;
  if (!h) return 0;
  // The channel's own answer comes before the file's. With "@option 1 yes" in the file and no for
  // option 1 on the channel, a call there gets 0; outside a call the file's 1 counts. An option
  // set in neither place is no.
  if (h->callChannel >= 0) {
    const std::map<int, bool>& answers = h->channels[static_cast<size_t>(h->callChannel)].options;
    auto answer = answers.find(option);
    if (answer != answers.end()) return answer->second ? 1 : 0;
  }
  if (h->selected) {
    auto answer = h->selected->options.find(option);
    if (answer != h->selected->options.end()) return answer->second ? 1 : 0;
  }
  return 0;
}

// ---- The rest -----------------------------------------------------------------

const char* hostDescription(const char* fileName) {
  static std::string withoutHost;
  Host::Impl* h = currentHost;
  if (!h || !fileName) {
    withoutHost.clear();
    return withoutHost.c_str();
  }
  // Cleared first, so a file that fails or has no Description line gives an empty text, not the
  // last one. The pointer returned is into this string, so the next call may change what it shows.
  h->description.clear();
  std::optional<std::string> bytes = hostReadWholeFile(*h, fileName);
  if (!bytes) {
    h->log(std::string("warning: ") + fileName + ": description file cannot be read");
    return h->description.c_str();
  }
  for (const TextLine& each : textLines(*bytes, LineEnds::AsWritten)) {
    std::string_view line = each.text;
    if (line.empty() || line.front() == '#') continue;
    // The first colon splits the line, so later ones stay in the value: "description: Duel: at
    // noon" gives "Duel: at noon". The first matching line wins, even with nothing after its
    // colon.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (hostSameText(trimmed(line.substr(0, colon)).c_str(), "Description")) {
      h->description = trimmed(line.substr(colon + 1));
      return h->description.c_str();
    }
  }
  h->log(std::string("warning: ") + fileName + ": no Description line");
  return h->description.c_str();
}

void hostStatus(const char* title, const char* detail) {
  Host::Impl* h = currentHost;
  if (!h) return;
  // A null title or detail becomes an empty text, since a std::string cannot be built from null.
  std::string titleText = title ? title : "";
  std::string detailText = detail ? detail : "";
  if (h->config.observer) h->config.observer->status(titleText, detailText);
  h->log(titleText + ": " + detailText);
}

void hostLog(const char* text) {
  Host::Impl* h = currentHost;
  if (!h || !text) return;
  h->log(text);
}

void* hostAllocZeroed(size_t byteCount) {
  Host::Impl* h = currentHost;
  if (!h) return nullptr;
  size_t limit = h->config.storageLimit;
  // The order matters: once byteCount is known to be within limit, limit - byteCount cannot wrap
  // below zero. With a limit of 100 and 60 used, 40 more is granted (60 > 60 is false) and 50 is
  // refused (60 > 50).
  if (byteCount > kLargestBlock || byteCount > limit || h->storageUsed > limit - byteCount) {
    return nullptr;
  }
  // A request for zero bytes still gets a real block of one, so null always means refused; it adds
  // nothing to storageUsed.
  void* block = std::calloc(byteCount == 0 ? 1 : byteCount, 1);
  if (!block) return nullptr;
  h->storage.push_back(block);
  h->storageUsed += byteCount;
  return block;
}

int hostSameText(const char* first, const char* second) {
  // Null matches only null, not an empty text.
  if (!first || !second) return first == second;
  for (; *first && *second; ++first, ++second) {
    if (lowerAscii(*first) != lowerAscii(*second)) return 0;
  }
  // The loop stops at the end of the shorter text, so this is true only when both ended together:
  // "ab" against "abc" compares the terminator with 'c' and gives 0.
  return *first == *second;
}

char* hostNumberText(int32_t value) {
  // A few texts in turn, so that two numbers of one message both hold.
  static char texts[8][HOST_NUMBER_TEXT_SIZE];
  // The ninth call writes over the first text, so a caller that keeps a number longer must copy
  // it.
  static int next = 0;
  char* text = texts[next];
  next = (next + 1) % 8;
  std::snprintf(text, HOST_NUMBER_TEXT_SIZE, "%ld", static_cast<long>(value));
  return text;
}
