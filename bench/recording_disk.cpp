/*
 * Wraps another disk so that each call goes to the inner disk first and is then written down
 * together with what came back. Files opened through it are wrapped too, and their reads, writes,
 * seeks and closes reach the same log through note(), which folds consecutive identical lines and
 * counts by kind. Each wrapped file holds a plain reference to its RecordingDisk, so the disk must
 * outlive the files it opened.
 */
#include "bench/recording_disk.h"

namespace {

// Create and CreateScratch share one word, so the log doesn't tell them apart.
const char* modeName(DiskOpenMode mode) {
  switch (mode) {
    case DiskOpenMode::Read: return "read";
    case DiskOpenMode::Append: return "append";
    case DiskOpenMode::Create:
    case DiskOpenMode::CreateScratch: return "create";
    case DiskOpenMode::Update: return "update";
  }
  return "?";
}

class RecordingFile : public DiskFile {
 public:
  RecordingFile(std::unique_ptr<DiskFile> inner, std::string path, RecordingDisk& disk)
      : inner_(std::move(inner)), path_(std::move(path)), disk_(disk) {}

  int64_t read(void* buffer, int64_t count) override {
    int64_t got = inner_->read(buffer, count);
    disk_.note("read", "read   " + path_ + " " + std::to_string(count) + " bytes -> " +
                           std::to_string(got));
    return got;
  }
  int64_t write(const void* buffer, int64_t count) override {
    int64_t put = inner_->write(buffer, count);
    disk_.note("write", "write  " + path_ + " " + std::to_string(count) + " bytes -> " +
                            std::to_string(put));
    return put;
  }
  bool seek(int64_t offset) override {
    bool ok = inner_->seek(offset);
    disk_.note("seek", "seek   " + path_ + " to " + std::to_string(offset));
    return ok;
  }
  bool close() override {
    bool ok = inner_->close();
    disk_.note("close", "close  " + path_);
    return ok;
  }
  bool closeLeavingSync(std::unique_ptr<PendingSync>& sync) override {
    bool ok = inner_->closeLeavingSync(sync);
    // Tested after the inner call, which may have filled sync. Both ways of closing count under
    // "close".
    disk_.note("close", "close  " + path_ + (sync ? " (its sync left to the sync thread)" : ""));
    return ok;
  }

 private:
  std::unique_ptr<DiskFile> inner_;
  std::string path_;
  RecordingDisk& disk_;
};

}  // namespace

// Counting comes before folding, so three identical one-byte reads in a row leave one line ending
// in "(x3)" while count("read") gives 3. Any different line in between starts a new entry.
void RecordingDisk::note(const std::string& kind, const std::string& line) {
  bool counted = false;
  for (auto& [name, count] : counts_) {
    if (name == kind) ++count, counted = true;
  }
  if (!counted) counts_.emplace_back(kind, 1);
  // The comparison uses lastLine_, the bare text, because lines_.back() carries a suffix after the
  // first repeat. The empty check matters after clear(), which leaves lastLine_ as it was.
  if (!lines_.empty() && line == lastLine_) {
    ++repeats_.back();
    lines_.back() = line + "  (x" + std::to_string(repeats_.back()) + ")";
    return;
  }
  lastLine_ = line;
  lines_.push_back(line);
  repeats_.push_back(1);
}

int RecordingDisk::count(const std::string& kind) const {
  for (const auto& [name, count] : counts_) {
    if (name == kind) return count;
  }
  return 0;
}

std::unique_ptr<DiskFile> RecordingDisk::open(const std::string& path, DiskOpenMode mode) {
  std::unique_ptr<DiskFile> file = inner_.open(path, mode);
  // A failed open is noted and counted as well, before the null is returned.
  note("open", "open   " + path + " " + modeName(mode) + (file ? "" : " -> failed"));
  if (!file) return nullptr;
  return std::make_unique<RecordingFile>(std::move(file), path, *this);
}

bool RecordingDisk::remove(const std::string& path) {
  bool ok = inner_.remove(path);
  note("remove", "remove " + path + (ok ? "" : " -> failed"));
  return ok;
}

std::optional<std::vector<std::string>> RecordingDisk::list(const std::string& folder) {
  auto names = inner_.list(folder);
  note("list", "list   \"" + folder + "\" -> " +
                   (names ? std::to_string(names->size()) + " names" : std::string("failed")));
  return names;
}

bool RecordingDisk::isFolder(const std::string& path) {
  bool folder = inner_.isFolder(path);
  note("isFolder", "folder? " + path + " -> " + (folder ? "yes" : "no"));
  return folder;
}

std::optional<int64_t> RecordingDisk::size(const std::string& path) {
  auto bytes = inner_.size(path);
  note("size", "size   " + path + " -> " + (bytes ? std::to_string(*bytes) : std::string("none")));
  return bytes;
}

bool RecordingDisk::truncate(const std::string& path, int64_t length) {
  bool ok = inner_.truncate(path, length);
  note("truncate", "cut    " + path + " to " + std::to_string(length));
  return ok;
}
