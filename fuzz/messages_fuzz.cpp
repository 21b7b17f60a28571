// Any bytes as the message file gunmo.mcv. The parser either refuses them
// with a line inside the file, which the host logs as it found it, and
// GUNMO reports a failed start-up; or it accepts them, and then writing
// what it read back in the file format and parsing that gives the same
// options and texts, GUNMO starts, and a visit through every message runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/channel_state.h"
#include "fuzz/fuzz_bench.h"
#include "fuzz/fuzz_check.h"
#include "host/messages.h"

using namespace fuzzbench;

namespace {

// The text in the file format: every byte that could mean something else
// escaped, each placeholder as %s.
std::string written(const MessageFile& file) {
  std::string out;
  for (const auto& [number, yes] : file.options) {
    out += "@option " + std::to_string(number) + (yes ? " yes\n" : " no\n");
  }
  for (const auto& [number, text] : file.texts) {
    out += "@message " + std::to_string(number) + "\n";
    std::string body;
    for (size_t i = 0; i < text.pieces.size(); ++i) {
      if (i > 0) body += "%s";
      for (char c : text.pieces[i]) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
          body += "\\\\";
        } else if (c == '%') {
          body += "%%";
        } else if (c == '@') {
          body += "\\x40";  // never an "@end" line
        } else if (c != '\n' && (u < 32 || u == 127)) {
          static const char* digits = "0123456789ABCDEF";
          body += "\\x";
          body += digits[u >> 4];
          body += digits[u & 15];
        } else {
          body += c;
        }
      }
    }
    out += body + "\n@end\n";
  }
  return out;
}

bool sameFile(const MessageFile& a, const MessageFile& b) {
  if (a.options != b.options || a.texts.size() != b.texts.size()) return false;
  for (const auto& [number, text] : a.texts) {
    auto other = b.texts.find(number);
    if (other == b.texts.end() || other->second.pieces != text.pieces) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  MessageFileError error;
  std::optional<MessageFile> parsed = parseMessageFile(bytes, &error);

  size_t lines = 1;
  for (char c : bytes) lines += c == '\n';
  if (parsed) {
    for (const auto& [number, text] : parsed->texts) {
      FUZZ_CHECK(number >= 0 && number <= 9999);
      FUZZ_CHECK(!text.pieces.empty());
    }
    MessageFileError again;
    std::optional<MessageFile> reparsed = parseMessageFile(written(*parsed), &again);
    FUZZ_CHECK(reparsed && sameFile(*parsed, *reparsed));
  } else {
    FUZZ_CHECK(error.line >= 1 && static_cast<size_t>(error.line) <= lines + 1);
    FUZZ_CHECK(!error.what.empty());
  }

  Bench bench(1);
  bench.disk.put("gunmo.mcv", bytes);
  bench.disk.put(PLAYER_FILE, noiseRecord(1) + noiseRecord(2));
  bench.start();
  FUZZ_CHECK(!bench.seen.statuses.empty());
  const std::string& status = bench.seen.statuses.back().detail;
  if (!parsed) {
    FUZZ_CHECK(status.find("Initialization Failed") != std::string::npos);
    const std::string logged = "gunmo.mcv line " + std::to_string(error.line) + ": ";
    bool found = false;
    for (const std::string& line : bench.seen.logs) found = found || line.rfind(logged, 0) == 0;
    FUZZ_CHECK(found);
    return 0;
  }
  FUZZ_CHECK(status.find("Initialization Successful") != std::string::npos);
  bench.handOff(0, "QVURN\n1\n");
  // Help, a purchase asked and declined, a purchase, a sale, the escape.
  bench.type(0, "?x/line\rb2\r?xny" "b1\ry" "s?xny" "s" "y" "q");
  return 0;
}
