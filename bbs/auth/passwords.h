// Password hashes: how a typed password is hashed and checked.
//
// A password is hashed from one fixed form of what was typed: its UTF-8
// text (a code page 437 caller's bytes converted to UTF-8 first, a UTF-8
// caller's kept as they are), never through a conversion that loses
// characters. Such a hash is stored as "u8:" followed by libsodium's
// crypto_pwhash_str text. Hashes without the mark are older: logins made
// them from code page 437 bytes, the passwd tool from the terminal's bytes;
// each is tried both ways, and one that matches is replaced by a "u8:"
// hash.
//
// Every function here is pure and thread-safe: the login may run them on a
// worker thread, and an SSH server may call them for its own logins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The mark of a hash made from the UTF-8 text.
constexpr std::string_view UTF8_HASH_MARK = "u8:";

// What one hash costs: libsodium's operations and memory limits.
struct PasswordCost {
  unsigned long long opsLimit;  // passes over the memory
  size_t memLimit;              // bytes
};

// Callers' passwords in production.
PasswordCost interactivePasswordCost();
// The cheapest hash libsodium makes: for tests, which hash many passwords.
PasswordCost minimumPasswordCost();

// Whether the bytes are text a password may be: well-formed UTF-8 (no
// overlong form, no surrogate, nothing past U+10FFFF), not empty, and no
// control character (below 32, DEL, or U+0080 to U+009F).
bool isPasswordText(std::string_view utf8);

// A code page 437 caller's typed bytes as UTF-8 text; nullopt when the
// system's iconv has no CP437.
std::optional<std::string> cp437PasswordAsUtf8(std::string_view cp437);

// The hash to store for a password typed as UTF-8 text: "u8:" and the
// hash. nullopt when the text is no password text (isPasswordText) or
// libsodium cannot hash (out of memory).
std::optional<std::string> hashPassword(std::string_view utf8, PasswordCost cost);

// An unmarked hash of the bytes as they are, as hashes were made before the
// mark: for tests and for tools that must make files of that age.
std::optional<std::string> unmarkedPasswordHash(std::string_view bytes, PasswordCost cost);

struct PasswordCheck {
  bool matched = false;  // the typed password is the one the hash was made from
  // When an unmarked hash matched: its "u8:" replacement, to be stored.
  // Also empty when libsodium could not make one (the login still stands).
  std::optional<std::string> newHash;
};

// Checks a password typed as UTF-8 text against a stored hash. A "u8:" hash
// is checked once, with the UTF-8 bytes. An unmarked one is checked with
// the UTF-8 bytes and, when the text has a code page 437 form without loss,
// with those bytes too; it never matches a text that had to lose characters
// to be compared. A text that is no password text matches nothing. The
// replacement, if one is due, is made at rehashCost.
PasswordCheck checkPassword(std::string_view storedHash, std::string_view typedUtf8,
                            PasswordCost rehashCost);

// checkPassword without the replacement.
bool passwordMatches(std::string_view storedHash, std::string_view typedUtf8);
