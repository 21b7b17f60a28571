// The disk behind the host's file interface: one narrow interface, a real
// implementation rooted at the BBS directory and an in-memory fake that
// tests use and that can inject faults.
//
// Paths here are already resolved: parts joined by '/', relative to the
// root, each part spelled as it is on the disk (or as given, for a file
// about to be created). DOS name resolution lives above this, in the host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class DiskOpenMode {
  Read,    // existing file, read only
  Append,  // existing file, writes go to the end
  Create,  // created or truncated, write only
  // As Create, and never synced: a file read back at once by this process
  // and of no use after a crash (the game's hand-off).
  CreateScratch,
  Update,  // existing file, read and write, not truncated
};

// The sync that the close of a written file left undone: its data still to
// reach the disk, through a descriptor of its own (a duplicate of the one
// that wrote, never the name opened again). Done once, on a thread that
// serves no caller; destroying it without a sync only lets the descriptor go.
class PendingSync {
 public:
  virtual ~PendingSync() = default;
  // The file as its opener named it, for the log.
  virtual const std::string& path() const = 0;
  // Equal for two syncs of the same file: one sync then serves both.
  virtual std::string fileKey() = 0;
  // Whether the data reached the disk; the reason in `error` when not.
  virtual bool sync(std::string& error) = 0;
};

// One open file. Destroying it closes it.
class DiskFile {
 public:
  virtual ~DiskFile() = default;
  virtual int64_t read(void* buffer, int64_t count) = 0;          // bytes read, 0 at end, -1 on error
  virtual int64_t write(const void* buffer, int64_t count) = 0;   // bytes written, -1 on error
  virtual bool seek(int64_t offset) = 0;                          // from the start
  virtual bool close() = 0;  // true when everything written reached the disk
  // As close, without waiting for the disk: the sync that close would make
  // (if any) is handed back in `sync` instead, and the result tells only
  // whether what was written is the file's now.
  virtual bool closeLeavingSync(std::unique_ptr<PendingSync>& sync) {
    sync.reset();
    return close();
  }
};

class DiskInterface {
 public:
  virtual ~DiskInterface() = default;
  // Null when the file cannot be opened in that mode.
  virtual std::unique_ptr<DiskFile> open(const std::string& path, DiskOpenMode mode) = 0;
  virtual bool remove(const std::string& path) = 0;
  // Names of the entries of a folder ("" is the root); nullopt if not a folder.
  virtual std::optional<std::vector<std::string>> list(const std::string& folder) = 0;
  virtual bool isFolder(const std::string& path) = 0;
  virtual std::optional<int64_t> size(const std::string& path) = 0;
  virtual bool truncate(const std::string& path, int64_t length) = 0;
};

class HeldDirectory;

// Whether the close of a file that was written waits for its data to reach
// the disk (fdatasync): then a close that returns true means the bytes
// survive a power cut, and a failed sync is a failed close.
enum class DiskSync { OnClose, Never };

// Files under a real folder, reached only beneath its held descriptor
// (common/beneath.h): no symlink, nothing outside, nothing but regular files.
class RealDisk : public DiskInterface {
 public:
  explicit RealDisk(std::filesystem::path root, DiskSync sync = DiskSync::OnClose);
  ~RealDisk() override;
  std::unique_ptr<DiskFile> open(const std::string& path, DiskOpenMode mode) override;
  bool remove(const std::string& path) override;
  std::optional<std::vector<std::string>> list(const std::string& folder) override;
  bool isFolder(const std::string& path) override;
  std::optional<int64_t> size(const std::string& path) override;
  bool truncate(const std::string& path, int64_t length) override;
  const std::filesystem::path& root() const { return root_; }

 private:
  const HeldDirectory& held();

  std::filesystem::path root_;
  DiskSync sync_;
  std::unique_ptr<HeldDirectory> held_;
};

// Operations of the fake that a test can make fail.
// Sync is the one a close left (closeLeavingSync), when it is done.
enum class DiskOp { Open, Read, Write, Seek, Close, Remove, Truncate, Sync };

// Files in memory. Folders exist when a file lies in them or when made.
// One thread: a sync it leaves (closeLeavingSync of a written file) must be
// done on the thread that uses the disk.
class FakeDisk : public DiskInterface {
 public:
  std::unique_ptr<DiskFile> open(const std::string& path, DiskOpenMode mode) override;
  bool remove(const std::string& path) override;
  std::optional<std::vector<std::string>> list(const std::string& folder) override;
  bool isFolder(const std::string& path) override;
  std::optional<int64_t> size(const std::string& path) override;
  bool truncate(const std::string& path, int64_t length) override;

  // Direct access for tests.
  void put(const std::string& path, const std::string& bytes);
  std::optional<std::string> get(const std::string& path) const;
  void makeFolder(const std::string& path);

  // Fault injection. The `skip`+1-th next operation of that kind fails.
  void failOperation(DiskOp op, int skip = 0);
  // The next read or write moves at most `bytes` bytes (a short transfer).
  void shortenNext(DiskOp op, int64_t bytes);
  // Writes beyond this many bytes in all files fail part-way: a full disk.
  void setCapacity(std::optional<int64_t> totalBytes);
  // Counts of operations done, by kind, for tests that check what was touched.
  int count(DiskOp op) const;

 private:
  friend class FakeDiskFile;
  friend class FakePendingSync;
  bool shouldFail(DiskOp op);
  std::optional<int64_t> takeShort(DiskOp op);
  int64_t usedBytes() const;

  std::map<std::string, std::string> files_;
  std::vector<std::string> folders_;
  std::map<DiskOp, std::vector<int>> pendingFailures_;  // countdowns
  std::map<DiskOp, int64_t> pendingShort_;
  std::optional<int64_t> capacity_;
  std::map<DiskOp, int> counts_;
};
