#include "bbs/charset.h"

#include <cerrno>

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);
constexpr char kUnknown = '?';
constexpr size_t kLongestUtf8 = 4;

// Bytes of the UTF-8 sequence at the start of text when it is whole and
// well formed; 0 otherwise.
size_t wholeUtf8Sequence(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Runs the conversion over in. A byte or sequence it refuses becomes "?".
// With `unfinished` set, an incomplete sequence at the end is left there
// for the next call instead.
std::string convert(iconv_t conversion, std::string_view in, size_t bytesPerByte,
                    std::string* unfinished) {
  std::string out(in.size() * bytesPerByte + 16, '\0');
  char* input = const_cast<char*>(in.data());  // iconv's interface; it does not write there
  size_t inputLeft = in.size();
  size_t written = 0;
  while (inputLeft > 0) {
    char* output = out.data() + written;
    size_t outputLeft = out.size() - written;
    size_t result = iconv(conversion, &input, &inputLeft, &output, &outputLeft);
    written = out.size() - outputLeft;
    if (result != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (errno == EINVAL && unfinished != nullptr && inputLeft < kLongestUtf8) {
      unfinished->assign(input, inputLeft);
      inputLeft = 0;
      break;
    }
    // No form in the target set, or malformed: one "?" for the character.
    size_t skip = unfinished != nullptr ? wholeUtf8Sequence({input, inputLeft}) : 0;
    if (skip == 0) skip = 1;
    if (written == out.size()) out.resize(out.size() + 16);
    out[written++] = kUnknown;
    input += skip;
    inputLeft -= skip;
  }
  out.resize(written);
  iconv(conversion, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  return out;
}

}  // namespace

std::optional<Charset> charsetNamed(std::string_view name) {
  if (name == "cp437") return Charset::Cp437;
  if (name == "utf8") return Charset::Utf8;
  return std::nullopt;
}

CharsetConverter::CharsetConverter(Charset charset) : charset_(charset) {
  if (charset_ == Charset::Cp437) return;
  toUtf8_ = iconv_open("UTF-8", "CP437");
  fromUtf8_ = iconv_open("CP437", "UTF-8");
  ready_ = toUtf8_ != kNoConversion && fromUtf8_ != kNoConversion;
}

CharsetConverter::~CharsetConverter() {
  if (toUtf8_ != kNoConversion) iconv_close(toUtf8_);
  if (fromUtf8_ != kNoConversion) iconv_close(fromUtf8_);
}

std::string CharsetConverter::toCaller(std::string_view cp437) {
  if (charset_ == Charset::Cp437 || !ready_) return std::string(cp437);
  return convert(toUtf8_, cp437, 3, nullptr);
}

std::string CharsetConverter::fromCaller(std::string_view typed) {
  if (charset_ == Charset::Cp437 || !ready_) return std::string(typed);
  std::string input = std::move(partial_);
  partial_.clear();
  input.append(typed);
  return convert(fromUtf8_, input, 1, &partial_);
}

std::string cp437ToUtf8(std::string_view cp437) {
  CharsetConverter converter(Charset::Utf8);
  if (!converter.ready()) return "";
  return converter.toCaller(cp437);
}
