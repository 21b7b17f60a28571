#include "bbs/auth/passwords.h"

#include <iconv.h>
#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "bbs/terminal/charset.h"

namespace {

bool sodiumReady() {
  // A function-local static is made once, safely, whichever thread is first.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The code point of the well-formed UTF-8 sequence at text[at], and its
// length in bytes; length 0 when the bytes there are no such sequence.
struct Decoded {
  char32_t codePoint = 0;
  size_t length = 0;
};

Decoded decodeUtf8(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() - at < length) return {};
  char32_t code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // The shortest form only, no surrogate, nothing past U+10FFFF.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

// The text's code page 437 bytes when every character has one; nullopt
// when one has none (or iconv has no CP437). Its own iconv handle: safe on
// any thread.
std::optional<std::string> cp437FormWithoutLoss(std::string_view utf8) {
  iconv_t conversion = iconv_open("CP437", "UTF-8");
  if (conversion == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(utf8.size(), '\0');  // never more bytes than the UTF-8 has
  char* input = const_cast<char*>(utf8.data());  // iconv's interface; it does not write there
  size_t inputLeft = utf8.size();
  char* output = out.data();
  size_t outputLeft = out.size();
  size_t result = iconv(conversion, &input, &inputLeft, &output, &outputLeft);
  iconv_close(conversion);
  // A character without a form fails the whole conversion (EILSEQ): no "?"
  // stands in for it here.
  if (result == static_cast<size_t>(-1) || inputLeft != 0) return std::nullopt;
  out.resize(out.size() - outputLeft);
  return out;
}

bool verify(std::string_view hash, std::string_view bytes) {
  if (!sodiumReady() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  char stored[crypto_pwhash_STRBYTES] = {};
  std::memcpy(stored, hash.data(), hash.size());
  return crypto_pwhash_str_verify(stored, bytes.data(), bytes.size()) == 0;
}

}  // namespace

PasswordCost interactivePasswordCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost minimumPasswordCost() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool isPasswordText(std::string_view utf8) {
  if (utf8.empty()) return false;
  for (size_t at = 0; at < utf8.size();) {
    Decoded decoded = decodeUtf8(utf8, at);
    if (decoded.length == 0) return false;
    char32_t code = decoded.codePoint;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
    at += decoded.length;
  }
  return true;
}

std::optional<std::string> cp437PasswordAsUtf8(std::string_view cp437) {
  if (cp437.empty()) return std::string();
  std::string utf8 = cp437ToUtf8(cp437);
  if (utf8.empty()) return std::nullopt;
  return utf8;
}

std::optional<std::string> unmarkedPasswordHash(std::string_view bytes, PasswordCost cost) {
  if (!sodiumReady()) return std::nullopt;
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, bytes.data(), bytes.size(), cost.opsLimit, cost.memLimit) != 0) {
    return std::nullopt;
  }
  return std::string(hash);
}

std::optional<std::string> hashPassword(std::string_view utf8, PasswordCost cost) {
  if (!isPasswordText(utf8)) return std::nullopt;
  std::optional<std::string> hash = unmarkedPasswordHash(utf8, cost);
  if (!hash) return std::nullopt;
  return std::string(UTF8_HASH_MARK) + *hash;
}

PasswordCheck checkPassword(std::string_view storedHash, std::string_view typedUtf8,
                            PasswordCost rehashCost) {
  PasswordCheck check;
  check.matched = passwordMatches(storedHash, typedUtf8);
  if (check.matched && storedHash.substr(0, UTF8_HASH_MARK.size()) != UTF8_HASH_MARK) {
    check.newHash = hashPassword(typedUtf8, rehashCost);
  }
  return check;
}

bool passwordMatches(std::string_view storedHash, std::string_view typedUtf8) {
  if (!isPasswordText(typedUtf8)) return false;
  if (storedHash.substr(0, UTF8_HASH_MARK.size()) == UTF8_HASH_MARK) {
    return verify(storedHash.substr(UTF8_HASH_MARK.size()), typedUtf8);
  }
  if (verify(storedHash, typedUtf8)) return true;
  // The login's old form: the code page 437 bytes, where no character is lost.
  std::optional<std::string> cp437 = cp437FormWithoutLoss(typedUtf8);
  bool matched = cp437 && *cp437 != typedUtf8 && verify(storedHash, *cp437);
  if (cp437) sodium_memzero(cp437->data(), cp437->size());
  return matched;
}
