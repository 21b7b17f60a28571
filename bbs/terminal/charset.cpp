/*
 * Converts text between code page 437 and the caller's character set. Both directions read one set
 * of tables, built at first use and shared by the converters; a converter's own state is its
 * character set and the start of a UTF-8 sequence cut off by the end of a read. Typed bytes must
 * therefore pass through the same converter in the order they came, while output depends on no
 * earlier text. The free functions at the end use short-lived converters set to UTF-8.
 */
#include "bbs/terminal/charset.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/cp437.h"
#include "common/utf8.h"

namespace {

constexpr char kUnknown = '?';

// Code page 437 and Unicode, both ways, from the one table (common/cp437.h).
struct Tables {
  std::array<std::string, 256> toUtf8;                // by code page 437 byte
  std::vector<std::pair<char32_t, uint8_t>> toCp437;  // sorted by code point
  // The same forms packed for the output's one pass: at most 4 bytes each.
  struct Form {
    char bytes[4];
    uint8_t length;
  };
  std::array<Form, 256> forms{};  // ASCII (below 128) is its own form
};

Tables makeTables() {
  Tables tables;
  for (int value = 0; value < 256; ++value) {
    char32_t point = cp437HighCodePoint(static_cast<unsigned char>(value));
    std::string& utf8 = tables.toUtf8[static_cast<size_t>(value)];
    appendUtf8(utf8, point);
    tables.toCp437.emplace_back(point, static_cast<uint8_t>(value));
    Tables::Form& form = tables.forms[static_cast<size_t>(value)];
    std::copy(utf8.begin(), utf8.end(), form.bytes);
    form.length = static_cast<uint8_t>(utf8.size());
  }
  // cp437Of() searches this list by halves, which needs it in order of code point.
  std::sort(tables.toCp437.begin(), tables.toCp437.end());
  return tables;
}

const Tables& tables() {
  static const Tables made = makeTables();
  return made;
}

std::optional<uint8_t> cp437Of(char32_t codePoint) {
  const auto& list = tables().toCp437;
  // Byte 0 is the lowest partner a code point can have, so the search lands on the point's first
  // entry if there is one. U+20AC, the euro sign, has none: the search stops at a greater point or
  // at the end, and the result is nullopt.
  auto found = std::lower_bound(list.begin(), list.end(), std::make_pair(codePoint, uint8_t{0}));
  if (found == list.end() || found->first != codePoint) return std::nullopt;
  return found->second;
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

void CharsetConverter::setCharset(Charset charset) {
  charset_ = charset;
  // Bytes held from before the switch would otherwise join what is typed after a later switch back
  // to UTF-8, and unfinished() would stay true.
  partial_.clear();
}

std::string CharsetConverter::toCaller(std::string_view cp437) const {
  std::string out;
  appendToCaller(cp437, out);
  return out;
}

// One pass through the table, straight into `out`: the room for the
// longest form is taken once, plain ASCII goes over in runs, and `out`
// is cut to what was written.
void CharsetConverter::appendToCaller(std::string_view cp437, std::string& out) const {
  if (!converts()) {
    out.append(cp437);
    return;
  }
  const Tables& table = tables();
  const size_t start = out.size();
  // Every byte gets room for four, so the loop writes without checks: "\x82 " takes room for 8,
  // writes 2 and 1, and is cut to 3. The resize may move the buffer, so `cp437` must not be a view
  // into `out`.
  out.resize(start + cp437.size() * 4);
  char* to = out.data() + start;
  const auto* from = reinterpret_cast<const uint8_t*>(cp437.data());
  const auto* end = from + cp437.size();
  while (from < end) {
    if (*from < 0x80) {
      const uint8_t* run = from;
      while (run < end && *run < 0x80) ++run;
      std::copy(from, run, to);
      to += run - from;
      from = run;
      continue;
    }
    const Tables::Form& form = table.forms[*from++];
    for (uint8_t i = 0; i < form.length; ++i) *to++ = form.bytes[i];
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

bool CharsetConverter::converts() const { return charset_ == Charset::Utf8; }

std::string CharsetConverter::fromCaller(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  fromCaller(typed, [&out](const TypedCharacter& character) { out += character.cp437; });
  return out;
}

void CharsetConverter::fromCaller(std::string_view typed,
                                  const std::function<void(const TypedCharacter&)>& each) {
  if (charset_ == Charset::Cp437) {
    for (char c : typed) each({c, tables().toUtf8[static_cast<uint8_t>(c)], true});
    return;
  }
  std::string input = std::move(partial_);
  partial_.clear();
  input.append(typed);
  std::string_view rest = input;
  while (!rest.empty()) {
    char32_t point = 0;
    size_t length = utf8SequenceAt(rest, point);
    // Length 0 means either malformed or merely cut short, so this test comes first: a lone \xC3
    // at the end waits for its \xA9 and does not become "?".
    if (length == 0 && utf8SequenceUnfinished(rest)) {
      partial_.assign(rest);  // at most 3 bytes: a longer start would be whole
      return;
    }
    if (length == 0) {
      each({kUnknown, std::string(rest.substr(0, 1)), false});
      // Only one byte goes, so what follows is decoded afresh: \xC3 and then "d" gives "?d".
      rest.remove_prefix(1);
      continue;
    }
    std::optional<uint8_t> cp437 = cp437Of(point);
    each({cp437 ? static_cast<char>(*cp437) : kUnknown, std::string(rest.substr(0, length)),
          cp437.has_value()});
    rest.remove_prefix(length);
  }
}

std::string cp437ToUtf8(std::string_view cp437) {
  return CharsetConverter(Charset::Utf8).toCaller(cp437);
}

std::string cp437ForSysopScreen(std::string_view cp437) {
  std::string safe(cp437);
  for (char& c : safe) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return cp437ToUtf8(safe);
}

std::optional<std::string> utf8ToCp437Exactly(std::string_view utf8) {
  CharsetConverter converter(Charset::Utf8);
  std::string out;
  bool exact = true;
  converter.fromCaller(utf8, [&](const TypedCharacter& character) {
    // The flag decides, not a search for "?", since a "?" really typed is exact.
    exact = exact && character.exact;
    out += character.cp437;
  });
  // An unfinished sequence at the end is no character either.
  if (!exact || converter.unfinished()) return std::nullopt;
  return out;
}
