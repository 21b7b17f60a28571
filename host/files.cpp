// The file interface of host/host.h over the host's disk.
#include "host/dosname.h"
#include "host/host_impl.h"

namespace {

DiskOpenMode diskModeFor(HostOpenMode mode) {
  switch (mode) {
    case HOST_READ_TEXT:
    case HOST_READ_BINARY: return DiskOpenMode::Read;
    case HOST_APPEND_BINARY: return DiskOpenMode::Append;
    case HOST_CREATE_BINARY: return DiskOpenMode::Create;
    case HOST_UPDATE_BINARY: return DiskOpenMode::Update;
  }
  return DiskOpenMode::Read;
}

bool canRead(const HostFile& file) {
  return file.mode == HOST_READ_TEXT || file.mode == HOST_READ_BINARY ||
         file.mode == HOST_UPDATE_BINARY;
}

bool canWrite(const HostFile& file) { return file.mode != HOST_READ_TEXT && file.mode != HOST_READ_BINARY; }

// The file, when it is one the host has open.
HostFile* known(HostFile* file) {
  Host::Impl* h = currentHost;
  if (!h || !file || !h->openFiles.count(file)) return nullptr;
  return file;
}

// One byte, -1 at the end or on a fault.
int readRawByte(HostFile& file) {
  if (file.pushedBack >= 0) {
    int byte = file.pushedBack;
    file.pushedBack = -1;
    return byte;
  }
  if (file.mode == HOST_READ_TEXT) {
    // Lines are taken a byte at a time, so text comes from the disk a block
    // at a time: a call to the disk per byte made a long IGMLIST.DAT slow.
    if (file.textAt == file.textEnd) {
      int64_t got = file.disk->read(file.textBlock, sizeof file.textBlock);
      file.textAt = 0;
      file.textEnd = got > 0 ? static_cast<int>(got) : 0;
      if (got <= 0) return -1;
    }
    return static_cast<unsigned char>(file.textBlock[file.textAt++]);
  }
  unsigned char byte;
  return file.disk->read(&byte, 1) == 1 ? byte : -1;
}

// One byte as the mode shows it: text mode drops a CR before a LF.
int readByte(HostFile& file) {
  int byte = readRawByte(file);
  if (byte == '\r' && file.mode == HOST_READ_TEXT) {
    int next = readRawByte(file);
    if (next == '\n') return next;
    file.pushedBack = next;
  }
  return byte;
}

std::optional<std::string> resolve(const char* dosName, bool forCreate) {
  Host::Impl* h = currentHost;
  if (!h || !dosName) return std::nullopt;
  return resolveDosName(*h->config.disk, dosName, forCreate);
}

// Runs `attempt` on the name as spelled, which is what the resolution picks
// whenever that spelling exists, and on the resolved name only when that
// failed and the resolution finds another spelling: the folders are listed
// only for names that need it. Not for creating: the attempt must do
// nothing when the name is not there.
template <typename Attempt>
bool onDiskName(const char* dosName, Attempt attempt) {
  Host::Impl* h = currentHost;
  if (!h || !dosName) return false;
  std::optional<std::string> exact = spelledDiskPath(dosName);
  if (!exact) return false;
  if (attempt(*exact)) return true;
  std::optional<std::string> path = resolveDosName(*h->config.disk, dosName, false);
  return path && *path != *exact && attempt(*path);
}

}  // namespace

std::optional<std::string> hostReadWholeFile(Host::Impl& host, const char* dosName) {
  return readDosFile(*host.config.disk, dosName);
}

HostFile* hostOpen(const char* dosName, HostOpenMode mode) {
  Host::Impl* h = currentHost;
  if (!h) return nullptr;
  if (mode < HOST_READ_TEXT || mode > HOST_UPDATE_BINARY) return nullptr;
  std::unique_ptr<DiskFile> disk;
  if (mode == HOST_CREATE_BINARY) {
    std::optional<std::string> path = resolve(dosName, true);
    if (!path) return nullptr;
    disk = h->config.disk->open(*path, DiskOpenMode::Create);
  } else {
    onDiskName(dosName, [&](const std::string& path) {
      disk = h->config.disk->open(path, diskModeFor(mode));
      return disk != nullptr;
    });
  }
  if (!disk) return nullptr;
  HostFile* file = new HostFile{std::move(disk), mode};
  h->openFiles.insert(file);
  return file;
}

