// FakeDisk: files in memory, with the faults a test asks for.
#include <algorithm>
#include <cstring>
#include <set>

#include "host/disk.h"

// The bytes are in memory already, so a sync here only counts the operation and lets an injected
// fault strike. It refers to the disk, which must outlive it.
class FakePendingSync : public PendingSync {
 public:
  FakePendingSync(FakeDisk& disk, std::string path) : disk_(disk), path_(std::move(path)) {}
  const std::string& path() const override { return path_; }
  std::string fileKey() override { return path_; }
  bool sync(std::string& error) override {
    if (!disk_.shouldFail(DiskOp::Sync)) return true;
    error = "injected fault";
    return false;
  }

 private:
  FakeDisk& disk_;
  std::string path_;
};

// A handle keeps the path, not the bytes, and looks the file up on each read, write and seek.
// Handles on one path therefore see each other's writes, and once the file is removed those calls
// fail until the path exists again. The disk must outlive its handles.
class FakeDiskFile : public DiskFile {
 public:
  FakeDiskFile(FakeDisk& disk, std::string path, DiskOpenMode mode, int64_t position)
      : disk_(disk), path_(std::move(path)), mode_(mode), position_(position) {}

  int64_t read(void* buffer, int64_t count) override {
    // Asked before the checks below, so that a call they refuse still counts and still moves the
    // countdowns on.
    if (disk_.shouldFail(DiskOp::Read)) return -1;
    std::string* bytes = content();
    if (!bytes || closed_ || count < 0 || mode_ == DiskOpenMode::Append ||
        mode_ == DiskOpenMode::Create || mode_ == DiskOpenMode::CreateScratch) {
      return -1;
    }
    // Taken after the checks, so a refused call leaves the limit for the next one.
    if (std::optional<int64_t> limit = disk_.takeShort(DiskOp::Read)) count = std::min(count, *limit);
    int64_t size = static_cast<int64_t>(bytes->size());
    // After a seek past the end the difference is negative: size 10 and position 12 give -2,
    // raised to 0, which reads as end of file.
    int64_t moved = std::max<int64_t>(0, std::min(count, size - position_));
    if (moved > 0) std::memcpy(buffer, bytes->data() + position_, static_cast<size_t>(moved));
    position_ += moved;
    return moved;
  }

  int64_t write(const void* buffer, int64_t count) override {
    if (disk_.shouldFail(DiskOp::Write)) return -1;
    std::string* bytes = content();
    if (!bytes || closed_ || count < 0 || mode_ == DiskOpenMode::Read) return -1;
    if (std::optional<int64_t> limit = disk_.takeShort(DiskOp::Write)) count = std::min(count, *limit);
    int64_t size = static_cast<int64_t>(bytes->size());
    int64_t at = mode_ == DiskOpenMode::Append ? size : position_;
    if (disk_.capacity_) {
      // Only growth takes room; the rest of the disk is what others hold.
      int64_t room = *disk_.capacity_ - disk_.usedBytes();
      // With capacity 100, 90 bytes used in all and this file 40 long, room is 10 and the end may
      // reach 50. A write of 30 at 35 then moves 15: 5 over old bytes and 10 of growth.
      int64_t allowedEnd = size + std::max<int64_t>(0, room);
      count = std::clamp<int64_t>(allowedEnd - at, 0, count);
    }
    // Leaves before the resize, so that a write that moves nothing neither fills a gap nor marks
    // the file as written.
    if (count == 0) return 0;
    // A gap left by a seek past the end is filled with zeros, and it has counted as growth against
    // the capacity above.
    if (at + count > size) bytes->resize(static_cast<size_t>(at + count), '\0');
    std::memcpy(bytes->data() + at, buffer, static_cast<size_t>(count));
    position_ = at + count;
    written_ = true;
    return count;
  }

  bool seek(int64_t offset) override {
    if (disk_.shouldFail(DiskOp::Seek)) return false;
    if (closed_ || offset < 0 || !content()) return false;
    position_ = offset;
    return true;
  }

  bool close() override {
    bool failed = disk_.shouldFail(DiskOp::Close);
    bool wasOpen = !closed_;
    // The handle is closed even when a fault makes the close fail, so a second close returns
    // false.
    closed_ = true;
    return wasOpen && !failed;
  }

  bool closeLeavingSync(std::unique_ptr<PendingSync>& sync) override {
    // Must be worked out before close(), which sets closed_ and would make it false.
    bool wrote = written_ && !closed_ && mode_ != DiskOpenMode::CreateScratch;
    bool closed = close();
    sync.reset();
    if (closed && wrote) sync = std::make_unique<FakePendingSync>(disk_, path_);
    return closed;
  }

 private:
  // The file's bytes, or null once it has been removed.
  std::string* content() {
    auto it = disk_.files_.find(path_);
    return it == disk_.files_.end() ? nullptr : &it->second;
  }

  FakeDisk& disk_;
  std::string path_;
  DiskOpenMode mode_;
  int64_t position_;
  bool closed_ = false;
  bool written_ = false;
};

