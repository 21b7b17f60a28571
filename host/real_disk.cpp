// RealDisk: files under the BBS directory through C stdio, so that reads
// of a line stay buffered.
#include <cstdio>
#include <system_error>

#include "host/disk.h"

namespace fs = std::filesystem;

namespace {

class RealDiskFile : public DiskFile {
 public:
  explicit RealDiskFile(std::FILE* file) : file_(file) {}
  ~RealDiskFile() override {
    if (file_) std::fclose(file_);
  }

  int64_t read(void* buffer, int64_t count) override {
    if (!file_ || count < 0) return -1;
    switchTo(Last::Read);
    size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file_);
    if (got == 0 && std::ferror(file_)) return -1;
    return static_cast<int64_t>(got);
  }

  int64_t write(const void* buffer, int64_t count) override {
    if (!file_ || count < 0) return -1;
    switchTo(Last::Write);
    size_t put = std::fwrite(buffer, 1, static_cast<size_t>(count), file_);
    if (put == 0 && count > 0) return -1;
    return static_cast<int64_t>(put);
  }

  bool seek(int64_t offset) override {
    if (!file_ || offset < 0) return false;
    last_ = Last::None;
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
  }

  bool close() override {
    if (!file_) return false;
    bool ok = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  enum class Last { None, Read, Write };
  // C stdio wants a positioning call between reading and writing an update file.
  void switchTo(Last next) {
    if (last_ != Last::None && last_ != next) fseeko(file_, 0, SEEK_CUR);
    last_ = next;
  }

  std::FILE* file_;
  Last last_ = Last::None;
};

}  // namespace

RealDisk::RealDisk(fs::path root) : root_(std::move(root)) {}

std::unique_ptr<DiskFile> RealDisk::open(const std::string& path, DiskOpenMode mode) {
  fs::path full = root_ / path;
  std::error_code ec;
  const char* how = "rb";
  switch (mode) {
    case DiskOpenMode::Read: how = "rb"; break;
    case DiskOpenMode::Append: how = "ab"; break;
    case DiskOpenMode::Create: how = "wb"; break;
    case DiskOpenMode::Update: how = "r+b"; break;
  }
  if (mode == DiskOpenMode::Create) {
    if (fs::is_directory(full, ec)) return nullptr;
  } else if (!fs::is_regular_file(full, ec)) {
    return nullptr;  // also keeps append from creating the file
  }
  std::FILE* file = std::fopen(full.c_str(), how);
  if (!file) return nullptr;
  return std::make_unique<RealDiskFile>(file);
}

bool RealDisk::remove(const std::string& path) {
  std::error_code ec;
  fs::path full = root_ / path;
  if (!fs::is_regular_file(full, ec)) return false;
  return fs::remove(full, ec);
}

std::optional<std::vector<std::string>> RealDisk::list(const std::string& folder) {
  std::error_code ec;
  fs::path full = folder.empty() ? root_ : root_ / folder;
  if (!fs::is_directory(full, ec)) return std::nullopt;
  std::vector<std::string> names;
  for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return std::nullopt;
  return names;
}

bool RealDisk::isFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path.empty() ? root_ : root_ / path, ec);
}

std::optional<int64_t> RealDisk::size(const std::string& path) {
  std::error_code ec;
  fs::path full = root_ / path;
  if (!fs::is_regular_file(full, ec)) return std::nullopt;
  uintmax_t bytes = fs::file_size(full, ec);
  if (ec) return std::nullopt;
  return static_cast<int64_t>(bytes);
}

bool RealDisk::truncate(const std::string& path, int64_t length) {
  std::error_code ec;
  fs::path full = root_ / path;
  if (length < 0 || !fs::is_regular_file(full, ec)) return false;
  fs::resize_file(full, static_cast<uintmax_t>(length), ec);
  return !ec;
}