HostFile* hostCreateAsSpelled(const char* dosName) {
  Host::Impl* h = currentHost;
  if (!h || !dosName) return nullptr;
  std::optional<std::string> path = spelledDiskPath(dosName);
  if (!path) return nullptr;
  std::unique_ptr<DiskFile> disk = h->config.disk->open(*path, DiskOpenMode::CreateScratch);
  if (!disk) return nullptr;
  HostFile* file = new HostFile{std::move(disk), HOST_CREATE_BINARY};
  h->openFiles.insert(file);
  return file;
}

int hostReadLine(HostFile* given, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  HostFile* file = known(given);
  if (!file || !canRead(*file)) return 0;
  int length = 0;
  while (length < size - 1) {
    int byte = readByte(*file);
    if (byte < 0) break;
    buffer[length++] = static_cast<char>(byte);
    if (byte == '\n') break;
  }
  buffer[length] = '\0';
  return length > 0 ? 1 : 0;
}

int hostSeek(HostFile* given, int32_t offset) {
  HostFile* file = known(given);
  if (!file || offset < 0) return 0;
  file->pushedBack = -1;
  file->textAt = file->textEnd = 0;
  return file->disk->seek(offset) ? 1 : 0;
}

int32_t hostRead(HostFile* given, void* buffer, int32_t count) {
  HostFile* file = known(given);
  if (!file || !buffer || count < 0 || !canRead(*file)) return -1;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  if (file->mode != HOST_READ_TEXT && file->pushedBack < 0) {
    return static_cast<int32_t>(file->disk->read(bytes, count));
  }
  int32_t moved = 0;
  while (moved < count) {
    int byte = readByte(*file);
    if (byte < 0) break;
    bytes[moved++] = static_cast<unsigned char>(byte);
  }
  return moved;
}

int32_t hostWrite(HostFile* given, const void* buffer, int32_t count) {
  HostFile* file = known(given);
  if (!file || !buffer || count < 0 || !canWrite(*file)) return -1;
  if (count == 0) return 0;
  int64_t written = file->disk->write(buffer, count);
  if (written != count) file->writeFell = true;
  return static_cast<int32_t>(written);
}

int hostClose(HostFile* given) {
  HostFile* file = known(given);
  if (!file) return 0;
  // Inside a call, with a sync service, the close of a written file means
  // "written": its sync goes to the service, and the call's channel waits
  // for it, so that no caller sees the outcome of a visit before it lasts.
  Host::Impl* h = currentHost;
  std::unique_ptr<PendingSync> pending;
  bool closed = h->config.syncs && h->callChannel >= 0 ? file->disk->closeLeavingSync(pending)
                                                        : file->disk->close();
  if (pending) h->holdForSync(std::move(pending));
  bool whole = closed && !file->writeFell;
  currentHost->openFiles.erase(file);
  delete file;
  return whole ? 1 : 0;
}

int hostDelete(const char* dosName) {
  Host::Impl* h = currentHost;
  return onDiskName(dosName, [&](const std::string& path) { return h->config.disk->remove(path); })
             ? 1
             : 0;
}

int64_t hostFileSize(const char* dosName) {
  Host::Impl* h = currentHost;
  std::optional<int64_t> size;
  onDiskName(dosName, [&](const std::string& path) {
    size = h->config.disk->size(path);
    return size.has_value();
  });
  return size.value_or(-1);
}

int hostTruncate(const char* dosName, int64_t length) {
  Host::Impl* h = currentHost;
  std::optional<std::string> path = resolve(dosName, false);
  if (!path || length < 0) return 0;
  std::optional<int64_t> size = h->config.disk->size(*path);
  if (!size || length > *size) return 0;  // it cuts back, never grows
  return h->config.disk->truncate(*path, length) ? 1 : 0;
}
