// Any bytes from a caller, after telnet, as the server hands them to the
// caller's character set: cut into reads (the first byte sets their size
// and the sysop's setting), answers to the probe taken out, the rest
// converted one character at a time and kept as the typed line. Nothing is
// made up: no more characters come out than bytes went in; a character
// marked exact is its own code page 437 form both ways; without ESC in the
// input nothing is swallowed (a UTF-8 caller's characters are the input
// byte for byte, a code page 437 caller's are the input); and the typed
// line never holds more than its limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbs/terminal/caller_charset.h"
#include "bbs/terminal/typed_line.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr size_t kLineLimit = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t readSize = 1 + data[0] % 32;
  const int setting = (data[0] / 32) % 4;  // auto twice as often: it has the probe
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  CharsetPolicy policy;
  if (setting == 1) policy.forAll = Charset::Cp437;
  if (setting == 2) policy.forAll = Charset::Utf8;
  CallerCharset charset;
  charset.begin(policy, std::nullopt, CallerCharset::Clock::now());

  TypedLine line(kLineLimit);
  std::string asTyped;  // the characters' own bytes, in order
  std::string host;     // what the host got
  size_t characters = 0;
  auto each = [&](const TypedCharacter& typed) {
    ++characters;
    FUZZ_CHECK(!typed.utf8.empty());
    if (typed.exact && charset.charset() == Charset::Utf8) {
      FUZZ_CHECK(charset.toCaller(std::string(1, typed.cp437)) == typed.utf8);
    }
    asTyped += charset.charset() == Charset::Utf8 ? typed.utf8 : std::string(1, typed.cp437);
    host += typed.cp437;
    line.take(typed);
    FUZZ_CHECK(line.last().cp437.size() <= kLineLimit);
    FUZZ_CHECK(line.last().exact || line.last().cp437.find('?') != std::string::npos);
  };
  // Half the input before the decision (kept), half after.
  const size_t half = input.size() / 2;
  for (size_t at = 0; at < input.size(); at += readSize) {
    if (at >= half && !charset.decided()) charset.take(charset.decide("xterm"), each);
    size_t count = input.size() - at < readSize ? input.size() - at : readSize;
    charset.take(std::string_view(input).substr(at, count), each);
  }
  if (!charset.decided()) charset.take(charset.decide(""), each);

  FUZZ_CHECK(characters <= input.size());
  FUZZ_CHECK(host.size() == characters);
  if (input.find('\x1B') == std::string::npos) {
    // Nothing looked like an answer: every byte went on, but for a UTF-8
    // caller the start of a sequence that the input ends in.
    if (charset.charset() == Charset::Cp437) {
      FUZZ_CHECK(asTyped == input);
    } else {
      FUZZ_CHECK(input.compare(0, asTyped.size(), asTyped) == 0);
      FUZZ_CHECK(input.size() - asTyped.size() <= 3);
    }
  }
  return 0;
}
