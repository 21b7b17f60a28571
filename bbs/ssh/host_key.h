// The SSH server's host key: SSH_HOST_KEY in the BBS directory, an Ed25519
// private key in OpenSSH's text form, readable by its owner only (0600).
// Read and made by this program (common/directory_file.h), then handed to
// libssh from memory: libssh opens no path of its own.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

constexpr const char* SSH_HOST_KEY_FILE_NAME = "SSH_HOST_KEY";
// A key file is some hundreds of bytes; more is no key of ours.
constexpr size_t SSH_HOST_KEY_FILE_LIMIT = 16 * 1024;

struct ssh_key_struct;

// Owns a libssh key.
struct SshKeyFree {
  void operator()(ssh_key_struct* key) const;
};
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyFree>;

struct HostKey {
  SshKeyPtr key;
  std::string fingerprint;  // "SHA256:..." as OpenSSH's client shows it
  bool made = false;        // made now, since the directory had none
};

// The directory's key, made first when there is none. nullopt, with the
// reason, when the file is there but is no Ed25519 key, or cannot be read
// or made.
std::optional<HostKey> loadOrMakeHostKey(const std::filesystem::path& directory,
                                         std::string& error);
