/*
 * Tries both loops on real descriptors: temporary files sized at and just past the limit, then a
 * bad descriptor and a full device.
 */
#include "common/descriptor_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// 8192, the reader's buffer size, is not a multiple of 26, so a lost or repeated chunk would break
// the pattern.
std::string lettersOf(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  return bytes;
}

// A file of `size` bytes (more than one read's worth when large), open for
// reading from its start.
int fileOf(size_t size) {
  FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  // The duplicate keeps the file open after fclose closes the stream's own descriptor.
  int fd = ::dup(::fileno(file));
  std::fclose(file);
  EXPECT_TRUE(writeAllBytes(fd, lettersOf(size)));
  // Writing left the position at the end, where a read would find nothing.
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  return fd;
}

TEST(DescriptorBytes, ReadsWholeUpToTheLimitAndNoFurther) {
  struct Case {
    size_t size, limit;
    ReadAll result;
  };
  const Case cases[] = {
      {0, 0, ReadAll::Whole},          {1, 0, ReadAll::TooLong},
      {100, 100, ReadAll::Whole},      {101, 100, ReadAll::TooLong},
      {70000, 70000, ReadAll::Whole},  {70001, 70000, ReadAll::TooLong},
      {70000, 8192, ReadAll::TooLong}, {70000, SIZE_MAX, ReadAll::Whole},
  };
  for (const Case& c : cases) {
    int fd = fileOf(c.size);
    // Text already there shows that the reader appends and does not overwrite.
    std::string bytes = "kept";
    EXPECT_EQ(readAllBytes(fd, c.limit, bytes), c.result) << c.size << " of " << c.limit;
    ::close(fd);
    if (c.result == ReadAll::Whole) {
      EXPECT_EQ(bytes, "kept" + lettersOf(c.size)) << c.size;
    } else {
      // 4 is the length of "kept".
      EXPECT_LE(bytes.size(), 4 + c.limit) << "more taken in than the limit";
    }
  }
}

TEST(DescriptorBytes, FailuresLeaveErrno) {
  std::string bytes;
  errno = 0;
  EXPECT_EQ(readAllBytes(-1, 10, bytes), ReadAll::Failed);
  EXPECT_EQ(errno, EBADF);

  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full to fill";
  errno = 0;
  EXPECT_FALSE(writeAllBytes(full, "x"));
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);
  // The loop is not entered, so the bad descriptor is never used.
  EXPECT_TRUE(writeAllBytes(-1, "")) << "nothing to write is written";
}

}  // namespace
