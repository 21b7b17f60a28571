/*
 * Tries the control socket's file out for real in a temporary directory: its mode, a path too long
 * for sun_path, what becomes of a thing already under its name, and its removal. The tests build a
 * ControlSocketFile, look at the name in the directory, and connect the way a sysop's command
 * does. Those connects succeed though nothing here accepts them, because the kernel completes a
 * Unix connection as soon as the socket listens and its queue has room.
 */
#include "bbs/control/control_socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "bbs/testing/test_support.h"

namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  // lstat does not follow a symbolic link, so a link under the name would show as a link and not
  // as what it points to.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

// A socket file left by a process that is gone: bound, then closed.
void leaveStaleSocket(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // bind makes the file, and closing the descriptor does not remove it: the name stays with nobody
  // listening, and a connect to it is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class ControlSocketTest : public ::testing::Test {
 protected:
  std::filesystem::path dir() const { return temp_.path(); }
  std::filesystem::path socketPath() const { return dir() / CONTROL_SOCKET_NAME; }

 private:
  TempDir temp_;
};

TEST_F(ControlSocketTest, IsPrivateFromTheStartAndLeavesTheProcessAsItWas) {
  mode_t before = ::umask(0);  // the most open umask the process could have
  std::filesystem::path cwd = std::filesystem::current_path();
  {
    ControlSocketFile file(dir());
    EXPECT_TRUE(S_ISSOCK(modeOf(socketPath())));
    EXPECT_EQ(modeOf(socketPath()) & 0777, 0600u);
    // The umask can be read only by setting it, so this sets the same 0 again and looks at the old
    // value.
    EXPECT_EQ(::umask(0), 0u);  // still the process's own
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    std::string error;
    int client = connectControlSocket(dir(), error);
    EXPECT_GE(client, 0) << error;
    if (client >= 0) ::close(client);
  }
  ::umask(before);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socketPath())));
}

TEST_F(ControlSocketTest, ALongDirectoryPathStillBinds) {
  // Over 300 characters is well past the 108 bytes of sun_path, while each part of 60 stays within
  // what a file system takes for one name.
  std::filesystem::path deep = dir();
  while (deep.string().size() < 300) deep /= std::string(60, 'd');
  std::filesystem::create_directories(deep);
  ControlSocketFile file(deep);
  std::string error;
  int client = connectControlSocket(deep, error);
  EXPECT_GE(client, 0) << error;
  if (client >= 0) ::close(client);
}

TEST_F(ControlSocketTest, AStaleSocketIsReplaced) {
  leaveStaleSocket(socketPath());
  ControlSocketFile file(dir());
  std::string error;
  int client = connectControlSocket(dir(), error);
  EXPECT_GE(client, 0) << error;
  if (client >= 0) ::close(client);
}

TEST_F(ControlSocketTest, WhatIsNotASocketIsLeftAlone) {
  TempDir outside;
  std::ofstream(outside.path() / "precious") << "keep me";
  for (bool link : {false, true}) {
    if (link) {
      std::filesystem::create_symlink(outside.path() / "precious", socketPath());
    } else {
      std::ofstream(socketPath()) << "not a socket";
    }
    // A constructor that throws runs no destructor, so the checks below see what the constructor
    // itself left in place.
    EXPECT_THROW(ControlSocketFile file(dir()), std::runtime_error);
    // In the second round the name is a link to this file; writing or deleting through the link
    // would show here.
    EXPECT_EQ(readFile(outside.path() / "precious"), "keep me");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socketPath())));
    std::filesystem::remove(socketPath());
  }
}

TEST_F(ControlSocketTest, ASocketPutInItsPlaceIsNotRemovedAtExit) {
  {
    ControlSocketFile file(dir());
    std::filesystem::remove(socketPath());
    leaveStaleSocket(socketPath());  // someone else's now
  }
  EXPECT_TRUE(S_ISSOCK(modeOf(socketPath())));
}

TEST_F(ControlSocketTest, NoBbsIsAClearError) {
  std::string error;
  EXPECT_EQ(connectControlSocket(dir(), error), -1);
  EXPECT_EQ(error, "no BBS runs in " + dir().string() + " (no one answers on GUNMO.SOCK; start it "
                   "with: gunmo-bbs serve --dir " + dir().string() + ")");
  // The name now exists but nobody listens, which must read to the sysop like no socket at all.
  leaveStaleSocket(socketPath());  // a BBS that was killed
  EXPECT_EQ(connectControlSocket(dir(), error), -1);
  EXPECT_EQ(error.rfind("no BBS runs in ", 0), 0u) << error;
}

}  // namespace