namespace {

std::string parentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<DiskFile> FakeDisk::open(const std::string& path, DiskOpenMode mode) {
  if (shouldFail(DiskOp::Open)) return nullptr;
  auto it = files_.find(path);
  if (mode == DiskOpenMode::Create || mode == DiskOpenMode::CreateScratch) {
    if (path.empty() || isFolder(path) || !isFolder(parentOf(path))) return nullptr;
    // The index makes a missing file and the clear empties an existing one, so both cases end with
    // an empty file.
    files_[path].clear();
    return std::make_unique<FakeDiskFile>(*this, path, mode, 0);
  }
  if (it == files_.end()) return nullptr;
  int64_t position = mode == DiskOpenMode::Append ? static_cast<int64_t>(it->second.size()) : 0;
  return std::make_unique<FakeDiskFile>(*this, path, mode, position);
}

bool FakeDisk::remove(const std::string& path) {
  if (shouldFail(DiskOp::Remove)) return false;
  return files_.erase(path) == 1;
}

std::optional<std::vector<std::string>> FakeDisk::list(const std::string& folder) {
  if (!isFolder(folder)) return std::nullopt;
  std::string prefix = folder.empty() ? "" : folder + "/";
  // A set, because several files can lie under one subfolder: a/b/x and a/b/y give b once in the
  // listing of a.
  std::set<std::string> names;
  auto take = [&](const std::string& path) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return;
    std::string rest = path.substr(prefix.size());
    names.insert(rest.substr(0, rest.find('/')));
  };
  for (const auto& [path, bytes] : files_) take(path);
  for (const std::string& made : folders_) take(made);
  return std::vector<std::string>(names.begin(), names.end());
}

bool FakeDisk::isFolder(const std::string& path) {
  if (path.empty()) return true;
  if (files_.count(path)) return false;
  // The slash keeps a mere common beginning from matching: ab/x makes ab a folder, but not a.
  std::string prefix = path + "/";
  auto under = [&](const std::string& other) {
    return other == path || other.compare(0, prefix.size(), prefix) == 0;
  };
  for (const auto& [file, bytes] : files_) {
    if (under(file)) return true;
  }
  return std::any_of(folders_.begin(), folders_.end(), under);
}

std::optional<int64_t> FakeDisk::size(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return static_cast<int64_t>(it->second.size());
}

bool FakeDisk::truncate(const std::string& path, int64_t length) {
  if (shouldFail(DiskOp::Truncate)) return false;
  auto it = files_.find(path);
  if (it == files_.end() || length < 0) return false;
  // A length beyond the present size extends the file with zeros, without regard to the capacity.
  it->second.resize(static_cast<size_t>(length), '\0');
  return true;
}

// Goes round the counts, faults and capacity. The folders in the path need no making, since
// isFolder finds them from the file's path.
void FakeDisk::put(const std::string& path, const std::string& bytes) { files_[path] = bytes; }

std::optional<std::string> FakeDisk::get(const std::string& path) const {
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void FakeDisk::makeFolder(const std::string& path) {
  if (!path.empty() && std::find(folders_.begin(), folders_.end(), path) == folders_.end()) {
    folders_.push_back(path);
  }
}

void FakeDisk::failOperation(DiskOp op, int skip) { pendingFailures_[op].push_back(std::max(0, skip)); }

// Replaces a limit still waiting for that operation, whereas failures queue up.
void FakeDisk::shortenNext(DiskOp op, int64_t bytes) { pendingShort_[op] = std::max<int64_t>(0, bytes); }

void FakeDisk::setCapacity(std::optional<int64_t> totalBytes) { capacity_ = totalBytes; }

int FakeDisk::count(DiskOp op) const {
  auto it = counts_.find(op);
  return it == counts_.end() ? 0 : it->second;
}

// Counts the operation and moves each pending countdown of its kind one step. Countdowns 0 and 2
// fail the first call and leave 1; the second call passes and leaves 0; the third fails. Two that
// reach 0 together are both spent on a single failure.
bool FakeDisk::shouldFail(DiskOp op) {
  ++counts_[op];
  auto it = pendingFailures_.find(op);
  if (it == pendingFailures_.end()) return false;
  bool fail = false;
  std::vector<int>& countdowns = it->second;
  for (auto c = countdowns.begin(); c != countdowns.end();) {
    if (*c == 0) {
      fail = true;
      c = countdowns.erase(c);
    } else {
      --*c;
      ++c;
    }
  }
  return fail;
}

std::optional<int64_t> FakeDisk::takeShort(DiskOp op) {
  auto it = pendingShort_.find(op);
  if (it == pendingShort_.end()) return std::nullopt;
  int64_t bytes = it->second;
  pendingShort_.erase(it);
  return bytes;
}

int64_t FakeDisk::usedBytes() const {
  int64_t total = 0;
  for (const auto& [path, bytes] : files_) total += static_cast<int64_t>(bytes.size());
  return total;
}
