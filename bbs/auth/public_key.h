// An SSH public key as OpenSSH's authorized_keys line gives it:
//   TYPE BASE64 [COMMENT]
// Taken for the key types that callers' clients make today: Ed25519, ECDSA
// (nistp256, nistp384, nistp521) and RSA of 3072 bits or more. A line with
// options before the type (from="...", command="..."), a certificate, a
// security-key type, DSA, a shorter RSA key or a blob that is not a key of
// its type is refused, saying why. A key is named by its fingerprint as
// `ssh-keygen -l` prints it: "SHA256:" and the unpadded base64 of the
// SHA-256 of its blob.
#pragma once

#include <optional>
#include <string>
#include <string_view>

constexpr size_t PUBLIC_KEY_LINE_LIMIT = 16384;
constexpr int RSA_KEY_BITS_LEAST = 3072;

struct PublicKey {
  std::string type;     // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string blob;     // the key in SSH's wire form, decoded
  std::string comment;  // blanks and tabs as single spaces; "" when none
  int bits = 0;         // RSA's modulus; 0 for the others

  // The line as KEYS.TXT keeps it: type, base64, comment, one space apart.
  std::string line() const;
  std::string fingerprint() const;
};

// The key of the line (a line end at its end is taken off), or nullopt
// with the reason in why.
std::optional<PublicKey> parsePublicKey(std::string_view line, std::string& why);
// The bytes of base64 text (with its padding), or nullopt.
std::optional<std::string> decodeBase64(std::string_view text);
