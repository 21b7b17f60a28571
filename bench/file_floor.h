// The floor of a visit: the file operations that the module's algorithms
// perform during one (entry, buy, sell, leave), done with plain POSIX calls
// on the names as they are on the disk and nothing around them:
//   the hand-off   open, one read (both lines), close, unlink
//   the record     stat, open, lseek, read 236, close   (at the hand-off
//                  and again at the admission)
//   the write-back stat, open, lseek, read 236 (the record as it was, to
//                  put back after a partial write), lseek, write 236, close
//   the hand-back  open, reads up to the game's entry, close
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FloorFiles {
  std::string handOff;     // TEMP<channel>.TMP, full name
  std::string player;      // QVURN/PLAYER.DAT
  std::string moduleList;  // IGMLIST.DAT
  int16_t recordNo = 0;
  int64_t listBytes = 0;   // bytes of IGMLIST.DAT up to the end of the game's state line
};

// Runs the operations once; false when one of them failed.
bool visitFloor(const FloorFiles& files);

// The operations of visitFloor, one a line.
std::vector<std::string> visitFloorOperations(const FloorFiles& files);

// Bytes of the module list up to the end of the state line of the entry
// for `key` (the whole file when there is none).
int64_t moduleListBytesTo(const std::string& moduleListPath, const std::string& key);
