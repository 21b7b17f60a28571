/*
 * Repeats read or write from the descriptor's current position until the work is done, fails or
 * passes the limit.
 */
#include "common/descriptor_bytes.h"

#include <unistd.h>

#include <cerrno>

bool writeAllBytes(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes makes no headway, so it ends the loop as a failure.
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

ReadAll readAllBytes(int fd, size_t limit, std::string& bytes) {
  size_t read = 0;
  char buffer[8192];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadAll::Failed;
    if (got == 0) return ReadAll::Whole;
    // Checked before the append, so a hostile file costs no more memory
    // than the limit.
    if (static_cast<size_t>(got) > limit - read) return ReadAll::TooLong;
    bytes.append(buffer, static_cast<size_t>(got));
    // The check above keeps read at or below limit, so limit - read cannot wrap.
    read += static_cast<size_t>(got);
  }
}
