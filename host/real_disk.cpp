// RealDisk: files under the BBS directory through plain file descriptors,
// with a read-ahead of its own so that reads of a line, a byte at a time,
// stay one system call per block. Every name is reached beneath the held
// directory (common/beneath.h): an open is one openat2 and a check that it is
// a regular file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "common/beneath.h"
#include "host/disk.h"

namespace fs = std::filesystem;

namespace {

bool syncData(int fd) {
  int synced;
  do {
    synced = ::fdatasync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced == 0;
}

// A written file's sync on a duplicate of the descriptor that wrote: the
// same open file, whatever has become of its name since.
class RealPendingSync : public PendingSync {
 public:
  RealPendingSync(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~RealPendingSync() override { ::close(fd_); }
  const std::string& path() const override { return path_; }
  std::string fileKey() override {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return "?" + path_;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  bool sync(std::string& error) override {
    if (syncData(fd_)) return true;
    error = std::strerror(errno);
    return false;
  }

 private:
  int fd_;
  std::string path_;
};

class RealDiskFile : public DiskFile {
 public:
  RealDiskFile(int fd, bool append, DiskSync sync, std::string path)
      : fd_(fd), append_(append), sync_(sync), path_(std::move(path)) {}
  ~RealDiskFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // As fread: fills the buffer unless the file ends first.
  int64_t read(void* buffer, int64_t count) override {
    if (fd_ < 0 || count < 0) return -1;
    char* out = static_cast<char*>(buffer);
    int64_t moved = 0;
    // A regular file gives less than asked only at its end: one short read
    // ends this one, without another call that could only say so.
    bool ended = false;
    while (moved < count) {
      if (aheadAt_ < aheadEnd_) {
        size_t take = std::min<size_t>(aheadEnd_ - aheadAt_, static_cast<size_t>(count - moved));
        std::memcpy(out + moved, ahead_ + aheadAt_, take);
        aheadAt_ += take;
        moved += static_cast<int64_t>(take);
        continue;
      }
      if (ended) break;
      // Small requests go through the read-ahead, large ones straight in.
      bool direct = count - moved >= static_cast<int64_t>(sizeof ahead_);
      size_t asked = direct ? static_cast<size_t>(count - moved) : sizeof ahead_;
      ssize_t got = readAt(direct ? out + moved : ahead_, asked);
      if (got < 0) return moved > 0 ? moved : -1;
      if (got == 0) break;
      ended = static_cast<size_t>(got) < asked;
      if (direct) {
        moved += got;
      } else {
        aheadAt_ = 0;
        aheadEnd_ = static_cast<size_t>(got);
      }
    }
    return moved;
  }

  int64_t write(const void* buffer, int64_t count) override {
    if (fd_ < 0 || count < 0) return -1;
    // Bytes read ahead but not taken go back: the write lands where the
    // caller is.
    position_ -= static_cast<off_t>(aheadEnd_ - aheadAt_);
    aheadAt_ = aheadEnd_ = 0;
    const char* in = static_cast<const char*>(buffer);
    int64_t put = 0;
    while (put < count) {
      size_t left = static_cast<size_t>(count - put);
      ssize_t done = append_ ? ::write(fd_, in + put, left) : ::pwrite(fd_, in + put, left, position_);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) break;
      put += done;
      position_ += done;
    }
    if (put > 0) written_ = true;
    if (put == 0 && count > 0) return -1;
    return put;
  }

  // Only remembered: the next read or write starts there, without a call
  // of its own.
  bool seek(int64_t offset) override {
    if (fd_ < 0 || offset < 0) return false;
    aheadAt_ = aheadEnd_ = 0;
    position_ = static_cast<off_t>(offset);
    return true;
  }

  // A file that was written reaches the disk before the close returns, so
  // that a write-back the module was told succeeded survives a power cut.
  bool close() override {
    if (fd_ < 0) return false;
    bool ok = !(written_ && sync_ == DiskSync::OnClose) || syncData(fd_);
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
  }

  bool closeLeavingSync(std::unique_ptr<PendingSync>& sync) override {
    sync.reset();
    if (fd_ < 0 || !written_ || sync_ != DiskSync::OnClose) return close();
    int duplicate = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return close();  // no descriptor left: the sync is done here
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    sync = std::make_unique<RealPendingSync>(duplicate, path_);
    return ok;
  }

 private:
  ssize_t readAt(char* into, size_t count) {
    while (true) {
      ssize_t got = ::pread(fd_, into, count, position_);
      if (got > 0) position_ += got;
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  int fd_;
  bool append_;         // writes go to the end, wherever the position is
  DiskSync sync_;
  std::string path_;
  bool written_ = false;  // a byte was written: the close syncs
  off_t position_ = 0;  // of the next byte to fetch from the file
  char ahead_[4096];
  size_t aheadAt_ = 0;
  size_t aheadEnd_ = 0;
};

}  // namespace

RealDisk::RealDisk(fs::path root, DiskSync sync)
    : root_(std::move(root)), sync_(sync), held_(std::make_unique<HeldDirectory>(root_)) {}

RealDisk::~RealDisk() = default;

const HeldDirectory& RealDisk::held() {
  // A directory made after the disk (or gone and back) is taken when used.
  if (!held_->valid()) held_ = std::make_unique<HeldDirectory>(root_);
  return *held_;
}

std::unique_ptr<DiskFile> RealDisk::open(const std::string& path, DiskOpenMode mode) {
  // Never blocks on a pipe or a device, never follows a symlink, never
  // leaves the directory: anything but a regular file under it is refused
  // before it is used, and append and update never create.
  int flags = 0;
  switch (mode) {
    case DiskOpenMode::Read: flags = O_RDONLY; break;
    case DiskOpenMode::Append: flags = O_WRONLY | O_APPEND; break;
    case DiskOpenMode::Create:
    case DiskOpenMode::CreateScratch: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case DiskOpenMode::Update: flags = O_RDWR; break;
  }
  int fd = held().openFile(path, flags, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<RealDiskFile>(fd, mode == DiskOpenMode::Append,
                                        mode == DiskOpenMode::CreateScratch ? DiskSync::Never : sync_,
                                        path);
}

bool RealDisk::remove(const std::string& path) {
  // unlink refuses a folder by itself, and removing any other name takes
  // only the name: no look at the file first is needed.
  return held().remove(path);
}

std::optional<std::vector<std::string>> RealDisk::list(const std::string& folder) {
  return held().list(folder);
}

bool RealDisk::isFolder(const std::string& path) {
  std::optional<struct stat> status = held().status(path);
  return status && S_ISDIR(status->st_mode);
}

std::optional<int64_t> RealDisk::size(const std::string& path) {
  std::optional<struct stat> status = held().status(path);
  if (!status || !S_ISREG(status->st_mode)) return std::nullopt;
  return static_cast<int64_t>(status->st_size);
}

bool RealDisk::truncate(const std::string& path, int64_t length) {
  if (length < 0) return false;
  int fd = held().openFile(path, O_WRONLY);
  if (fd < 0) return false;
  bool cut = ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  ::close(fd);
  return cut;
}
