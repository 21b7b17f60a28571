/*
 * Makes resume codes from libsodium's random bytes and turns a well-formed code into the BLAKE2b
 * hash that serves as its table key.
 */
#include "bbs/web/resume_codes.h"

#include <sodium.h>

namespace {

constexpr size_t CODE_BYTES = 16;
constexpr size_t CODE_DIGITS = CODE_BYTES * 2;

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string newResumeCode() {
  unsigned char bytes[CODE_BYTES];
  randombytes_buf(bytes, sizeof bytes);
  char text[CODE_DIGITS + 1];
  sodium_bin2hex(text, sizeof text, bytes, sizeof bytes);
  // Both buffers are wiped because either one reveals the code; only the returned string keeps it.
  sodium_memzero(bytes, sizeof bytes);
  std::string code(text, CODE_DIGITS);
  sodium_memzero(text, sizeof text);
  return code;
}

bool resumeKeyOf(std::string_view code, ResumeKey& key) {
  // On false, key is left untouched.
  if (code.size() != CODE_DIGITS) return false;
  for (char c : code) {
    if (!isLowerHex(c)) return false;
  }
  crypto_generichash(key.data(), key.size(), reinterpret_cast<const unsigned char*>(code.data()),
                     code.size(), nullptr, 0);
  return true;
}
