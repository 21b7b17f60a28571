// A whole file's bytes through an open descriptor, in and out: the loops
// that a short read or write, or a signal's EINTR, make every reader and
// writer of the BBS directory's files need. The descriptor stays the
// caller's to close, and errno tells why a call failed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes every byte; false (errno set by the failed write) when the file
// takes no more.
bool writeAllBytes(int fd, std::string_view bytes);

enum class ReadAll {
  Whole,    // read to the end
  Failed,   // a read failed: errno says why
  TooLong,  // more than the limit came: the file is not read on
};

// Appends what is left of the file to `bytes`, at most `limit` bytes of it.
ReadAll readAllBytes(int fd, size_t limit, std::string& bytes);
