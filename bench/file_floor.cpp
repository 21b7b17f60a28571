/*
 * Does a visit's file work with bare system calls and nothing around them. visitFloor makes the
 * calls and visitFloorOperations spells the same sequence out as text, so a change to one needs
 * the same change in the other. moduleListBytesTo finds the figure that FloorFiles::listBytes
 * stands for. A run deletes the hand-off, so that file must be written again before the next one;
 * the player's record gets its own bytes back.
 */
#include "bench/file_floor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

constexpr int RECORD_SIZE = 236;

bool readRecord(const std::string& path, off_t offset, char* record) {
  struct stat status;
  bool ok = ::stat(path.c_str(), &status) == 0;
  int fd = ::open(path.c_str(), O_RDONLY);
  ok = ok && fd >= 0 && ::lseek(fd, offset, SEEK_SET) == offset &&
       ::read(fd, record, RECORD_SIZE) == RECORD_SIZE;
  // close stands left of && so that it runs even after a failed step; on a failed open it gets -1
  // and fails too.
  return ::close(fd) == 0 && ok;
}

}  // namespace

bool visitFloor(const FloorFiles& files) {
  char buffer[4096];
  char record[RECORD_SIZE];
  // Records lie back to back from number 0: record 3 starts at 3 * 236 = 708.
  const off_t offset = static_cast<off_t>(files.recordNo) * RECORD_SIZE;

  int fd = ::open(files.handOff.c_str(), O_RDONLY);
  bool ok = fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0;
  ok = ::close(fd) == 0 && ok;
  ok = ::unlink(files.handOff.c_str()) == 0 && ok;

  ok = readRecord(files.player, offset, record) && ok;
  ok = readRecord(files.player, offset, record) && ok;

  struct stat status;
  ok = ::stat(files.player.c_str(), &status) == 0 && ok;
  fd = ::open(files.player.c_str(), O_RDWR);
  char before[RECORD_SIZE];  // read back first, to undo a write that goes in only in part
  ok = fd >= 0 && ::lseek(fd, offset, SEEK_SET) == offset &&
       ::read(fd, before, RECORD_SIZE) == RECORD_SIZE && ::lseek(fd, offset, SEEK_SET) == offset &&
       ::write(fd, record, RECORD_SIZE) == RECORD_SIZE && ok;
  ok = ::close(fd) == 0 && ok;

  fd = ::open(files.moduleList.c_str(), O_RDONLY);
  ok = fd >= 0 && ok;
  // Stops once listBytes are in: 5000 bytes of a longer file take two reads of 4096.
  for (int64_t taken = 0; ok && taken < files.listBytes;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    taken += got;
  }
  return ::close(fd) == 0 && ok;
}

std::vector<std::string> visitFloorOperations(const FloorFiles& files) {
  const std::string at = " at " + std::to_string(static_cast<int64_t>(files.recordNo) * RECORD_SIZE);
  std::vector<std::string> lines = {
      "open   " + files.handOff + " O_RDONLY",
      "read   4096 bytes (both lines)",
      "close",
      "unlink " + files.handOff,
  };
  for (int i = 0; i < 2; ++i) {
    lines.insert(lines.end(), {"stat   " + files.player, "open   " + files.player + " O_RDONLY",
                               "lseek" + at, "read   236 bytes", "close"});
  }
  lines.insert(lines.end(), {"stat   " + files.player, "open   " + files.player + " O_RDWR",
                             "lseek" + at, "read   236 bytes", "lseek" + at, "write  236 bytes",
                             "close",
                             "open   " + files.moduleList + " O_RDONLY",
                             "read   4096 bytes until " + std::to_string(files.listBytes) + " are in",
                             "close"});
  return lines;
}

int64_t moduleListBytesTo(const std::string& moduleListPath, const std::string& key) {
  std::ifstream in(moduleListPath, std::ios::binary);
  std::string line;
  int64_t bytes = 0;
  int lineNo = 0;
  bool found = false;
  while (std::getline(in, line)) {
    bytes += static_cast<int64_t>(line.size()) + 1;
    // The key matched on the line before, so this is the state line, and its bytes are already
    // counted.
    if (found) return bytes;
    std::string bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.pop_back();
    // Entries are three lines long and the key is the first, so the same text on another line of
    // an entry does not match.
    found = lineNo % 3 == 0 && bare == key;
    ++lineNo;
  }
  return bytes;
}
