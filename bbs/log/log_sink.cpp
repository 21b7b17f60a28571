#include "bbs/log/log_sink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

class DescriptorSink : public LogSink {
 public:
  explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}
  ssize_t write(const char* bytes, size_t count) override {
    return ::write(descriptor_, bytes, count);
  }
  int descriptor() const override { return descriptor_; }

 protected:
  int descriptor_;
};

// O_NONBLOCK only for the open itself: a FIFO without a reader fails at
// once instead of holding the open. Writes then block in the writer's
// thread, which is theirs to hold.
int openLogFile(const std::filesystem::path& path, std::string& error) {
  int descriptor = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640);
  if (descriptor < 0) {
    error = "cannot open the log " + path.string() + ": " + std::strerror(errno);
    return -1;
  }
  int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  return descriptor;
}

class FileSink : public DescriptorSink {
 public:
  FileSink(std::filesystem::path path, int descriptor)
      : DescriptorSink(descriptor), path_(std::move(path)) {}
  ~FileSink() override { ::close(descriptor_); }
  bool reopen(std::string& error) override {
    int descriptor = openLogFile(path_, error);
    if (descriptor < 0) return false;
    ::close(descriptor_);
    descriptor_ = descriptor;
    return true;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::unique_ptr<LogSink> standardErrorSink() {
  return std::make_unique<DescriptorSink>(STDERR_FILENO);
}

std::unique_ptr<LogSink> logFileSink(const std::filesystem::path& path) {
  std::string error;
  int descriptor = openLogFile(path, error);
  if (descriptor < 0) throw std::runtime_error(error);
  return std::make_unique<FileSink>(path, descriptor);
}

bool writeWithoutWaiting(int descriptor, std::string_view text) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return false;
  if (S_ISSOCK(status.st_mode)) {
    ssize_t sent = ::send(descriptor, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(text.size());
  }
  if (S_ISREG(status.st_mode)) {
    // A file takes its bytes without a reader.
    return ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // A pipe or a terminal: a description of our own, so that O_NONBLOCK does
  // not reach whoever shares the descriptor (the shell's terminal).
  std::string own = "/proc/self/fd/" + std::to_string(descriptor);
  int reopened = ::open(own.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (reopened < 0) return false;
  bool written = ::write(reopened, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(reopened);
  return written;
}
