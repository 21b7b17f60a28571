#include "bbs/terminal/charset.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr char kUnknown = '?';

// Code page 437 and Unicode, both ways, as glibc's CP437 maps them.
struct Tables {
  bool ready = false;
  std::array<std::string, 256> toUtf8;              // by code page 437 byte
  std::vector<std::pair<char32_t, uint8_t>> toCp437;  // sorted by code point
};

char32_t decodeWhole(std::string_view utf8) {
  auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(utf8[i])); };
  switch (utf8.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

Tables makeTables() {
  Tables tables;
  iconv_t conversion = iconv_open("UTF-8", "CP437");
  if (conversion == reinterpret_cast<iconv_t>(-1)) return tables;
  for (int value = 0; value < 256; ++value) {
    char in = static_cast<char>(value);
    char out[8] = {};
    char* input = &in;
    char* output = out;
    size_t inputLeft = 1;
    size_t outputLeft = sizeof out;
    if (iconv(conversion, &input, &inputLeft, &output, &outputLeft) == static_cast<size_t>(-1)) {
      iconv_close(conversion);
      return tables;
    }
    std::string utf8(out, sizeof out - outputLeft);
    if (utf8.empty() || utf8.size() > 4) {
      iconv_close(conversion);
      return tables;
    }
    tables.toCp437.emplace_back(decodeWhole(utf8), static_cast<uint8_t>(value));
    tables.toUtf8[static_cast<size_t>(value)] = std::move(utf8);
  }
  iconv_close(conversion);
  std::sort(tables.toCp437.begin(), tables.toCp437.end());
  tables.ready = true;
  return tables;
}

const Tables& tables() {
  static const Tables made = makeTables();
  return made;
}

std::optional<uint8_t> cp437Of(char32_t codePoint) {
  const auto& list = tables().toCp437;
  auto found = std::lower_bound(list.begin(), list.end(), std::make_pair(codePoint, uint8_t{0}));
  if (found == list.end() || found->first != codePoint) return std::nullopt;
  return found->second;
}

// The length of the UTF-8 sequence at the start of text: its byte count
// when whole and well formed (no overlong form, no surrogate, nothing past
// U+10FFFF); 0 when text is a well-formed start that more bytes may finish;
// -1 when the first byte cannot start one or the next cannot continue it.
int sequenceLength(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = at(0);
  if (lead < 0x80) return 1;
  int length = lead >= 0xC2 && lead <= 0xDF   ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : -1;
  if (length < 0) return -1;
  for (size_t i = 1; i < static_cast<size_t>(length); ++i) {
    if (i >= text.size()) return 0;
    uint8_t next = at(i);
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (i == 1) {
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (next < low || next > high) return -1;
  }
  return length;
}

}  // namespace

std::optional<Charset> charsetNamed(std::string_view name) {
  if (name == "cp437") return Charset::Cp437;
  if (name == "utf8") return Charset::Utf8;
  return std::nullopt;
}

std::string_view charsetName(Charset charset) {
  return charset == Charset::Utf8 ? "utf8" : "cp437";
}

Charset otherCharset(Charset charset) {
  return charset == Charset::Utf8 ? Charset::Cp437 : Charset::Utf8;
}

bool CharsetConverter::available() { return tables().ready; }

void CharsetConverter::setCharset(Charset charset) {
  charset_ = charset;
  partial_.clear();
}

std::string CharsetConverter::toCaller(std::string_view cp437) const {
  if (charset_ == Charset::Cp437 || !available()) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 2);
  for (char c : cp437) out += tables().toUtf8[static_cast<uint8_t>(c)];
  return out;
}

std::string CharsetConverter::fromCaller(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  fromCaller(typed, [&out](const TypedCharacter& character) { out += character.cp437; });
  return out;
}

void CharsetConverter::fromCaller(std::string_view typed,
                                  const std::function<void(const TypedCharacter&)>& each) {
  if (charset_ == Charset::Cp437 || !available()) {
    for (char c : typed) each({c, available() ? tables().toUtf8[static_cast<uint8_t>(c)] : "", true});
    return;
  }
  std::string input = std::move(partial_);
  partial_.clear();
  input.append(typed);
  std::string_view rest = input;
  while (!rest.empty()) {
    int length = sequenceLength(rest);
    if (length == 0) {
      partial_.assign(rest);  // at most 3 bytes: a longer start would be whole
      return;
    }
    if (length < 0) {
      each({kUnknown, std::string(rest.substr(0, 1)), false});
      rest.remove_prefix(1);
      continue;
    }
    std::string_view sequence = rest.substr(0, static_cast<size_t>(length));
    std::optional<uint8_t> cp437 = cp437Of(decodeWhole(sequence));
    each({cp437 ? static_cast<char>(*cp437) : kUnknown, std::string(sequence), cp437.has_value()});
    rest.remove_prefix(static_cast<size_t>(length));
  }
}

std::string cp437ToUtf8(std::string_view cp437) {
  if (!CharsetConverter::available()) return "";
  return CharsetConverter(Charset::Utf8).toCaller(cp437);
}

std::string cp437ForSysopScreen(std::string_view cp437) {
  std::string safe(cp437);
  for (char& c : safe) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  std::string utf8 = cp437ToUtf8(safe);
  return utf8.empty() ? safe : utf8;
}

std::optional<std::string> utf8ToCp437Exactly(std::string_view utf8) {
  CharsetConverter converter(Charset::Utf8);
  std::string out;
  bool exact = true;
  converter.fromCaller(utf8, [&](const TypedCharacter& character) {
    exact = exact && character.exact;
    out += character.cp437;
  });
  // An unfinished sequence at the end is no character either.
  if (!exact || converter.unfinished() || !CharsetConverter::available()) {
    return std::nullopt;
  }
  return out;
}
