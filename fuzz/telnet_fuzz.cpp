// Any bytes from a caller's socket, as the server takes them: cut into
// reads (the first byte sets their size), through the caller's telnet
// link, and every character that comes out typed into a visit on the
// stand-in host, as the server feeds them. What the link passes on holds
// no line feed, is never longer than what came in, and is exactly the
// input with its line ends folded when the input holds no IAC. Text sent back to the caller comes
// out of the wire with its IAC bytes doubled and its line ends intact.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbs/telnet/telnet_link.h"
#include "fuzz/fuzz_bench.h"
#include "fuzz/fuzz_check.h"

using namespace fuzzbench;

namespace {

// The characters a raw client's bytes stand for: CR LF and CR NUL are one
// CR, a lone LF is a CR.
std::string folded(const std::string& bytes) {
  std::string out;
  bool afterCarriageReturn = false;
  for (char c : bytes) {
    bool fold = afterCarriageReturn && (c == '\n' || c == '\0');
    afterCarriageReturn = false;
    if (fold) continue;
    if (c == '\n') c = '\r';
    else if (c == '\r') afterCarriageReturn = true;
    out += c;
  }
  return out;
}

// The wire form of text sent to the caller, undone: IAC IAC is one IAC, CR
// LF a line feed and, outside binary mode, CR NUL a carriage return.
std::string unwired(const std::string& wire, bool binary) {
  std::string out;
  for (size_t i = 0; i < wire.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(wire[i]);
    const char next = i + 1 < wire.size() ? wire[i + 1] : 'x';
    if (c == 0xFF && static_cast<unsigned char>(next) == 0xFF) {
      out += wire[i++];
    } else if (c == '\r' && (next == '\n' || (next == '\0' && !binary))) {
      out += next == '\n' ? '\n' : '\r';
      ++i;
    } else {
      out += wire[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t readSize = 1 + data[0] % 64;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string wire;
  TelnetLink link([&wire](std::string_view bytes) { wire.append(bytes); });
  link.start();
  std::string characters;
  for (size_t at = 0; at < input.size() && !link.failed(); at += readSize) {
    const size_t count = input.size() - at < readSize ? input.size() - at : readSize;
    characters += link.received(input.data() + at, count);
  }

  FUZZ_CHECK(characters.size() <= input.size());
  FUZZ_CHECK(characters.find('\n') == std::string::npos);
  if (input.find('\xFF') == std::string::npos) FUZZ_CHECK(characters == folded(input));

  if (!link.failed()) {
    // Ends with a line feed, so that no CR is left waiting for its pair.
    // A CR that the text has before a line feed goes out as the line end.
    std::string text = characters + "\n";
    wire.clear();
    std::string terminal;
    link.terminalBytes(text, terminal);
    link.transmit(terminal);
    std::string lineEnds;
    for (size_t i = 0; i < text.size(); ++i) {
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lineEnds += text[i];
    }
    FUZZ_CHECK(unwired(wire, link.binaryToCaller()) == lineEnds);
  }

  // The server types each character into the caller's channel.
  Bench bench(1);
  bench.disk.put(PLAYER_FILE, noiseRecord(1) + noiseRecord(2));
  bench.start();
  FUZZ_CHECK(bench.gunmoState() != 0);
  const std::string file = *bench.disk.get(PLAYER_FILE);
  bench.handOff(0, "QVURN\n1\n");
  for (char c : characters) {
    if (!bench.inShop(0)) bench.handOff(0, "QVURN\n1\n");
    bench.host->receive(0, static_cast<uint8_t>(c));
  }
  FUZZ_CHECK(bench.disk.get(PLAYER_FILE)->size() == file.size());
  FUZZ_CHECK(bench.disk.get(PLAYER_FILE)->substr(0, 236) == file.substr(0, 236));
  return 0;
}
