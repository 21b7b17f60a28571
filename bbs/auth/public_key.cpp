/*
 * Reads one line of text into a checked SSH public key, and writes a key back as its line or its
 * fingerprint. parsePublicKey cuts the line into type, base64 and comment, decodes the base64 and
 * passes the bytes to keyOfBlob. That compares the type named inside the bytes, measures an RSA
 * modulus and has libssh import the whole as the last test. A refusal at any of these steps gives
 * nullopt with the reason in why.
 */
#include "bbs/auth/public_key.h"

#include <libssh/libssh.h>
#include <sodium.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::string_view kRsa = "ssh-rsa";
constexpr std::string_view kTypes[] = {"ssh-ed25519", "ecdsa-sha2-nistp256",
                                       "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", kRsa};

bool takenType(std::string_view type) {
  for (std::string_view known : kTypes) {
    if (type == known) return true;
  }
  return false;
}

// The next SSH "string" of the blob (a 32-bit big-endian length, then the
// bytes), or nullopt when the blob ends first.
std::optional<std::string_view> nextString(std::string_view& blob) {
  if (blob.size() < 4) return std::nullopt;
  uint32_t length = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bits: 00 00 01
  // 81 gives 0x181, which is 385.
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(blob[i]);
  blob.remove_prefix(4);
  // The length comes from the blob itself and can be as high as 4294967295. substr would quietly
  // return a shorter field, so the length is compared with what is left first.
  if (length > blob.size()) return std::nullopt;
  std::string_view field = blob.substr(0, length);
  blob.remove_prefix(length);
  return field;
}

// Counts from the highest set bit. Zero bytes in front are skipped, as an mpint has one there when
// its top bit is set, to stay positive: 00 80 00 gives 8 bits for the last byte and 8 for the 80,
// 16 in all. An empty or all-zero number gives 0.
int bitsOf(std::string_view mpint) {
  size_t first = mpint.find_first_not_of('\0');
  if (first == std::string_view::npos) return 0;
  auto top = static_cast<unsigned char>(mpint[first]);
  int bits = static_cast<int>(mpint.size() - first - 1) * 8;
  while (top != 0) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

bool sodiumReady() {
  // The static runs sodium_init once, even when several threads call; it returns 1 when the
  // library was already set up, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string base64Of(std::string_view bytes, int variant) {
  std::vector<char> text(sodium_base64_ENCODED_LEN(bytes.size(), variant));
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  return std::string(text.data());
}

// Whether libssh takes the blob as a key of that type: the points of an
// ECDSA key on its curve, an Ed25519 key of its length.
bool libsshTakes(const std::string& type, const std::string& blob) {
  ssh_key key = nullptr;
  std::string text = base64Of(blob, sodium_base64_VARIANT_ORIGINAL);
  bool taken = ssh_pki_import_pubkey_base64(text.c_str(), ssh_key_type_from_name(type.c_str()),
                                            &key) == SSH_OK;
  ssh_key_free(key);
  return taken;
}

// What the blob holds, checked against the type it was named by.
std::optional<PublicKey> keyOfBlob(std::string_view type, const std::string& blob,
                                   std::string& why) {
  std::string_view rest = blob;
  std::optional<std::string_view> named = nextString(rest);
  if (!named || *named != type) {
    why = "the key is not the " + std::string(type) + " key its line says";
    return std::nullopt;
  }
  PublicKey key{std::string(type), blob, "", 0};
  if (type == kRsa) {
    std::optional<std::string_view> exponent = nextString(rest);
    // The exponent comes first on the wire and is read only to get past it; when it is missing,
    // the modulus is not tried.
    std::optional<std::string_view> modulus = exponent ? nextString(rest) : std::nullopt;
    if (!modulus) {
      why = "the RSA key is cut short";
      return std::nullopt;
    }
    key.bits = bitsOf(*modulus);
    // Checked before the import, so that a well-formed but short key is refused for its size: 3072
    // bits pass, 3071 do not.
    if (key.bits < RSA_KEY_BITS_LEAST) {
      why = "an RSA key of " + std::to_string(key.bits) + " bits; at least " +
            std::to_string(RSA_KEY_BITS_LEAST) + " are taken";
      return std::nullopt;
    }
  }
  if (!libsshTakes(key.type, blob)) {
    why = "the " + key.type + " key is damaged";
    return std::nullopt;
  }
  return key;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string PublicKey::line() const {
  std::string text = type + " " + base64Of(blob, sodium_base64_VARIANT_ORIGINAL);
  if (!comment.empty()) text += " " + comment;
  return text;
}

std::string PublicKey::fingerprint() const {
  unsigned char digest[crypto_hash_sha256_BYTES];
  sodiumReady();
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  return "SHA256:" + base64Of(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
                              sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
}

std::optional<PublicKey> parsePublicKey(std::string_view line, std::string& why) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.size() > PUBLIC_KEY_LINE_LIMIT) {
    why = "the line is longer than " + std::to_string(PUBLIC_KEY_LINE_LIMIT) + " bytes";
    return std::nullopt;
  }
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 32 && c != '\t') || byte == 127) {
      why = "the line holds a control character";
      return std::nullopt;
    }
  }
  std::vector<std::string_view> words;
  size_t at = 0;
  // Stops after two words with at just past the base64, which is where the comment is read from
  // later.
  while (at < line.size() && words.size() < 2) {
    while (at < line.size() && blank(line[at])) ++at;
    size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  if (words.empty()) {
    why = "the line is empty";
    return std::nullopt;
  }
  if (!takenType(words[0])) {
    // Options come before the type, which is a word of its own after them.
    bool options = false;
    // An option's quoted value may hold blanks, so each word after a blank is tried as a type, not
    // just the second one.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
      if (!blank(line[i])) continue;
      size_t end = i + 1;
      while (end < line.size() && !blank(line[end])) ++end;
      options = options || takenType(line.substr(i + 1, end - i - 1));
    }
    why = options ? "a key line with options (" + std::string(words[0].substr(0, 40)) +
                        ") is not taken: give the key alone"
                  : "not a key of a type taken here (ssh-ed25519, ecdsa-sha2-nistp256/384/521, "
                    "ssh-rsa)";
    return std::nullopt;
  }
  std::optional<std::string> blob = words.size() == 2 ? decodeBase64(words[1]) : std::nullopt;
  if (!blob) {
    why = "the key's base64 is missing or damaged";
    return std::nullopt;
  }
  std::optional<PublicKey> key = keyOfBlob(words[0], *blob, why);
  if (!key) return std::nullopt;
  while (at < line.size() && blank(line[at])) ++at;
  std::string comment;
  for (char c : line.substr(at)) {
    if (blank(c) && (comment.empty() || comment.back() == ' ')) continue;
    comment += blank(c) ? ' ' : c;
  }
  while (!comment.empty() && comment.back() == ' ') comment.pop_back();
  key->comment = comment;
  return key;
}

std::optional<std::string> decodeBase64(std::string_view text) {
  // Four characters give three bytes; the 3 added cover what the division drops and keep the
  // buffer from being empty: 10 characters get 9 bytes of room.
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first character that is not base64 and may still
  // return 0, so only an end at the text's own end shows that all of it was read.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

