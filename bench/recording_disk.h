// A disk that passes every operation on to another and writes down what
// it was, for listing the file operations of a visit. Runs of the same
// operation on the same file (a line read a byte at a time) are one entry
// with a count.
//
// Ownership: the inner disk belongs to the caller and must outlive this one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/disk.h"

class RecordingDisk : public DiskInterface {
 public:
  explicit RecordingDisk(DiskInterface& inner) : inner_(inner) {}

  std::unique_ptr<DiskFile> open(const std::string& path, DiskOpenMode mode) override;
  bool remove(const std::string& path) override;
  std::optional<std::vector<std::string>> list(const std::string& folder) override;
  bool isFolder(const std::string& path) override;
  std::optional<int64_t> size(const std::string& path) override;
  bool truncate(const std::string& path, int64_t length) override;

  // One line per operation: "open QVURN/PLAYER.DAT read", "read 236 -> 236".
  const std::vector<std::string>& operations() const { return lines_; }
  void clear() { lines_.clear(), counts_.clear(); }
  // Operations by kind: "open", "read", ...
  int count(const std::string& kind) const;

  void note(const std::string& kind, const std::string& line);

 private:
  DiskInterface& inner_;
  std::vector<std::string> lines_;
  std::vector<int> repeats_;  // beside lines_
  std::vector<std::pair<std::string, int>> counts_;
  std::string lastLine_;
};
