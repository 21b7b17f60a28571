// The real program under a stand-in for systemd: NOTIFY_SOCKET names a
// datagram socket of the test, which gets READY=1 once the listeners are
// up, STATUS= as callers come and go, and STOPPING=1 at SIGTERM.
// Before the system's headers, whose ECHO macro would replace a telnet option's name.
#include "bbs/testing/telnet_test_client.h"
#include "bbs/testing/process_test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include "bbs/testing/test_support.h"

namespace {

// systemd's end of the notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool bound() const { return bound_; }

  // The next datagram, or "" after the wait.
  std::string next() {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(CHILD_WAIT.count())) <= 0) return "";
    char buffer[4096];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

class ServiceNoticeTest : public InitDirTest {};

TEST_F(ServiceNoticeTest, SystemdHearsReadyTheCallersAndStopping) {
  const std::filesystem::path socketPath = dir().parent_path() / "notify";
  NotifySocket systemd(socketPath);
  ASSERT_TRUE(systemd.bound());
  ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  ServeProcess serve(testServe(dir(), {"--channels", "3"}));
  ::unsetenv("NOTIFY_SOCKET");
  ASSERT_NE(serve.port(), 0) << serve.log();
  EXPECT_EQ(systemd.next(), "READY=1\nSTATUS=0 callers on 3 channels");
  {
    TelnetTestClient caller(serve.port());
    caller.expect("Your name: ");
    EXPECT_EQ(systemd.next(), "STATUS=1 caller on 3 channels");
  }
  EXPECT_EQ(systemd.next(), "STATUS=0 callers on 3 channels");
  EXPECT_TRUE(exitedWith(serve.stop(), 0));
  EXPECT_EQ(systemd.next(), "STOPPING=1\nSTATUS=going down: SIGTERM");
}

}  // namespace
