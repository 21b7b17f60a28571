/*
 * Loads the server's Ed25519 host key from the BBS directory, or generates and stores one when the
 * directory has none, then takes the key's SHA-256 fingerprint on either path. The private key's
 * text passes through buffers here and is zeroed as soon as it has been written out or parsed.
 */
#include "bbs/ssh/host_key.h"

#include <libssh/libssh.h>
#include <sodium.h>

#include "common/directory_file.h"

void SshKeyFree::operator()(ssh_key_struct* key) const { ssh_key_free(key); }

namespace {

std::optional<std::string> fingerprintOf(ssh_key privateKey) {
  ssh_key publicKey = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(privateKey, &publicKey) != SSH_OK) return std::nullopt;
  SshKeyPtr owned(publicKey);
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(publicKey, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) {
    return std::nullopt;
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // libssh allocated the hash. It goes back once the text is made from it and before the text is
  // tested, so the failing path frees it too.
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return std::nullopt;
  std::string fingerprint(text);
  ssh_string_free_char(text);
  return fingerprint;
}

}  // namespace

std::optional<HostKey> loadOrMakeHostKey(const std::filesystem::path& directory,
                                         std::string& error) {
  std::filesystem::path path = directory / SSH_HOST_KEY_FILE_NAME;
  std::optional<DirectoryFileRead> read = readDirectoryFile(directory, SSH_HOST_KEY_FILE_NAME, SSH_HOST_KEY_FILE_LIMIT, error);
  if (!read) return std::nullopt;
  HostKey host;
  ssh_key key = nullptr;
  if (read->missing) {
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
      error = "cannot make an Ed25519 key";
      return std::nullopt;
    }
    // host owns the key before the steps that can still fail, so an early return frees it; the raw
    // pointer is only borrowed below.
    host.key.reset(key);
    char* text = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
      error = "cannot write the new key out";
      return std::nullopt;
    }
    std::string bytes(text);
    sodium_memzero(text, bytes.size());
    ssh_string_free_char(text);
    bool written = createDirectoryFile(directory, SSH_HOST_KEY_FILE_NAME, bytes, 0600, error);
    sodium_memzero(bytes.data(), bytes.size());  // the key lives on in libssh's form alone
    // A key that could not be stored is given up: the next start would make another, and callers
    // would see the fingerprint change.
    if (!written) return std::nullopt;
    host.made = true;
  } else {
    int imported =
        ssh_pki_import_privkey_base64(read->bytes.c_str(), nullptr, nullptr, nullptr, &key);
    // Zeroed before the result is looked at, so text that fails to parse is wiped as well.
    sodium_memzero(read->bytes.data(), read->bytes.size());
    if (imported != SSH_OK) {
      error = path.string() + " holds no private key that can be read";
      return std::nullopt;
    }
    host.key.reset(key);
    // The import takes other key types too, but the listener offers ssh-ed25519 alone.
    if (ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
      error = path.string() + " is not an Ed25519 key";
      return std::nullopt;
    }
  }
  std::optional<std::string> fingerprint = fingerprintOf(host.key.get());
  if (!fingerprint) {
    error = "cannot take the fingerprint of " + path.string();
    return std::nullopt;
  }
  host.fingerprint = *fingerprint;
  return host;
}
